/*
 * Runs a smooth curve through a list of points and finds positions on it by distance travelled.
 * Edits to the points only set a dirty mark, and the next length or position query rebuilds the
 * pieces. Building lays one Catmull-Rom piece between each pair of neighbours and gives it a range
 * of distances that starts where the previous one ends. A lookup finds the piece by its range,
 * evaluates it by the fraction covered and keeps the tangent in m_direction.
 */
#include "Animation/Spline.h"

#include <algorithm>
#include <cmath>

#include "Utils/Log.h"

void CSpline::AddPoint(const D3DXVECTOR3& point) {
    m_points.push_back({0.f, point});
    m_dirty = true;
}

void CSpline::RemovePoint(unsigned index) {
    if (index >= m_points.size()) return;
    m_points.erase(m_points.begin() + index);
    m_dirty = true;
}

// Needs no dirty mark: without pieces a lookup fails, and without points the length is 0.
void CSpline::Clear() {
    m_points.clear();
    m_segments.clear();
}

void CSpline::Build() {
    m_segments.clear();
    const size_t n = m_points.size();
    // Returns before the dirty mark is cleared, so a spline that was dirty is tried again, and
    // logs again, at the next query.
    if (n < 2) {
        LogMessage(GetMainLog(), "Error: spline must have more than one point!");
        return;
    }
    m_dirty = false;
    m_points[0].distance = 0.f;
    float start = 0.f;
    for (size_t i = 0; i + 1 < n; ++i) {
        auto segment = std::make_shared<TSplineSegment>();
        // The ends have no outer neighbour, so the end point is used twice. Three points give
        // pieces from points 0, 0, 1, 2 and 0, 1, 2, 2.
        const D3DXVECTOR3& before = m_points[i > 0 ? i - 1 : 0].position;
        const D3DXVECTOR3& after = m_points[i + 2 < n ? i + 2 : n - 1].position;
        segment->core.Set(before, m_points[i].position, m_points[i + 1].position, after);
        segment->start = start;
        segment->end = start + segment->core.GetLength();
        // Distances accumulate: pieces of length 4 and 6 put the points at 0, 4 and 10.
        m_points[i + 1].distance = segment->end;
        start = segment->end;
        m_segments.push_back(std::move(segment));
    }
}

float CSpline::GetLength() {
    if (m_dirty) Build();
    return m_points.empty() ? 0.f : m_points.back().distance;
}

bool CSpline::GetPointAtDistance(float s, D3DXVECTOR3* out) {
    if (m_dirty) Build();
    // The ends rise with the index, so the first piece with s <= end is the first that holds s;
    // at a boundary that is the earlier piece.
    auto it = std::lower_bound(m_segments.begin(), m_segments.end(), s,
                               [](const std::shared_ptr<TSplineSegment>& seg, float value) { return seg->end < value; });
    if (it == m_segments.end()) return false;
    TSplineSegment& segment = **it;
    // A negative distance or NaN also lands on the first piece and is refused here.
    if (!(segment.start <= s && s <= segment.end)) return false;
    const float span = segment.end - segment.start;
    // Coinciding points can give a piece of zero length, which must not become a divisor.
    segment.core.Evaluate(span > 0.f ? (s - segment.start) / span : 0.f, out);
    m_direction = segment.core.GetDirection();
    return true;
}

// Walks forward from s until the straight distance to the starting point C passes R, then solves
// for the exact spot between the last two samples. If the curve ends first, the last point is the
// answer.
void CSpline::GetPointAtChordDistance(float s, float R, D3DXVECTOR3* out) {
    D3DXVECTOR3 C(0.f, 0.f, 0.f);
    GetPointAtDistance(s, &C);
    const float step = 0.05f * R;
    // A chord is never longer than its arc, so the walk can skip most of R. For s = 10 and R = 20
    // the step is 1 and the first two samples are at 29 and 30.
    float s1 = s + R - step;
    D3DXVECTOR3 A = C;
    GetPointAtDistance(s1, &A);
    D3DXVECTOR3 toC = A - C;
    float dA = D3DXVec3Length(&toC);
    for (;;) {
        const float next = s1 + step;
        D3DXVECTOR3 B;
        // A step too small to move on (or none at all) would never reach R.
        if (next == s1 && step != 0.f) break;
        s1 = next;
        if (!GetPointAtDistance(s1, &B)) break;
        toC = B - C;
        const float dB = D3DXVec3Length(&toC);
        if (dA <= R && R <= dB) {
            PointOnChordAtDistance(out, A, dA, B, dB, C, R);
            return;
        }
        A = B;
        dA = dB;
    }
    if (!m_points.empty()) *out = m_points.back().position;
}

void PointOnChordAtDistance(D3DXVECTOR3* out, const D3DXVECTOR3& A, float dA, const D3DXVECTOR3& B, float dB,
                            const D3DXVECTOR3& C, float R) {
    D3DXVECTOR3 u;
    const D3DXVECTOR3 line = A - B;
    D3DXVec3Normalize(&u, &line);
    // A practically coincides with C, so the answer is R along the line, and the division by dA
    // below is avoided.
    if (dA < 1.1920929e-7f) {
        *out = A - u * R;
        return;
    }
    const D3DXVECTOR3 a = (C - A) / dA, b = (C - B) / dB;
    D3DXVECTOR3 cross;
    const float sB = D3DXVec3Length(D3DXVec3Cross(&cross, &u, &b));
    const float sA = D3DXVec3Length(D3DXVec3Cross(&cross, &u, &a));
    // The cosine of an arcsine gives the side along the line, so k is the distance from A towards
    // B. If C is 12 off the line, with dA = 13 and R = 15, the sides are 5 and 9, and k is 4 when
    // A and B lie on the same side of the perpendicular's foot.
    const double k = double(R) * std::cos(std::asin(double(dB * sB / R))) - double(dA) * std::cos(std::asin(double(sA)));
    *out = A - u * float(k);
}
