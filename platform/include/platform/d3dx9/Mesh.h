#pragma once
// D3DX vertex-format helpers.
#include "platform/Direct3D9.h"

// Bytes of one vertex of a flexible vertex format.
UINT WINAPI D3DXGetFVFVertexSize(DWORD fvf);

// Reorders faces for the post-transform vertex cache. faceRemap receives `faces` entries, new to
// old: new face i is old face faceRemap[i]. Every index must be below `vertices`, else
// D3DERR_INVALIDCALL.
HRESULT WINAPI D3DXOptimizeFaces(LPCVOID indices, UINT faces, UINT vertices, BOOL indices32, DWORD* faceRemap);
// Orders vertices by first use in the index list, unused ones last in their old order.
// vertexRemap receives `vertices` entries, old to new: vertex i moves to position vertexRemap[i],
// and an index k becomes vertexRemap[k]. Both remaps are permutations.
HRESULT WINAPI D3DXOptimizeVertices(LPCVOID indices, UINT faces, UINT vertices, BOOL indices32, DWORD* vertexRemap);
