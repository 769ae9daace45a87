#pragma once
// The local matrix of a swimmer heading along a direction: its own +y points back along the
// motion and its z stays as near world up as the heading allows.
#include "platform/D3DX9.h"

// False, leaving *out alone, when the direction is vertical or vanished: no plane to turn in.
bool HeadingMatrix(const D3DXVECTOR3& direction, float scale, const D3DXVECTOR3& position, D3DXMATRIX* out);
