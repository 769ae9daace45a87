/*
 * Measures a cubic Hermite curve and tabulates its cumulative length, so that Evaluate can turn a
 * fraction of the length into a curve parameter. The constructor builds the table; Evaluate also
 * stores the tangent that GetDirection returns.
 */
#include "HermiteSegment.h"

HermiteSegment::HermiteSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& startTangent, const D3DXVECTOR3& end,
                               const D3DXVECTOR3& endTangent, float stepLength)
    : m_start(start), m_startTangent(startTangent), m_end(end), m_endTangent(endTangent), m_stepLength(stepLength) {
    // The length from 100 chords, t = 0, 0.01, ... while t <= 1.
    D3DXVECTOR3 previous = At(0.f);
    for (int i = 1; i <= 100; ++i) {
        const D3DXVECTOR3 q = At(float(i) * 0.01f);
        const D3DXVECTOR3 chord = q - previous;
        m_length += D3DXVec3Length(&chord);
        previous = q;
    }
    // Length 10 with step 2 gives 5 intervals and 6 table entries; a step of zero or less leaves
    // the table empty, and Evaluate then returns the start point.
    const float count = m_stepLength > 0.f ? m_length / m_stepLength : 0.f;
    // A count beyond any sensible table (a tiny or broken step length) is capped.
    m_count = count >= 1.f ? unsigned(count < 1e6f ? count : 1e6f) : 0u;
    if (m_count == 0) return;
    previous = m_start;
    float sum = 0.f;
    for (unsigned i = 0; i <= m_count; ++i) {
        const D3DXVECTOR3 q = At(float(i) / float(m_count));
        const D3DXVECTOR3 chord = q - previous;
        sum += D3DXVec3Length(&chord);
        previous = q;
        m_table.push_back(m_length > 0.f ? sum / m_length : 0.f);
    }
}

D3DXVECTOR3 HermiteSegment::At(float t) const {
    D3DXVECTOR3 out;
    D3DXVec3Hermite(&out, &m_start, &m_startTangent, &m_end, &m_endTangent, t);
    return out;
}

void HermiteSegment::Evaluate(float u, D3DXVECTOR3* out) {
    const size_t intervals = m_table.size() > 1 ? m_table.size() - 1 : 0;
    if (intervals == 0) {
        *out = m_start;
        return;
    }
    // Rounding can leave the last entry slightly off 1; a larger u would match no interval.
    if (u > m_table.back()) u = m_table.back();
    // Start from the interval used last time and wrap round once.
    for (size_t k = 0; k < intervals; ++k) {
        const size_t i = (m_lastInterval + k) % intervals;
        if (!(m_table[i] <= u && u <= m_table[i + 1])) continue;
        m_lastInterval = i;
        const float span = m_table[i + 1] - m_table[i];
        const float fraction = span > 0.f ? (u - m_table[i]) / span : 0.f;
        // Halfway through interval 2 of 5 gives t = 2.5 / 5 = 0.5.
        const float t = (fraction + float(i)) / float(m_count);
        *out = At(t);
        // A forward difference over a small step; its length is not normalised until GetDirection.
        m_tangent = At(t + 0.001f) - *out;
        return;
    }
    *out = m_start;
}

const D3DXVECTOR3& HermiteSegment::GetDirection() {
    D3DXVec3Normalize(&m_tangent, &m_tangent);
    return m_tangent;
}
