// Shader assembly: preprocessor and assembler on any text.
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/Win32.h"
#include "platform/d3dx9/Shader.h"

// Assembles the input as shader text and checks that code comes back exactly when the call
// succeeds, with the size its tokens imply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelagor::fuzz::UsePrivateFolders();
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(reinterpret_cast<const char*>(data), UINT(size), nullptr, nullptr, 0, &code,
                                          &errors);
    pelagor::fuzz::Require(SUCCEEDED(hr) == (code != nullptr), "result and code disagree");
    if (code) {
        const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        pelagor::fuzz::Require(D3DXGetShaderSize(tokens) == code->GetBufferSize(), "size of the assembled code");
        code->Release();
    }
    // Messages are released apart from the code, since a failed call can return them with no code
    // at all.
    if (errors) errors->Release();
    return 0;
}
