// The debug overlay's geometry: lines, triangles and the wire shapes built from them.
#include <cmath>

#include "Engine/DebugInfo.h"

namespace {

// A full turn takes 40 of these steps.
constexpr float kCircleStep = 0.15707964f;    // pi / 20
constexpr float kConeStep = 0.31415927f;      // pi / 10
// A full turn takes 80 of these steps.
constexpr float kCylinderStep = 0.07853982f;  // pi / 40
// Twenty steps of kConeStep make a full turn, so the 21st point falls back on the first and closes
// the rim.
constexpr int kConeRimPoints = 21;
constexpr float kConeRadius = 0.1f;
// Applied to each side of the axis, so the arrow's shaft is 0.2 wide.
constexpr float kShaftHalfWidth = 0.1f;

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// A point of the ring round the centre spanned by u and v.
D3DXVECTOR3 RingPoint(const D3DXVECTOR3& centre, const D3DXVECTOR3& u, const D3DXVECTOR3& v, float angle,
                      float radius) {
    // Angle 0 lies along u and a quarter turn along v. The ring is round with the given radius
    // only when u and v are perpendicular unit vectors.
    return centre + u * std::cos(angle) * radius + v * std::sin(angle) * radius;
}

// Corner signs: the z = - face round its square, then the z = + face in the same order.
constexpr float kCornerSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                      {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

}  // namespace

// Each vertex gets an index of its own, and nothing is shared between primitives. The order of
// calls therefore decides which vertices pair into a line or group into a triangle.
void CDebugInfo::AddColourVertex(SimpleMesh<SimpleColourVertex>& batch, const D3DXVECTOR3& p, D3DCOLOR colour) {
    batch.AddIndex(batch.AddVertex({p.x, p.y, p.z, colour}));
}

void CDebugInfo::AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) {
    // The conversion packs the float colour into 8 bits per channel, done once for both ends.
    const D3DCOLOR packed = colour;
    AddColourVertex(m_lines, from, packed);
    AddColourVertex(m_lines, to, packed);
}

void CDebugInfo::AddScreenLine(const D3DXVECTOR2& from, const D3DXVECTOR2& to, const D3DXCOLOR& colour) {
    const D3DCOLOR packed = colour;
    // The vertex format is already transformed: x and y are pixels, and depth 0 with reciprocal w
    // 1 lets the point bypass the world, view and projection matrices.
    m_screenLines.AddIndex(m_screenLines.AddVertex({from.x, from.y, 0.f, 1.f, packed}));
    m_screenLines.AddIndex(m_screenLines.AddVertex({to.x, to.y, 0.f, 1.f, packed}));
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                             const D3DXCOLOR& colour) {
    const D3DCOLOR packed = colour;
    AddColourVertex(m_triangles, a, packed);
    AddColourVertex(m_triangles, b, packed);
    AddColourVertex(m_triangles, c, packed);
}

// Expects corners 0 to 3 in order round one face and 4 to 7 in the same order round the opposite
// one. Each step draws one edge of either face and the edge joining them, 12 lines in all; the % 4
// closes both faces, as in 3 to 0 and 7 to 4.
void CDebugInfo::AddBoxFromCorners(const D3DXVECTOR3 (&p)[8], const D3DXCOLOR& colour) {
    for (int i = 0; i < 4; ++i) {
        AddLine(p[i], p[(i + 1) % 4], colour);
        AddLine(p[4 + i], p[4 + (i + 1) % 4], colour);
        AddLine(p[4 + i], p[i], colour);
    }
}

// The depth runs along z and follows the centre in the parameter list. Width 2, height 4 and depth
// 6 round the origin put corner 0 at (-1, -2, -3) and corner 6 at (1, 2, 3).
void CDebugInfo::AddBox(float width, float height, const D3DXVECTOR3& centre, float depth, const D3DXCOLOR& colour) {
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = centre + D3DXVECTOR3(kCornerSigns[i][0] * width / 2, kCornerSigns[i][1] * height / 2,
                                          kCornerSigns[i][2] * depth / 2);
    AddBoxFromCorners(corners, colour);
}

void CDebugInfo::AddOrientedBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& matrix,
                                const D3DXCOLOR& colour) {
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 offset(kCornerSigns[i][0] * size.x / 2, kCornerSigns[i][1] * size.y / 2,
                                 kCornerSigns[i][2] * size.z / 2);
        // TransformNormal ignores the matrix's translation, so the matrix only turns and scales
        // the offset; the box's place comes from the centre added next.
        D3DXVec3TransformNormal(&corners[i], &offset, &matrix);
        corners[i] += centre;
    }
    AddBoxFromCorners(corners, colour);
}

void CDebugInfo::AddCircle(float radius, const D3DXVECTOR3& centre, const D3DXVECTOR3& normal,
                           const D3DXCOLOR& colour) {
    // The helper axis must not be parallel to the normal, or the cross product would be zero. A
    // normal of (0, 0, 1) therefore uses the y axis, giving u as (-1, 0, 0) and v as (0, -1, 0).
    const D3DXVECTOR3 u = Cross(normal, normal.z > 0.9f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1));
    const D3DXVECTOR3 v = Cross(normal, u);
    for (int k = 0; k < kCircleSegments; ++k)
        AddLine(RingPoint(centre, u, v, float(k) * kCircleStep, radius),
                RingPoint(centre, u, v, float(k + 1) * kCircleStep, radius), colour);
}

// Three circles, one perpendicular to each axis, stand for the sphere. For these normals AddCircle
// gets unit vectors, so all three have the full radius.
void CDebugInfo::AddSphere(float radius, const D3DXVECTOR3& centre, const D3DXCOLOR& colour) {
    AddCircle(radius, centre, D3DXVECTOR3(1, 0, 0), colour);
    AddCircle(radius, centre, D3DXVECTOR3(0, 1, 0), colour);
    AddCircle(radius, centre, D3DXVECTOR3(0, 0, 1), colour);
}

// A square in the xy plane is joined to one apex above and one below. Size 2 gives square corners
// at 1 either way and apexes 1.5 from the centre.
void CDebugInfo::AddDiamond(float size, const D3DXVECTOR3& centre, const D3DXCOLOR& colour) {
    const float h = size / 2;
    const D3DXVECTOR3 square[4] = {centre + D3DXVECTOR3(-h, -h, 0), centre + D3DXVECTOR3(h, -h, 0),
                                   centre + D3DXVECTOR3(h, h, 0), centre + D3DXVECTOR3(-h, h, 0)};
    const D3DXVECTOR3 apexes[2] = {centre + D3DXVECTOR3(0, 0, 0.75f * size), centre - D3DXVECTOR3(0, 0, 0.75f * size)};
    for (int i = 0; i < 4; ++i) {
        AddLine(square[i], square[(i + 1) % 4], colour);
        for (const D3DXVECTOR3& apex : apexes) AddLine(square[i], apex, colour);
    }
}

// The given point is the centre of the rim, not the tip: the apex stands one unit above it along
// z. The size is fixed.
void CDebugInfo::AddCone(const D3DXVECTOR3& point, const D3DXCOLOR& colour) {
    const D3DXVECTOR3 up(0, 0, 1);
    const D3DXVECTOR3 apex = point + up;
    const D3DXVECTOR3 u = Normalized(Cross(up, D3DXVECTOR3(0, 1, 0)));
    const D3DXVECTOR3 v = Normalized(Cross(up, u));
    D3DXVECTOR3 previous;
    for (int i = 0; i < kConeRimPoints; ++i) {
        const D3DXVECTOR3 rim = RingPoint(point, u, v, float(i) * kConeStep, kConeRadius);
        AddLine(apex, rim, colour);
        // The first rim point has no predecessor, and previous is not yet set at that time.
        if (i > 0) AddLine(previous, rim, colour);
        previous = rim;
    }
}

// The head starts at the end point and reaches one unit past it: an arrow from the origin to (5,
// 0, 0) has its tip at (6, 0, 0). Head and shaft are each drawn as two flat pieces crossing at
// right angles, so that one shows when the other is seen edge-on.
void CDebugInfo::AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) {
    const D3DXVECTOR3 d = Normalized(to - from);
    const D3DXVECTOR3 u = Normalized(Cross(d, d.z < 0.99f ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 1, 0)));
    const D3DXVECTOR3 v = Normalized(Cross(d, u));
    const D3DXVECTOR3 tip = to + d;
    for (const D3DXVECTOR3& side : {u, v}) AddTriangle(to - side / 2, to + side / 2, tip, colour);
    for (const D3DXVECTOR3& side : {u, v}) {
        const D3DXVECTOR3 w = side * kShaftHalfWidth;
        // These two triangles share the diagonal from - w to to + w and together make one flat
        // strip of the shaft.
        AddTriangle(from - w, from + w, to + w, colour);
        AddTriangle(to + w, to - w, from - w, colour);
    }
}

void CDebugInfo::AddGrid(const D3DXVECTOR3& centre, int columns, int rows, const D3DXCOLOR& colour, float width,
                         float height) {
    // Both counts are divisors below, so anything under 1 draws nothing.
    if (columns < 1 || rows < 1) return;
    const float left = centre.x - width / 2, bottom = centre.y - height / 2;
    // One line more than there are columns, to close the far edge. Width 10 in 5 columns round x =
    // 0 gives lines at -5, -3, -1, 1, 3 and 5.
    for (int i = 0; i <= columns; ++i) {
        const float x = left + width * float(i) / float(columns);
        AddLine(D3DXVECTOR3(x, bottom, centre.z), D3DXVECTOR3(x, bottom + height, centre.z), colour);
    }
    for (int j = 0; j <= rows; ++j) {
        const float y = bottom + height * float(j) / float(rows);
        AddLine(D3DXVECTOR3(left, y, centre.z), D3DXVECTOR3(left + width, y, centre.z), colour);
    }
}

// The cylinder stands on baseCentre and rises along z; the centre is that of the bottom ring, not
// of the body.
void CDebugInfo::AddCylinder(const D3DXVECTOR3& baseCentre, float radius, float height, const D3DXCOLOR& colour,
                             bool spokes) {
    const D3DXVECTOR3 u(1, 0, 0), v(0, 1, 0), top = baseCentre + D3DXVECTOR3(0, 0, height);
    for (int k = 0; k < kCylinderSegments; ++k) {
        // Each step spans two neighbouring angles: the rings are drawn from a0 to a1, while the
        // upright and the spokes use a0 alone, so no upright is drawn twice.
        const float a0 = float(k) * kCylinderStep, a1 = float(k + 1) * kCylinderStep;
        const D3DXVECTOR3 b0 = RingPoint(baseCentre, u, v, a0, radius), t0 = RingPoint(top, u, v, a0, radius);
        AddLine(b0, RingPoint(baseCentre, u, v, a1, radius), colour);
        AddLine(t0, RingPoint(top, u, v, a1, radius), colour);
        AddLine(b0, t0, colour);
        if (spokes) {
            AddLine(baseCentre, b0, colour);
            AddLine(top, t0, colour);
        }
    }
}
