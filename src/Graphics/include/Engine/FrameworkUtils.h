#pragma once
// Small helpers of the renderer's framework around the device.
#include "platform/Direct3D9.h"

// Where the normal, the diffuse colour and the texture coordinates of a fixed-function vertex lie.
// The position is always taken as three floats at offset 0, whatever the format's position bits.
struct FVFLayout {
    bool hasNormal;
    BYTE normalOffset;  // always 12
    bool hasDiffuse;    // only reported for formats with texture coordinates
    BYTE diffuseOffset;
    BYTE texCoordSets;
    BYTE texCoordOffset;
};

void GetFVFLayout(FVFLayout* layout, DWORD fvf);
