/*
 * Turns way points into a chain of overlapping cubic Bezier pieces, then resamples that chain into
 * a spline that answers positions by distance. Adding a point extends the chain from the fourth
 * point on and marks the spline stale; the spline queries rebuild it when they next need it. The
 * rebuild walks the chain by its own length, while callers of GetPoint and GetLength work in the
 * spline's length, which is measured separately. Both kinds of lookup leave their tangent in
 * m_direction.
 */
#include "Animation/SmoothPath.h"

#include <cmath>

namespace {
// B(u) with the weights in double precision, rounded to float at the end.
D3DXVECTOR3 Bezier(const BezierSegment& piece, float uf) {
    const double u = uf, v = 1.0 - u;
    const double w0 = v * v * v, w1 = 3.0 * u * v * v, w2 = 3.0 * u * u * v, w3 = u * u * u;
    return D3DXVECTOR3(float(w0 * piece.P0.x + w1 * piece.P1.x + w2 * piece.P2.x + w3 * piece.P3.x),
                       float(w0 * piece.P0.y + w1 * piece.P1.y + w2 * piece.P2.y + w3 * piece.P3.y),
                       float(w0 * piece.P0.z + w1 * piece.P1.z + w2 * piece.P2.z + w3 * piece.P3.z));
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}
}  // namespace

// Adds up straight chords between samples. The last chord goes to P3 itself, so rounding in u
// can't lose the end: 4 samples evaluate 0.25, 0.5 and 0.75 and then close to P3.
float CSmoothPath::PieceLength(const BezierSegment& piece) const {
    const float step = 1.f / float(m_lengthSamples);
    float length = 0.f;
    D3DXVECTOR3 previous = piece.P0;
    for (float u = step; u < 1.f; u += step) {
        const D3DXVECTOR3 q = Bezier(piece, u);
        length += Distance(q, previous);
        previous = q;
    }
    return length + Distance(piece.P3, previous);
}

void CSmoothPath::AddPoint(const D3DXVECTOR3& point) {
    m_points.push_back(point);
    m_sampled = false;
    const size_t n = m_points.size();
    if (n < 4) return;
    BezierSegment piece;
    if (n == 4) {
        piece = {0.f, 0.f, m_points[0], m_points[1], m_points[2], m_points[3]};
    } else {
        // Split the last piece at its middle: the new piece starts there, along its tangent.
        const BezierSegment& last = m_segments.back();
        // These two points equal the last piece's P2 and P3, since that piece was built when the
        // list was one point shorter.
        const D3DXVECTOR3& q2 = m_points[n - 3];
        const D3DXVECTOR3& q3 = m_points[n - 2];
        const D3DXVECTOR3 m01 = (last.P0 + last.P1) / 2.f, m12 = (last.P1 + q2) / 2.f, m23 = (q2 + q3) / 2.f;
        const D3DXVECTOR3 a = (m01 + m12) / 2.f, b = (m12 + m23) / 2.f;
        // Repeated halving gives the curve point at u = 0.5, and b lies on the tangent there, so
        // the new piece leaves in the same direction.
        const D3DXVECTOR3 s = (a + b) / 2.f;
        // The new piece takes over from the middle of the last one's distance range: after a piece
        // covering 0 to 10 it starts at 5. Its end needs its length, so that is filled in below.
        piece = {(last.start + last.end) / 2.f, 0.f, s, b, q3, m_points[n - 1]};
    }
    piece.end = piece.start + PieceLength(piece);
    m_length = piece.end;
    m_segments.push_back(piece);
}

void CSmoothPath::Clear() {
    m_points.clear();
    m_segments.clear();
    m_spline.Clear();
    m_sampled = false;
}

// Distance here is along the Bezier chain. The negated comparison also refuses NaN, and a refusal
// leaves the output untouched.
bool CSmoothPath::GetBezierPoint(float s, D3DXVECTOR3* out) {
    if (m_points.size() < 4 || s > m_length || !(s >= 0.f)) return false;
    // Ranges overlap, so the search runs from the newest piece back. With pieces 0 to 10 and 5 to
    // 12, a distance of 7 is answered by the second.
    for (auto it = m_segments.rbegin(); it != m_segments.rend(); ++it) {
        if (!(it->start <= s && s <= it->end)) continue;
        const float span = it->end - it->start;
        const float u = span > 0.f ? (s - it->start) / span : 0.f;
        *out = Bezier(*it, u);
        // The tangent is approximated by a short step ahead in u; at the end of a piece this runs
        // slightly past 1, where the polynomial is still defined.
        const D3DXVECTOR3 ahead = Bezier(*it, u + 0.01f) - *out;
        D3DXVec3Normalize(&m_direction, &ahead);
        return true;
    }
    return false;
}

void CSmoothPath::Rebuild() {
    m_spline.Clear();
    // Two pieces with 10 samples each and a length of 40 give a step of 2. The loop then adds
    // points at 0 to 36, and the last way point closes the spline. With no pieces the divisor is 0
    // and the test below skips the loop.
    const float step = m_length / float(m_segments.size() * size_t(m_splineSamples > 0 ? m_splineSamples : 1));
    if (m_length > step && step > 0.f) {
        float s = 0.f;
        do {
            D3DXVECTOR3 q = m_points.empty() ? D3DXVECTOR3(0.f, 0.f, 0.f) : m_points.front();
            GetBezierPoint(s, &q);
            m_spline.AddPoint(q);
            const float next = s + step;
            // A step too small to change s in float precision would loop forever.
            if (next == s) break;
            s = next;
        } while (m_length - s > step);
    }
    // Without way points there is no end point: the spline stays empty.
    if (!m_points.empty()) m_spline.AddPoint(m_points.back());
    m_sampled = true;
}

bool CSmoothPath::GetPoint(float distance, D3DXVECTOR3* out) {
    if (!m_sampled) Rebuild();
    if (!m_spline.GetPointAtDistance(distance, out)) return false;
    m_direction = m_spline.GetDirection();
    return true;
}

float CSmoothPath::GetLength() {
    if (!m_sampled) Rebuild();
    return m_spline.GetLength();
}

void CSmoothPath::SetSplineSamples(int count) {
    m_splineSamples = count;
    Rebuild();
}

void CSmoothPath::DrawDebug(const D3DXCOLOR& colour) {
    if (!m_sampled) Rebuild();
    m_spline.DrawDebug(colour);
}
