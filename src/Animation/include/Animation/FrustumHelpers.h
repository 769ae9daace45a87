#pragma once
// Frustum planes from a transform and the two plane helpers. A point p is inside a plane
// (a, b, c, d) when a·x + b·y + c·z + d >= 0.
#include "platform/D3DX9.h"

// Left, right, top, bottom, near, far; not normalised. Given view x projection the planes are in
// world space, given world x view x projection in object space.
void FrustumPlanesFromMatrix(D3DXPLANE planes[6], const D3DXMATRIX& m);
// Scales all four components by 1 / |(a, b, c)|, the reciprocal refined by one Newton step.
void NormalizePlane(D3DXPLANE* plane);
float PlaneDotCoord(const D3DXPLANE& plane, const D3DXVECTOR3& point);
