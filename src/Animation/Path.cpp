// Queries and drawing of CPath; the builders are in PathBuilders.cpp.
#include <algorithm>
#include <cmath>

#include "Animation/NavigationSurface.h"
#include "Animation/Path.h"
#include "DebugDraw.h"

namespace {
const D3DXCOLOR kBlue(0.f, 0.f, 255.f, 255.f), kRed(255.f, 0.f, 0.f, 255.f), kGreen(0.f, 255.f, 0.f, 255.f);

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}
}  // namespace

// Without a surface every position counts as valid and the position is left as it was.
bool CPath::IsValidOnSurface(float x, float y, D3DXVECTOR3* position) {
    return !m_pSurface || m_pSurface->IsValidPosition(x, y, position);
}

// For an arc the angle is in radians: 2 radians at radius 10 give 20. A polyline needs no summing,
// because each point stores its distance from the start.
float CPath::GetLength() {
    switch (m_kind) {
    case kSmoothed: return m_smooth.GetLength();
    case kPoints: return m_points.empty() ? 0.f : m_points.back().distance;
    case kLine: {
        const D3DXVECTOR3 d = m_lineEnd - m_lineStart;
        return D3DXVec3Length(&d);
    }
    case kCircle: return m_arcLengthAngle * m_radius;
    default: return 0.f;
    }
}

// Finds the point at distance s from the start and, for most kinds, refreshes m_position and
// m_direction on the way. On a loop the wrapped distance is written back to the caller: with
// length 10, s = 23 becomes 3, while s = 10 stays 10. False means that s is off the path or that
// no point was found, but some kinds still hand out their end point then.
bool CPath::GetPosition(float* s, D3DXVECTOR3* out) {
    if (m_kind != kNone && m_loop) {
        const float length = GetLength();
        // A path of length 0 has nothing to wrap round (fmod by 0 would give NaN).
        if (*s > length && length > 0.f) *s = std::fmod(*s, length);
    }
    switch (m_kind) {
    case kSmoothed: return GetSmoothedPosition(*s, out);
    case kPoints: return PointsPosition(*s, out);
    case kLine: return LinePosition(*s, out);
    case kCircle: return CirclePosition(*s, out);
    default: return false;
    }
}

// Past the end the curve's last point is handed out together with false. If the curve yields no
// point, the last known position is repeated and the direction stays.
bool CPath::GetSmoothedPosition(float s, D3DXVECTOR3* out) {
    const float length = m_smooth.GetLength();
    const bool beyond = s > length;
    D3DXVECTOR3 p;
    if (m_smooth.GetPoint(beyond ? length : s, &p)) {
        m_position = p;
        m_direction = m_smooth.GetDirection();
    }
    *out = m_position;
    return !beyond;
}

// With distances 0, 4 and 10, s = 7 falls in the second segment at w = (7 - 4) / 6 = 0.5. Beyond
// the last point the end position is given with false; exactly at it no segment matches, and the
// output is not written.
bool CPath::PointsPosition(float s, D3DXVECTOR3* out) {
    if (m_points.size() < 2) return false;
    const PathPoint& last = m_points.back();
    if (s > last.distance) {
        m_position = last.position;
        m_direction = Normalised(last.position - m_points[m_points.size() - 2].position);
        *out = m_position;
        return false;
    }
    for (size_t i = 1; i < m_points.size(); ++i) {
        const PathPoint &a = m_points[i - 1], &b = m_points[i];
        // The first segment that ends beyond s wins, so the zero-length segment between duplicate
        // points is passed over. A NaN distance matches none and ends in false.
        if (!(s < b.distance)) continue;
        const float span = b.distance - a.distance;
        const float w = span > 0.f ? (s - a.distance) / span : 0.f;
        m_position = a.position * (1.f - w) + b.position * w;
        m_direction = Normalised(b.position - a.position);
        *out = m_position;
        return true;
    }
    return false;
}

// The direction is not set here: SetLine stored it, and it is the same all along the line. From
// the end onwards the end point is given with false.
bool CPath::LinePosition(float s, D3DXVECTOR3* out) {
    if (m_lineStart == m_lineEnd) {
        m_position = m_lineStart;
        *out = m_position;
        return false;
    }
    const D3DXVECTOR3 d = m_lineEnd - m_lineStart;
    const float length = D3DXVec3Length(&d);
    const D3DXVECTOR3 u = d / length;
    const bool on = length > s;
    m_position = m_lineStart + u * (on ? s : length);
    // Only the ground height is kept; the line does not ask whether the ground is walkable.
    if (m_followSurface) IsValidOnSurface(m_position.x, m_position.y, &m_position);
    *out = m_position;
    return on;
}

bool CPath::CirclePosition(float s, D3DXVECTOR3* out) {
    const float a = s / m_radius;
    // Negated so that the NaN from 0 / 0 at a zero radius also fails. The output is untouched in
    // that case, unlike the line's.
    if (!(m_arcLengthAngle > a)) return false;
    if (m_turn == 1 || m_turn == 2) {
        const float angle = m_turn == 1 ? m_startAngle - a : m_startAngle + a;
        out->x = m_centre.x + std::cos(angle) * m_radius;
        out->y = m_centre.y + std::sin(angle) * m_radius;
    } else {
        out->x = 0.f;
        out->y = 0.f;
    }
    // A flat arc at its start's height; the ground's height replaces it when followed.
    out->z = m_lineStart.z;
    if (m_followSurface && !IsValidOnSurface(out->x, out->y, out)) return false;
    m_position = *out;
    // The tangent is the radius vector turned by a right angle. For turn 1 at angle 0 the offset
    // (r, 0) gives (0, -r), which matches the falling angle above.
    const float t = m_turn == 1 ? 1.f : m_turn == 2 ? -1.f : 0.f;
    m_direction = Normalised(D3DXVECTOR3(t * (out->y - m_centre.y), -t * (out->x - m_centre.x), 0.f));
    return true;
}

// Measures up to 31 evenly spaced samples, so the result is the nearest sample and not the exact
// nearest point: a path of length 60 is tested every 2 units. Ties keep the earlier one. The
// path's cached position and direction end up at the last sample that succeeded, so call
// GetPosition again before using GetDirection.
bool CPath::FindNearest(D3DXVECTOR3* point, float* distance, const D3DXVECTOR3& target) {
    const float step = GetLength() / 30.f;
    bool any = false;
    float bestDistance = 0.f;
    for (int c = 0; c <= 30; ++c) {
        float s = float(c) * step;
        D3DXVECTOR3 p;
        if (!GetPosition(&s, &p)) {
            // Lines, polylines and arcs answer false at their very end by design, and a smoothed
            // path may when rounding puts the last sample past it: that sample is left out.
            if (c == 30) break;
            return false;
        }
        const D3DXVECTOR3 d = p - target;
        const float length = D3DXVec3Length(&d);
        if (any && !(length < bestDistance)) continue;
        any = true;
        bestDistance = length;
        *point = p;
        *distance = s;
    }
    return true;
}

// Walks count steps and treats any failed lookup as an end, including an arc point without valid
// ground. On a line of length 20 with limit 50 and count 4 the samples are 5, 10, 15 and 20, and
// the last one fails.
bool CPath::HasEndWithin(float limit, int count) {
    if (limit < 0.f) return true;
    if (count < 1) return false;
    const bool loop = m_loop;
    // A looping path would wrap round and hide its end, so the flag is off for the walk and put
    // back afterwards.
    m_loop = false;
    const float step = std::min(GetLength(), limit) / float(count);
    bool ends = false;
    for (int k = 1; k <= count && !ends; ++k) {
        float s = float(k) * step;
        D3DXVECTOR3 p;
        ends = !GetPosition(&s, &p);
    }
    m_loop = loop;
    return ends;
}

// A spike standing on p: lines fan out to the top and to four arm ends a quarter of the size away,
// joined by a cross.
void DrawPathMarker(const D3DXVECTOR3& p, const D3DXCOLOR& colour, float size) {
    const D3DXVECTOR3 top = p + D3DXVECTOR3(0.f, 0.f, size);
    const float e = size / 4.f;
    const D3DXVECTOR3 ex(e, 0.f, 0.f), ey(0.f, e, 0.f);
    for (const D3DXVECTOR3& to : {top, top + ex, top - ex, top + ey, top - ey}) DebugAddLine(p, to, colour);
    DebugAddLine(top + ex, top - ex, colour);
    DebugAddLine(top + ey, top - ey, colour);
}

// The lookups overwrite the cached position and direction. Each case leaves through break, never
// return, so that the loop flag is restored at the bottom.
void CPath::DrawDebug() {
    const float size = m_pSurface
                           ? std::max(m_pSurface->GetNet().GetCellWidth(), m_pSurface->GetNet().GetCellHeight())
                           : 100.f;
    const bool loop = m_loop;
    m_loop = false;
    D3DXVECTOR3 p;
    switch (m_kind) {
    case kSmoothed:
        if (m_smooth.GetPointCount() == 0) break;
        m_smooth.DrawDebug(kBlue);
        // The end marker sits 0.01 short of the end, which keeps the lookup inside the curve.
        for (float s : {0.f, GetLength() - 0.01f}) {
            GetPosition(&s, &p);
            DrawPathMarker(p, kRed, size);
        }
        break;
    case kPoints:
        if (m_points.size() < 2) break;
        DrawPathMarker(m_points.front().position, kRed, size);
        for (size_t i = 1; i < m_points.size(); ++i)
            DebugAddLine(m_points[i - 1].position, m_points[i].position, i % 2 ? kBlue : kRed);
        DrawPathMarker(m_points.back().position, kRed, size);
        break;
    case kLine: DebugAddLine(m_lineStart, m_lineEnd, kBlue); break;
    case kCircle: {
        const float f = m_arcLengthAngle * m_radius / 10.f;
        // Nine of ten equal chords: the tenth would finish at the arc's very end, where
        // GetPosition answers false.
        for (int i = 1; i <= 9; ++i) {
            float s0 = float(i - 1) * f, s1 = float(i) * f;
            D3DXVECTOR3 a = m_centre, b = m_centre;
            if (GetPosition(&s0, &a) && GetPosition(&s1, &b)) DebugAddLine(a, b, kGreen);
        }
        break;
    }
    default: break;
    }
    m_loop = loop;
}
