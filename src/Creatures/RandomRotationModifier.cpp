/*
 * Gives an object a random rotation and holds it for a random time before drawing another. Apply
 * compares its own timer with the hold time; once that has passed, it restarts the timer and draws
 * a new hold time and new angles within plus or minus the limits. The held rotation is multiplied
 * onto the object's current world matrix at each call, not just when it changes.
 */
#include "Creatures/RandomRotationModifier.h"

#include "Scene/Object.h"
#include "Utils/RandomFloat.h"

CRandomRotationModifier::CRandomRotationModifier() : m_timer(1, 0, GetGlobalTimer()) {
    // Until the first draw, Apply then leaves the object's matrix as it was.
    D3DXMatrixIdentity(&m_rotation);
}

void CRandomRotationModifier::SetParameters(const D3DXVECTOR3& angleLimits, float timeFrom, float timeTo) {
    m_angleLimits = angleLimits;
    m_timeFrom = timeFrom;
    m_timeTo = timeTo;
}

void CRandomRotationModifier::Apply(Object* object) {
    if (m_timer.GetTime() >= double(m_nextChange)) {
        m_timer.SetTime(0);
        // The draws go in this order: hold time, y, x, z.
        m_nextChange = RandomFloat(m_timeFrom, m_timeTo);
        const float ay = RandomFloat(-m_angleLimits.y, m_angleLimits.y);
        const float ax = RandomFloat(-m_angleLimits.x, m_angleLimits.x);
        const float az = RandomFloat(-m_angleLimits.z, m_angleLimits.z);
        D3DXMATRIX ry, rx, rz;
        D3DXMatrixRotationY(&ry, ay);
        D3DXMatrixRotationX(&rx, ax);
        D3DXMatrixRotationZ(&rz, az);
        D3DXMatrixMultiply(&m_rotation, &ry, &rx);
        D3DXMatrixMultiply(&m_rotation, &m_rotation, &rz);
    }
    D3DXMATRIX world;
    D3DXMatrixMultiply(&world, &m_rotation, &object->GetWorldMatrix());
    object->SetWorldMatrix(world);
    if (object->IsStatic()) object->ClearStaticFlag();
}
