/*
 * Forwards the vertex size query to the Direct3D 9 helper.
 */
#include "platform/d3dx9/Mesh.h"

#include "d3d9/Fvf.h"

UINT WINAPI D3DXGetFVFVertexSize(DWORD fvf) { return platform::d3d9::FvfVertexSize(fvf); }
