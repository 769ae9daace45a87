#pragma once
// Device states and the vertex of textured screen-space text, shared by the text batches and
// the descriptor font.
#include "platform/Direct3D9.h"

class CStateManager;

struct TextVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};
static_assert(sizeof(TextVertex) == 28);

constexpr DWORD kTextFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x144

// Texture times diffuse in colour and alpha on stage 0, blending on, inside the caller's scope.
void SetTextDrawStates(CStateManager* cache, bool linearFiltering);
