#pragma once
// The local matrix of a swimmer that needs one every step, heading along a direction (its own +y
// back along the motion, its z as near world up as the heading allows): a vertical heading keeps
// the right axis of the last matrix (at first the x axis), a vanished or non-finite one the whole
// last heading, so the matrix is never stale and never NaN.
#include "platform/D3DX9.h"

class HeadingFrame {
public:
    void Matrix(const D3DXVECTOR3& direction, float scale, const D3DXVECTOR3& position, D3DXMATRIX* out);

private:
    D3DXVECTOR3 m_heading{0, -1, 0};
    D3DXVECTOR3 m_right{1, 0, 0};
};
