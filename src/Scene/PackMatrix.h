#pragma once
// Pack matrices: sixteen values, row by row, into the matrix's memory order (_11, _12, ... _44).
#include "platform/D3DX9.h"

namespace ScenePack {
class Matrix;
}

// Takes at most 16 values; places without a value keep what `out` held.
void MatrixFromPack(const ScenePack::Matrix& matrix, D3DXMATRIX* out);
// The same over the identity.
D3DXMATRIX MatrixFromPack(const ScenePack::Matrix& matrix);
