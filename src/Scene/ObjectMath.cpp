// Matrix and float helpers of the object code.
#include <cmath>

#include "Scene/Object.h"
#include "Utils/Log.h"

// The weight t belongs to a: 1 gives a, 0 gives b, 0.25 a quarter of a. Blending element by
// element does not keep a rotation orthogonal.
D3DXMATRIX BlendMatrices(const D3DXMATRIX& a, const D3DXMATRIX& b, float t) {
    D3DXMATRIX out;
    const float* pa = a;
    const float* pb = b;
    float* po = out;
    for (int i = 0; i < 16; ++i) po[i] = pa[i] * t + pb[i] * (1 - t);
    return out;
}

void DumpMatrix(CLog* log, const D3DXMATRIX& matrix) {
    for (int row = 0; row < 4; ++row)
        LogMessage(log, "%f %f %f %f\n", matrix.m[row][0], matrix.m[row][1], matrix.m[row][2], matrix.m[row][3]);
}

float AngleBetween(const D3DXVECTOR3& u, const D3DXVECTOR3& v) {
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &u, &v);
    // Gives 0 to pi without needing unit vectors, since both arguments scale alike.
    return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&u, &v));
}
