#pragma once
// Our assembled shader tokens (vs_1_1 .. vs_3_0, ps_1_1 .. ps_3_0) as GLSL. Vertex and pixel
// programs meet through fixed varying names (colours, texture coordinates, fog), so any pair links.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/Types.h"

namespace platform::gl {

struct TranslatedShader {
    std::string source;
    std::string error;  // empty when translated
};

// Post-pixel work the pixel program does itself: fog and alpha test (0: off).
struct PixelTail {
    bool fog = false;
    uint8_t alphaFunc = 0;
    uint8_t textureTypes[16] = {};  // 1 2-D, 2 cube, 3 volume: what ps_1_x samplers read
    uint8_t tableFog = 0;           // D3DFOG_* from the pixel's depth, in place of the vertex's factor
    bool eyeFog = false;            // that depth is the eye distance (w), else device z
    bool floatTarget = false;       // the colour target is floating point: the fog takes it unclamped
    bool pointSprite = false;       // texture coordinates span each point
    // No channel is written (a depth pass): the colour is left constant, so that the compiler drops
    // what only the colour needed, down to the vertex outputs that fed it; alpha for the alpha
    // test, discards and depth stay.
    bool colourUnwritten = false;
};

// What a pixel program below ps_3_0 gets after its varyings are declared (table fog's uniform,
// point sprite coordinates), and the fog it applies to `result`.
std::string PixelTailDeclarations(const PixelTail& tail);
std::string PixelTailFog(const PixelTail& tail);

TranslatedShader TranslateVertexShader(const std::vector<DWORD>& tokens);
TranslatedShader TranslatePixelShader(const std::vector<DWORD>& tokens, const PixelTail& tail);

}  // namespace platform::gl
