/*
 * Derives frustum planes from a transform matrix and offers small plane operations.
 */
#include "Animation/FrustumHelpers.h"

#include <cmath>

namespace {
D3DXPLANE Column(const D3DXMATRIX& m, int j) { return D3DXPLANE(m.m[0][j], m.m[1][j], m.m[2][j], m.m[3][j]); }
D3DXPLANE Add(const D3DXPLANE& p, const D3DXPLANE& q) { return D3DXPLANE(p.a + q.a, p.b + q.b, p.c + q.c, p.d + q.d); }
D3DXPLANE Sub(const D3DXPLANE& p, const D3DXPLANE& q) { return D3DXPLANE(p.a - q.a, p.b - q.b, p.c - q.c, p.d - q.d); }
}  // namespace

// With row vectors, clip x is the point times column 1 and w the point times column 4, so x >= -w
// becomes c4 + c1. Direct3D depth starts at 0, so the near plane is c3 alone.
void FrustumPlanesFromMatrix(D3DXPLANE planes[6], const D3DXMATRIX& m) {
    const D3DXPLANE c1 = Column(m, 0), c2 = Column(m, 1), c3 = Column(m, 2), c4 = Column(m, 3);
    planes[0] = Add(c4, c1);
    planes[1] = Sub(c4, c1);
    planes[2] = Sub(c4, c2);
    planes[3] = Add(c4, c2);
    planes[4] = c3;
    planes[5] = Sub(c4, c3);
}

void NormalizePlane(D3DXPLANE* plane) {
    const float length = std::sqrt(plane->a * plane->a + plane->b * plane->b + plane->c * plane->c);
    float r = 1.f / length;
    // One Newton step refines the reciprocal.
    r = 2.f * r - r * r * length;
    *plane *= r;
}

float PlaneDotCoord(const D3DXPLANE& plane, const D3DXVECTOR3& point) {
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}
