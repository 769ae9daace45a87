/*
 * Finds points and directions on a stored path by distance. PointAtDistance measures straight from
 * an origin and goes on from the cursor of the previous call, so one pass should ask for growing
 * distances and begin with Rewind. DirectionAtDistance measures along the path from its front and
 * ignores the cursor. Both return a zero vector when nothing fits.
 */
#include "Creatures/TrajectoryFunctor.h"

#include <boost/circular_buffer.hpp>

#include "Animation/Spline.h"

void DolphineTrajectoryFunctor::Rewind() {
    m_cursor = m_pTrajectory && !m_pTrajectory->empty() ? 0 : kPastEnd;
}

D3DXVECTOR3 DolphineTrajectoryFunctor::PointAtDistance(float distance, const D3DXVECTOR3& origin) {
    const D3DXVECTOR3 none(0, 0, 0);
    if (!m_pTrajectory || m_pTrajectory->empty() || m_cursor >= m_pTrajectory->size()) return none;
    const CTrajectory& path = *m_pTrajectory;
    D3DXVECTOR3 prev = path[m_cursor];
    D3DXVECTOR3 gap = origin - prev;
    float dPrev = D3DXVec3Length(&gap);
    // The cursor's own point pairs with itself first, which never brackets.
    for (size_t k = m_cursor; k < path.size(); ++k) {
        const D3DXVECTOR3& p = path[k];
        gap = origin - p;
        const float d = D3DXVec3Length(&gap);
        const bool pNearer = dPrev > d;
        const D3DXVECTOR3& nearPoint = pNearer ? p : prev;
        const D3DXVECTOR3& farPoint = pNearer ? prev : p;
        const float dNear = pNearer ? d : dPrev, dFar = pNearer ? dPrev : d;
        // The nearer end is included and the farther one excluded, so a distance of 5 falls
        // between samples at 5 and 8, not between 3 and 5.
        if (dNear <= distance && distance < dFar) {
            m_cursor = k;
            D3DXVECTOR3 out;
            PointOnChordAtDistance(&out, nearPoint, dNear, farPoint, dFar, origin, distance);
            return out;
        }
        prev = p;
        dPrev = d;
        m_cursor = k;
    }
    // The cursor now rests on the last sample, so later calls find nothing before a Rewind or a
    // change of the path.
    return none;
}

D3DXVECTOR3 DolphineTrajectoryFunctor::DirectionAtDistance(float distance) {
    const D3DXVECTOR3 none(0, 0, 0);
    if (!m_pTrajectory || m_pTrajectory->size() < 2) return none;
    const CTrajectory& path = *m_pTrajectory;
    float remaining = distance;
    for (size_t k = 1; k < path.size(); ++k) {
        const D3DXVECTOR3 segment = path[k - 1] - path[k];
        const float length = D3DXVec3Length(&segment);
        // With segments of 5 and 4, a distance of 7 leaves 2 and ends in the second. The direction
        // points towards the front of the path.
        if (remaining > length) {
            remaining -= length;
            continue;
        }
        D3DXVECTOR3 direction;
        D3DXVec3Normalize(&direction, &segment);
        return direction;
    }
    return none;
}
