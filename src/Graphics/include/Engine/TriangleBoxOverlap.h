#pragma once
// Does a triangle overlap an axis-aligned cube? Outcodes against the six faces, twelve edge
// bevels and eight corner bevels settle most triangles cheaply; the rest are decided by clipping
// the edges against the faces and by meeting the triangle's plane with the cube's four
// diagonals. The core works on the unit cube centred at the origin (every coordinate within
// +-0.5); the box forms map any axis-aligned box onto it. The mesh's ray-query tree sorts its
// triangles into octree nodes with it.
#include <cstdint>

#include "platform/D3DX9.h"

// Face bits 0x01 x > 0.5, 0x02 x < -0.5, 0x04 y > 0.5, 0x08 y < -0.5, 0x10 z > 0.5, 0x20 z < -0.5.
uint32_t FacePlaneOutcode(const D3DXVECTOR3& p);
// Twelve bits, one per plane |a| + |b| = 1 beyond an edge (x + y, x - y, -x + y, -x - y, then x
// with z and y with z in the same sign order), each set when the sum exceeds 1.
uint32_t EdgeBevelOutcode(const D3DXVECTOR3& p);
// Eight bits, one per corner plane (+x+y+z, +x+y-z, +x-y+z, ... -x-y-z), set when the sum exceeds 1.5.
uint32_t CornerBevelOutcode(const D3DXVECTOR3& p);

// The face outcode of p1 + alpha (p2 - p1), masked.
uint32_t CheckPointOnLine(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, float alpha, uint32_t mask);
// 0 when the segment meets the cube; outcodes names the face bits of its two ends or-ed together.
int CheckLine(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, uint32_t outcodes);
// 0 when p lies in the triangle (p is expected on its plane), within 1e-4 of an edge.
int PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);

// 0 when the triangle overlaps the unit cube, 1 when it doesn't.
int TriangleIntersectsUnitCube(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);

// True when the triangle overlaps the box. The box needs a positive extent on every axis.
bool TriangleIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& a,
                           const D3DXVECTOR3& b, const D3DXVECTOR3& c);
// The triangle as nine floats: a.x, a.y, a.z, b.x, ... c.z.
bool TriangleIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const float* triangle);
