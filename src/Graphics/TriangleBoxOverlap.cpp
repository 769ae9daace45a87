#include "Engine/TriangleBoxOverlap.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kEps = 1e-4f;

struct Plane {
    float x, y, z;
    float limit;
};

// Planes in bit order; a point is beyond a plane when x*px + y*py + z*pz exceeds its limit.
constexpr Plane kFaces[] = {{1, 0, 0, 0.5f},  {-1, 0, 0, 0.5f}, {0, 1, 0, 0.5f},
                            {0, -1, 0, 0.5f}, {0, 0, 1, 0.5f},  {0, 0, -1, 0.5f}};
constexpr Plane kEdges[] = {{1, 1, 0, 1.f},  {1, -1, 0, 1.f},  {-1, 1, 0, 1.f},  {-1, -1, 0, 1.f},
                            {1, 0, 1, 1.f},  {1, 0, -1, 1.f},  {-1, 0, 1, 1.f},  {-1, 0, -1, 1.f},
                            {0, 1, 1, 1.f},  {0, 1, -1, 1.f},  {0, -1, 1, 1.f},  {0, -1, -1, 1.f}};
constexpr Plane kCorners[] = {{1, 1, 1, 1.5f},  {1, 1, -1, 1.5f},  {1, -1, 1, 1.5f},  {1, -1, -1, 1.5f},
                              {-1, 1, 1, 1.5f}, {-1, 1, -1, 1.5f}, {-1, -1, 1, 1.5f}, {-1, -1, -1, 1.5f}};

template <size_t N>
uint32_t Outcode(const Plane (&planes)[N], const D3DXVECTOR3& p) {
    uint32_t code = 0;
    for (size_t i = 0; i < N; ++i) {
        const Plane& q = planes[i];
        // Only the plane's own axes enter the sum (x + y, not x + y + 0 z).
        float sum = 0.f;
        if (q.x != 0.f) sum += q.x * p.x;
        if (q.y != 0.f) sum += q.y * p.y;
        if (q.z != 0.f) sum += q.z * p.z;
        if (sum > q.limit) code |= 1u << i;
    }
    return code;
}

// One face of the segment test: the face bit, the axis and side of its plane, and the mask that
// keeps every other face bit.
struct FaceClip {
    uint32_t bit;
    int axis;
    float plane;
    uint32_t mask;
};
constexpr FaceClip kFaceClips[] = {{0x01, 0, 0.5f, 0x3e},  {0x02, 0, -0.5f, 0x3d}, {0x04, 1, 0.5f, 0x3b},
                                   {0x08, 1, -0.5f, 0x37}, {0x10, 2, 0.5f, 0x2f},  {0x20, 2, -0.5f, 0x1f}};

float Axis(const D3DXVECTOR3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Bit 1 when the component is below EPS, bit 2 when it is above -EPS.
uint32_t SignBits(float component) { return (component < kEps ? 1u : 0u) | (component > -kEps ? 2u : 0u); }

// The axis of the normal's largest component: there the cross products of a point in the plane
// carry the point's side of each edge. On an axis along the plane they are all about zero and
// would agree for any point.
int DominantAxis(const D3DXVECTOR3& n) {
    const float x = std::fabs(n.x), y = std::fabs(n.y), z = std::fabs(n.z);
    return x >= y && x >= z ? 0 : y >= z ? 1 : 2;
}

D3DXVECTOR3 CrossProduct(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

// The four diagonals as the signs of n.y and n.z in the denominator, and of y and z in the point.
struct Diagonal {
    float sy, sz;
};
constexpr Diagonal kDiagonals[] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

bool PlaneMeetsCube(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    const D3DXVECTOR3 n = CrossProduct(a - b, a - c);
    const float d = D3DXVec3Dot(&n, &a);
    for (const Diagonal& diagonal : kDiagonals) {
        const float denominator = n.x + diagonal.sy * n.y + diagonal.sz * n.z;
        if (std::fabs(denominator) <= kEps) continue;
        const float s = d / denominator;
        if (std::fabs(s) > 0.5f) continue;
        const D3DXVECTOR3 point(s, diagonal.sy * s, diagonal.sz * s);
        if (PointInTriangle(point, a, b, c) == 0) return true;
    }
    return false;
}

D3DXVECTOR3 ToUnitCube(const D3DXVECTOR3& v, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
    return D3DXVECTOR3((v.x - (lo.x + hi.x) / 2) / (hi.x - lo.x), (v.y - (lo.y + hi.y) / 2) / (hi.y - lo.y),
                       (v.z - (lo.z + hi.z) / 2) / (hi.z - lo.z));
}

}  // namespace

uint32_t FacePlaneOutcode(const D3DXVECTOR3& p) { return Outcode(kFaces, p); }
uint32_t EdgeBevelOutcode(const D3DXVECTOR3& p) { return Outcode(kEdges, p); }
uint32_t CornerBevelOutcode(const D3DXVECTOR3& p) { return Outcode(kCorners, p); }

uint32_t CheckPointOnLine(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, float alpha, uint32_t mask) {
    const D3DXVECTOR3 point = p1 + alpha * (p2 - p1);
    return FacePlaneOutcode(point) & mask;
}

int CheckLine(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, uint32_t outcodes) {
    for (const FaceClip& face : kFaceClips) {
        if (!(outcodes & face.bit)) continue;
        const float from = Axis(p1, face.axis);
        const float alpha = (face.plane - from) / (Axis(p2, face.axis) - from);
        if (CheckPointOnLine(p1, p2, alpha, face.mask) == 0) return 0;
    }
    return 1;
}

int PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    for (int axis = 0; axis < 3; ++axis) {
        const float pa = Axis(a, axis), pb = Axis(b, axis), pc = Axis(c, axis), pp = Axis(p, axis);
        if (pp > std::max({pa, pb, pc}) || pp < std::min({pa, pb, pc})) return 1;
    }
    const int axis = DominantAxis(CrossProduct(a - b, a - c));
    const uint32_t s12 = SignBits(Axis(CrossProduct(a - b, a - p), axis));
    const uint32_t s23 = SignBits(Axis(CrossProduct(b - c, b - p), axis));
    const uint32_t s31 = SignBits(Axis(CrossProduct(c - a, c - p), axis));
    return (s12 & s23 & s31) ? 0 : 1;
}

int TriangleIntersectsUnitCube(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    uint32_t oa = FacePlaneOutcode(a), ob = FacePlaneOutcode(b), oc = FacePlaneOutcode(c);
    if (oa == 0 || ob == 0 || oc == 0) return 0;
    if (oa & ob & oc) return 1;

    oa |= EdgeBevelOutcode(a) << 8;
    ob |= EdgeBevelOutcode(b) << 8;
    oc |= EdgeBevelOutcode(c) << 8;
    if (oa & ob & oc) return 1;

    oa |= CornerBevelOutcode(a) << 24;
    ob |= CornerBevelOutcode(b) << 24;
    oc |= CornerBevelOutcode(c) << 24;
    if (oa & ob & oc) return 1;

    if (!(oa & ob) && CheckLine(a, b, oa | ob) == 0) return 0;
    if (!(oa & oc) && CheckLine(a, c, oa | oc) == 0) return 0;
    if (!(ob & oc) && CheckLine(b, c, ob | oc) == 0) return 0;

    return PlaneMeetsCube(a, b, c) ? 0 : 1;
}

bool TriangleIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& a,
                           const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    return TriangleIntersectsUnitCube(ToUnitCube(a, boxMin, boxMax), ToUnitCube(b, boxMin, boxMax),
                                      ToUnitCube(c, boxMin, boxMax)) == 0;
}

bool TriangleIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const float* triangle) {
    const D3DXVECTOR3 a(triangle[0], triangle[1], triangle[2]), b(triangle[3], triangle[4], triangle[5]),
        c(triangle[6], triangle[7], triangle[8]);
    return TriangleIntersectsBox(boxMin, boxMax, a, b, c);
}
