// HLSL: any text through D3DXCompileShader, which hands it to the helper process; a fault inside
// the compiler must come back as a compile error, never end this process.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/Testing.h"
#include "platform/Win32.h"
#include "platform/d3dx9/Shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelagor::fuzz::UsePrivateFolders();
    // Every input is new: caching them would only fill the disk.
    platform::testing::UseShaderCache(false);
    if (size == 0) return 0;
    static const char* const kProfiles[] = {"vs_1_1", "vs_2_0", "vs_3_0", "ps_2_0", "ps_3_0", "ps_1_4"};
    const char* profile = kProfiles[data[0] % (sizeof kProfiles / sizeof *kProfiles)];
    const std::string text = pelagor::fuzz::Text(data + 1, size - 1);
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    LPD3DXCONSTANTTABLE table = nullptr;
    const HRESULT hr = D3DXCompileShader(text.c_str(), UINT(text.size()), nullptr, nullptr, "main", profile, 0, &code,
                                         &errors, &table);
    pelagor::fuzz::Require(SUCCEEDED(hr) == (code != nullptr), "result and code disagree");
    pelagor::fuzz::Require(SUCCEEDED(hr) || errors != nullptr, "a failed compile without a message");
    if (table) table->Release();
    if (code) code->Release();
    if (errors) errors->Release();
    return 0;
}
