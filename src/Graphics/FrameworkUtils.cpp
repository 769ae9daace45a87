/*
 * Works out from the FVF bits where a vertex's normal, diffuse colour and texture coordinates lie,
 * taking the position as 12 bytes.
 */
#include "Engine/FrameworkUtils.h"

void GetFVFLayout(FVFLayout* layout, DWORD fvf) {
    layout->normalOffset = 12;
    layout->diffuseOffset = 12;
    layout->texCoordOffset = 12;
    layout->hasDiffuse = false;
    layout->hasNormal = (fvf & D3DFVF_NORMAL) != 0;
    if (layout->hasNormal) {
        layout->diffuseOffset = 24;
        layout->texCoordOffset = 24;
    }
    layout->texCoordSets = BYTE((fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF);
    // Without texture coordinates no colour is reported, whatever the colour bits say.
    if (layout->texCoordSets == 0) return;
    if (fvf & D3DFVF_DIFFUSE) {
        layout->hasDiffuse = true;
        // With a normal and a diffuse colour, the coordinates start at 24 + 4 = 28.
        layout->texCoordOffset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) layout->texCoordOffset += 4;
}
