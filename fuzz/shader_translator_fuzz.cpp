// Shader tokens from a file or an effect reach the GLSL translator: any stream must give GLSL or a
// reason, never a crash.
#include <cstdint>
#include <cstring>
#include <vector>

#include "gl/ShaderTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<DWORD> tokens(size / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
    platform::gl::TranslateVertexShader(tokens);
    platform::gl::PixelTail tail;
    platform::gl::TranslatePixelShader(tokens, tail);
    return 0;
}
