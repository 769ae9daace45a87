/*
 * Lays a chain of bones along a trajectory and adds a swimming wave on top. Bones are added from
 * head to tail in their rest pose, then Apply is called for each bone object. The first Apply of a
 * frame works out the whole body through UpdateBends; the calls after it only turn these shared
 * results into their own bone's matrix. The more the laid-out body curves, the weaker the wave
 * becomes.
 */
#include "Creatures/FishBodyModifier.h"

#include <algorithm>
#include <cmath>

#include "Creatures/TrajectoryFunctor.h"
#include "Scene/Object.h"
#include "Utils/Log.h"

namespace {

constexpr float kMaxFollowAngle = 0.43633232f;  // 25 degrees per bone
constexpr float kMinFollowAngle = 0.001f;
constexpr float kPathEpsilon = 1.1920929e-7f;

D3DXVECTOR2 UnitStep(float dx, float dy) {
    D3DXVECTOR2 v(dx, dy);
    D3DXVec2Normalize(&v, &v);
    return v;
}

}  // namespace

CFishBodyModifier::CFishBodyModifier() : m_clock(1, 0, GetGlobalTimer()) {}

void CFishBodyModifier::SetAnimationParameters(float animationSpeed, float positionFactor, float sinFactor,
                                               float attenuation) {
    m_animationSpeed = animationSpeed;
    m_positionFactor = positionFactor;
    m_sinFactor = sinFactor;
    // The bend grows by bone index / attenuation: 0 would bend the body without bound.
    if (attenuation != 0 && std::isfinite(attenuation)) {
        m_attenuation = attenuation;
    } else if (!m_bAttenuationRefused) {
        m_bAttenuationRefused = true;
        LogMessage(GetMainLog(), "Warning: fish body attenuation %g refused, %g kept\n", double(attenuation),
                   double(m_attenuation));
    }
}

void CFishBodyModifier::SetBendAnimationMaxAngle(float degrees) {
    m_bendAnimationMaxAngle = degrees * 3.1415927f / 180.0f;
}

// Distances add up from bone to bone in world space, so the order of the calls defines the body
// and the pose at that moment fixes the spacing. The present local matrix is kept as the base on
// which Apply bends a bone that is not animated.
void CFishBodyModifier::AddBone(Object* object) {
    float distance = 0;
    if (!m_bones.empty()) {
        const D3DXVECTOR3 gap = *object->GetWorldPosition() - *m_bones.back().bone->GetWorldPosition();
        distance = m_bones.back().distance + D3DXVec3Length(&gap);
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_bones.push_back({object, distance, identity, 0, CLocalTimer(1, 0, GetGlobalTimer()), object->GetMatrix()});
    m_boneIndex[object] = int(m_bones.size() - 1);
    m_laidOut.reserve(m_bones.size());
}

// Places bone i on the path and stores the turn that gets it there in bone i - 1, whose rotation
// carries it. A path point at the origin, within kPathEpsilon on each axis, is read as the end of
// the path and gives false with nothing changed.
bool CFishBodyModifier::LayBone(size_t i, D3DXVECTOR3* p, D3DXVECTOR3* back) {
    const float s = (m_bones[i].distance - m_bones[i - 1].distance) * m_bodyScale;
    const D3DXVECTOR3 q = m_pTrajectory->PointAtDistance(s, *p);
    if (std::fabs(q.x) < kPathEpsilon && std::fabs(q.y) < kPathEpsilon && std::fabs(q.z) < kPathEpsilon)
        return false;
    D3DXVECTOR3 dir = q - *p;
    D3DXVec3Normalize(&dir, &dir);
    D3DXMATRIX w = m_bones[i - 1].bone->GetWorldMatrix(), wInverse;
    // Without its translation the matrix turns about the bone itself rather than about the world's
    // origin.
    w._41 = w._42 = w._43 = 0;
    D3DXMatrixInverse(&wInverse, nullptr, &w);
    // Rounding can push the dot product just past 1, where acos gives no number, hence the clamp.
    // A corner of 40 degrees turns the bone by only 25, though `back` still takes the full new
    // direction.
    const float angle = std::min(std::acos(std::clamp(D3DXVec3Dot(back, &dir), -1.0f, 1.0f)), kMaxFollowAngle);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, back, &dir);
    D3DXMATRIX turn;
    // A reversal has no turn axis: no turn rather than a rotation about nothing.
    if (angle < kMinFollowAngle || D3DXVec3LengthSq(&axis) == 0) {
        D3DXMatrixIdentity(&turn);
    } else {
        D3DXVec3Normalize(&axis, &axis);
        D3DXMatrixRotationAxis(&turn, &axis, angle);
    }
    D3DXMATRIX& follow = m_bones[i - 1].followRotation;
    // world × turn × inverse world expresses the world-space turn in the bone's own space, where
    // Apply can put it before the local matrix.
    D3DXMatrixMultiply(&follow, &w, &turn);
    D3DXMatrixMultiply(&follow, &follow, &wInverse);
    *back = dir;
    *p += dir * s;
    return true;
}

void CFishBodyModifier::BendBone(size_t i, float dt) {
    // The phase moves on once per laid bone, not once per frame: with five bones it advances 5 ·
    // dt · speed.
    m_phase += dt * m_animationSpeed;
    // Takes off whole turns and keeps the sign: 7 becomes about 0.717, and -7 becomes -0.717.
    m_phase -= 2 * std::trunc(m_phase / 6.2831855f) * 3.1415927f;
    auto a = [this](size_t k) { return m_positionFactor * m_bones[k].distance - m_phase; };
    auto s = [this, &a](size_t k) { return std::sin(a(k)) * m_sinFactor; };
    // The wave is a curve through the points (a, s), and a bone's bend is the angle between the
    // segments before and after it. The first bone takes the x axis as its incoming segment; the
    // last has no outgoing one and keeps its bend of 0.
    const D3DXVECTOR2 in = i == 0 ? D3DXVECTOR2(1, 0) : UnitStep(a(i) - a(i - 1), s(i) - s(i - 1));
    if (i + 1 >= m_bones.size()) return;
    const D3DXVECTOR2 out = UnitStep(a(i + 1) - a(i), s(i + 1) - s(i));
    const float cross = std::clamp(out.y * in.x - out.x * in.y, -1.0f, 1.0f);
    // The bend grows toward the tail: with an attenuation of 10, bone 4 gets 5/10 of its angle.
    m_bones[i].bend = -std::asin(cross) * (float(i + 1) / m_attenuation);
}

void CFishBodyModifier::UpdateBends() {
    if (!m_pTrajectory || m_bones.empty()) return;
    const float dt = float(m_clock.GetDelta());
    D3DXVECTOR3 p = *m_bones[0].bone->GetWorldPosition(), back;
    m_laidOut.clear();
    for (size_t i = 0; i < m_bones.size(); ++i) {
        if (i == 0) {
            back = -m_pTrajectory->DirectionAtDistance(0);
            m_pTrajectory->Rewind();
        } else if (!LayBone(i, &p, &back)) {
            return;  // the path is shorter than the body: the rest keep what they had
        }
        m_laidOut.push_back(p);
        BendBone(i, dt);
    }
    const size_t m = m_laidOut.size();
    m_pathCurvature = 0;
    // Compares the front half's direction with the rear half's: a straight body gives 0, a
    // right-angled one pi/2. Fewer than four points count as straight.
    if (m >= 4) {
        D3DXVECTOR3 front = m_laidOut[0] - m_laidOut[m / 2], rear = m_laidOut[m / 2] - m_laidOut[m - 1], cross;
        D3DXVec3Normalize(&front, &front);
        D3DXVec3Normalize(&rear, &rear);
        D3DXVec3Cross(&cross, &front, &rear);
        m_pathCurvature = std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&front, &rear));
    }
    // With a limit of 90 degrees, a curvature of 45 leaves half the wave and 90 or more none. A
    // limit of 0 also gives 0, since std::max keeps its first argument when the quotient is not a
    // number.
    m_bendFactor = std::max(0.0f, (m_bendAnimationMaxAngle - m_pathCurvature) / m_bendAnimationMaxAngle);
}

void CFishBodyModifier::Apply(Object* object) {
    if (!m_pTrajectory || m_bones.empty()) return;
    // Every clock follows the global timer: a reading above 0 means a new frame.
    if (m_clock.GetTime() > 0) {
        UpdateBends();
        m_clock.SetTime(0);
    }
    const auto found = m_boneIndex.find(object);
    Bone& r = m_bones[found == m_boneIndex.end() ? 0 : size_t(found->second)];
    // One matrix per bone and frame: a second call would bend an animated bone again on top of its
    // own result.
    if (r.clock.GetTime() <= 0) return;
    D3DXMATRIX m, local;
    D3DXMatrixRotationZ(&m, m_bendFactor * r.bend);
    D3DXMatrixMultiply(&m, &m, &r.followRotation);
    // A bone without animation starts from its base matrix, because its present one still holds
    // the last frame's bend and the turns would pile up.
    D3DXMatrixMultiply(&local, &m, object->IsAnimationStarted(false) ? &object->GetMatrix() : &r.baseMatrix);
    object->SetMatrix(local);
    r.clock.SetTime(0);
}
