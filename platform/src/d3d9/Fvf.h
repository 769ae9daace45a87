#pragma once
// Sizes of flexible vertex formats.
#include "platform/Direct3D9.h"

namespace platform::d3d9 {

// Bytes of one vertex of the format; 0 for a format without a position.
UINT FvfVertexSize(DWORD fvf);

}  // namespace platform::d3d9
