// The distance between two points, for the path and spline tests.
#pragma once

#include "platform/D3DX9.h"

inline float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}
