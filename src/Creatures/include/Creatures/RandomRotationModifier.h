#pragma once
// Random rotational jumps (a shark's eyes): a rotation within the angle limits, drawn anew each
// time its random hold time has run out, applied in the object's own frame on top of the world
// transform computed this frame. No blending between rotations.
#include "Scene/ObjectModifier.h"
#include "Utils/Timer.h"
#include "platform/D3DX9.h"

class CRandomRotationModifier : public ObjectModifier {
public:
    CRandomRotationModifier();

    // Takes effect at the next change; the hold time lies between the two bounds, either order.
    // Made to be bound to five tuning keys at once.
    void SetParameters(const D3DXVECTOR3& angleLimits, float timeFrom, float timeTo);
    void Apply(Object* object) override;

    const D3DXMATRIX& GetRotation() const { return m_rotation; }
    float GetNextChange() const { return m_nextChange; }

private:
    D3DXVECTOR3 m_angleLimits{0, 0, 0};  // radians, either way about x, y, z
    float m_timeFrom = 0;
    float m_timeTo = 0;
    float m_nextChange = 0;  // hold time of the current rotation
    CLocalTimer m_timer;     // time since the current rotation was drawn
    D3DXMATRIX m_rotation;
};
