#pragma once
// The spine of a large fish: lays its body bones, head first, along the path the fish actually
// swam (read through a trajectory functor) and adds a travelling swimming bend that grows toward
// the tail and fades while the path itself curves. One modifier serves the whole body: it is
// attached to every body bone, recomputes all bones at most once per frame and writes each
// bone's local transform on that bone's own Apply. Held by its owner through a shared pointer.
#include <map>
#include <string>
#include <vector>

#include "Scene/ObjectModifier.h"
#include "Utils/Timer.h"
#include "platform/D3DX9.h"

class CTrajectoryFunctorInterface;

class CFishBodyModifier : public ObjectModifier {
public:
    struct Bone {
        Object* bone;                // not owned
        float distance;              // along the chain from the first bone, at AddBone
        D3DXMATRIX followRotation;   // lays the body along the path, in the bone's own frame
        float bend;                  // swimming bend before the bend factor
        CLocalTimer clock;           // time since this bone was last written
        D3DXMATRIX baseMatrix;       // local transform at AddBone
    };

    CFishBodyModifier();

    // Head to tail, after the bones' world transforms are up to date.
    void AddBone(Object* object);
    // Not owned; without one Apply does nothing.
    void SetTrajectory(CTrajectoryFunctorInterface* trajectory) { m_pTrajectory = trajectory; }
    void SetAnimationParameters(float animationSpeed, float positionFactor, float sinFactor, float attenuation);
    void SetBodyScale(float scale) { m_bodyScale = scale; }
    void SetBendAnimationMaxAngle(float degrees);
    // Radians; kept for the tuning panel, the bend does not use it.
    void SetMaxAngle(float radians) { m_maxAngle = radians; }
    float GetMaxAngle() const { return m_maxAngle; }
    float GetBendFactor() const { return m_bendFactor; }
    float GetPathCurvature() const { return m_pathCurvature; }
    float GetPhase() const { return m_phase; }
    const std::vector<Bone>& GetBones() const { return m_bones; }

    void Apply(Object* object) override;
    std::string GetName() const override { return "FishBodyModifier"; }

    // Lays the body along the path and advances the swimming bend (Apply runs it once a frame).
    void UpdateBends();

private:
    // Lays bone i along the path from p (part A); false when the path is too short.
    bool LayBone(size_t i, D3DXVECTOR3* p, D3DXVECTOR3* back);
    // The swimming bend of bone i (part B).
    void BendBone(size_t i, float dt);

    float m_phase = 0;
    float m_animationSpeed = 10.0f;
    float m_positionFactor = 0.015f;
    float m_sinFactor = 1.0f;
    float m_attenuation = 10.0f;
    bool m_bAttenuationRefused = false;  // said once per body
    std::vector<Bone> m_bones;
    std::map<Object*, int> m_boneIndex;
    CTrajectoryFunctorInterface* m_pTrajectory = nullptr;
    CLocalTimer m_clock;
    float m_bodyScale = 1.0f;
    float m_bendFactor = 1.0f;
    float m_pathCurvature = 0;
    float m_bendAnimationMaxAngle = 0.7853982f;
    float m_maxAngle = 3.1415927f;
    std::vector<D3DXVECTOR3> m_laidOut;  // the points of the last lay-out, kept for its memory
};
