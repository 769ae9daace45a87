#pragma once
// Shader text to tokens through our assembler; empty when it refuses the text.
#include <cstring>
#include <vector>

#include "platform/D3DX9.h"

inline std::vector<DWORD> Assemble(const char* text) {
    ID3DXBuffer* code = nullptr;
    std::vector<DWORD> out;
    if (SUCCEEDED(D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr))) {
        out.resize(code->GetBufferSize() / 4);
        std::memcpy(out.data(), code->GetBufferPointer(), out.size() * 4);
        code->Release();
    }
    return out;
}
