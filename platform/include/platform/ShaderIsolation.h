#pragma once
// HLSL text handed to D3DXCompileShader is compiled in a short-lived helper process
// ("pelagor-hlslc" beside the program), so a fault inside the compiler ends the helper and
// becomes a compile error instead of ending the program. Results, errors included, are cached in
// the data folder ("ShaderCache"), so each text costs one helper start per user.
namespace platform {

// While one lives on this thread, D3DXCompileShader compiles in this process: for text from the
// program's own resources, which is known to compile.
class OwnShaderText {
public:
    OwnShaderText();
    ~OwnShaderText();
    OwnShaderText(const OwnShaderText&) = delete;
    OwnShaderText& operator=(const OwnShaderText&) = delete;
};

}  // namespace platform
