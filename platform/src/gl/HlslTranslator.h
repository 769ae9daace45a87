#pragma once
// Compiled HLSL blobs (SPIR-V and the constant registers) as GLSL through SPIRV-Cross. The result
// meets our other programs through the same varying names (vD*, vT*, vFogS), so an HLSL stage
// links with an assembled or fixed-function one.
#include <string>
#include <vector>

#include "gl/ShaderTranslator.h"

namespace platform::gl {

// Where one constant's registers land in the shader's flattened constant array ("hvc"/"hpc").
struct HlslConstantSlot {
    DWORD registerSet = 0;  // D3DXREGISTER_SET
    DWORD parameterType = 0;
    DWORD registerIndex = 0, registerCount = 0;
    DWORD width = 4;        // floats per register
    DWORD firstFloat = 0;   // float index of the first register in the array
};

struct HlslTranslation {
    std::string source;
    std::string error;  // empty when translated
    std::vector<HlslConstantSlot> slots;
    unsigned constantVectors = 0;  // size of the flattened array in vec4s
};

// True when tokens hold a compiled HLSL blob rather than assembled shader tokens.
bool IsHlslBlob(const std::vector<DWORD>& tokens);
HlslTranslation TranslateHlsl(const std::vector<DWORD>& tokens, bool vertex, const PixelTail& tail);

}  // namespace platform::gl
