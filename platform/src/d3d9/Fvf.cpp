/*
 * Adds up the bytes of one vertex from its format code: the position type first, then the optional
 * parts, then up to eight texture coordinate sets.
 */
#include "d3d9/Fvf.h"

namespace platform::d3d9 {

UINT FvfVertexSize(DWORD fvf) {
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ: size = 12; break;
        case D3DFVF_XYZRHW: size = 16; break;
        case D3DFVF_XYZW: size = 16; break;
        case D3DFVF_XYZB1: size = 16; break;
        case D3DFVF_XYZB2: size = 20; break;
        case D3DFVF_XYZB3: size = 24; break;
        case D3DFVF_XYZB4: size = 28; break;
        case D3DFVF_XYZB5: size = 32; break;
        default: break;
    }
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (UINT i = 0; i < sets && i < 8; ++i) {
        // Two bits per set, from bit 16 up, give its float count. The code for two floats is 0, so
        // XYZ, a normal and one plain set give 12 + 12 + 8 = 32.
        switch ((fvf >> (16 + 2 * i)) & 3) {
            case D3DFVF_TEXTUREFORMAT1: size += 4; break;
            case D3DFVF_TEXTUREFORMAT2: size += 8; break;
            case D3DFVF_TEXTUREFORMAT3: size += 12; break;
            case D3DFVF_TEXTUREFORMAT4: size += 16; break;
        }
    }
    return size;
}

}  // namespace platform::d3d9
