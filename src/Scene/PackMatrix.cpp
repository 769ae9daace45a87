/*
 * Copies pack matrices value by value into D3DX matrices; the returning form starts from the
 * identity, so a short pack matrix keeps identity values.
 */
#include "PackMatrix.h"

#include <algorithm>

#include "ScenePack/Scene.pb.h"

void MatrixFromPack(const ScenePack::Matrix& matrix, D3DXMATRIX* out) {
    const int count = std::min(matrix.values_size(), 16);
    float* places = *out;
    for (int i = 0; i < count; ++i) places[i] = matrix.values(i);
}

D3DXMATRIX MatrixFromPack(const ScenePack::Matrix& matrix) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    MatrixFromPack(matrix, &m);
    return m;
}
