#pragma once
// The request and answer passed between the program and the HLSL helper process.
#include <string>

#include "d3dx/shader/ShaderInternal.h"

namespace platform::shader {

// Everything the compile depends on, as bytes (also the cache key).
std::string EncodeHlslRequest(std::string_view text, const std::string& name, const D3DXMACRO* defines,
                              const std::string& entry, const std::string& profile, DWORD flags);
// Runs the compile a request describes (in the helper); false for a malformed request.
bool RunHlslRequest(const std::string& request, std::string& answer);
bool DecodeHlslAnswer(const std::string& answer, CompileResult& result, bool& compiled);

// Compiles in the helper process (or takes the cached result); false with errors on failure.
bool CompileHlslIsolated(std::string_view text, const std::string& name, const D3DXMACRO* defines,
                         const std::string& entry, const std::string& profile, DWORD flags, CompileResult& result);
// True while an OwnShaderText lives on this thread.
bool IsOwnShaderText();
// D3DXCompileShader's rule: in this process for the program's own text or when an include
// handler is given (only this process has it), else in the helper.
bool CompileHlslByRule(std::string_view text, const std::string& name, const D3DXMACRO* defines, ID3DXInclude* include,
                       const std::string& entry, const std::string& profile, DWORD flags, CompileResult& result);

// The helper where this build tree put it (its own file, see there).
const char* BuiltHlslHelperPath();

}  // namespace platform::shader
