/*
 * Keeps recent points of a path and turns its curve into a smoothly changing bend angle per bone.
 * AddSample stores points newest first and drops those closer to the last than one capacity-th of
 * m_length. Update compares the directions of the newer and older halves and eases the bend
 * towards the result. Nothing is stored until Reset has given a positive capacity.
 */
#include "Creatures/Trail.h"

#include <boost/circular_buffer.hpp>

#include <algorithm>
#include <cmath>

namespace {

float AngleOf(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    // Needs no unit vectors and, unlike acos, stays accurate near 0 and a half turn.
    return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&a, &b));
}

}  // namespace

CTrail::CTrail() : m_pSamples(std::make_unique<Samples>()) {}
CTrail::~CTrail() = default;
CTrail::CTrail(CTrail&&) noexcept = default;
CTrail& CTrail::operator=(CTrail&&) noexcept = default;

void CTrail::SetSpeedLimits(float maxRate, float acceleration, float deceleration) {
    m_bend.SetMaxRate(maxRate);
    m_bend.SetAcceleration(acceleration);
    m_bend.SetDeceleration(deceleration);
}

void CTrail::Reset(int32_t capacity) {
    m_capacity = capacity;
    m_pSamples->clear();
    m_pSamples->set_capacity(size_t(std::max(0, capacity)));
}

void CTrail::AddSample(const D3DXVECTOR3& p) {
    if (m_capacity <= 0) return;  // nothing could be kept
    if (!m_pSamples->empty()) {
        const D3DXVECTOR3 step = m_pSamples->front() - p;
        if (D3DXVec3Length(&step) < m_length / float(m_capacity)) return;
    }
    m_pSamples->push_front(p);
}

float CTrail::TargetBend() const {
    const Samples& samples = *m_pSamples;
    if (samples.size() <= 4 || m_boneCount == 0) return 0;
    const D3DXVECTOR3& p0 = samples.front();
    const D3DXVECTOR3& p1 = samples[samples.size() / 2];
    const D3DXVECTOR3& p2 = samples.back();
    D3DXVECTOR3 u = p1 - p0, w = p2 - p1;
    D3DXVec3Normalize(&u, &u);
    D3DXVec3Normalize(&w, &w);
    // An angle of 0.6 over 4 bones gives 0.3. The cap comes before the sign, so it holds on both
    // sides.
    float bend = std::min(m_maxBend, 2 * AngleOf(u, w) / float(m_boneCount));
    // n is u turned a quarter about world z: the older half on its side bends the other way.
    const D3DXVECTOR3 n(u.y, -u.x, 0);
    if (AngleOf(n, w) < 1.5707964f) bend = -bend;
    return bend;
}

void CTrail::Update(float dt) {
    m_bend.SetTarget(TargetBend());
    m_bend.Advance(dt);
}
