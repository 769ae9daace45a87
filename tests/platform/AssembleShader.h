#pragma once
// Shader text to tokens through our assembler, and a float render state's bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/D3DX9.h"

// Empty when the assembler refuses the text; with `report`, its errors fail the test.
inline std::vector<DWORD> Assemble(const std::string& text, bool report = false) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    std::vector<DWORD> out;
    if (SUCCEEDED(D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, &errors))) {
        out.resize(code->GetBufferSize() / 4);
        std::memcpy(out.data(), code->GetBufferPointer(), out.size() * 4);
    } else if (report) {
        ADD_FAILURE() << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "the assembler refused the text");
    }
    if (code) code->Release();
    if (errors) errors->Release();
    return out;
}

// A program the test means to draw with: the assembler's refusal is a failure.
inline std::vector<DWORD> AssembleOrFail(const std::string& text) { return Assemble(text, true); }

inline DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}
