#pragma once
// D3DX vertex-format helpers.
#include "platform/Direct3D9.h"

// Bytes of one vertex of a flexible vertex format.
UINT WINAPI D3DXGetFVFVertexSize(DWORD fvf);
