#pragma once
// Shared pieces of the D3DX shader toolchain.
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3dx9/Shader.h"
#include "platform/d3dx9/ShaderTokens.h"

namespace platform::shader {

LPD3DXBUFFER MakeBuffer(const void* data, size_t bytes);
// Text with its terminating NUL, as D3DX hands out messages.
LPD3DXBUFFER MakeTextBuffer(const std::string& text);
LPD3DXCONSTANTTABLE MakeConstantTable(const HlslBlob& blob, std::vector<DWORD> code);

// Reads #include files: through the caller's handler, else from the including file's folder
// (empty folder: includes are refused).
class IncludeReader {
public:
    IncludeReader(ID3DXInclude* include, std::string folder) : m_pInclude(include), m_folder(std::move(folder)) {}
    bool Read(const std::string& name, bool system, std::string& text) const;

private:
    ID3DXInclude* m_pInclude;
    std::string m_folder;
};

// One line of assembly after preprocessing, with where it came from.
struct SourceLine {
    std::string text;  // comments blanked out, so columns still match the source
    std::string file;
    int number = 0;
};

struct SourceError {
    std::string file;
    int line = 0;
    int column = 0;
    int code = 0;
    std::string message;
};
std::string FormatError(const SourceError& e);

// Comments, #define/#undef/#ifdef/#ifndef/#else/#endif/#include and macro expansion.
bool PreprocessAssembly(std::string_view text, const std::string& name, const D3DXMACRO* defines,
                        const IncludeReader& includes, std::vector<SourceLine>& lines,
                        std::vector<SourceError>& errors);

struct AssemblyResult {
    std::vector<DWORD> tokens;
    std::string errors;  // one "name(line,column): error X####: message\n" per error
};

// false with errors filled when the text does not assemble.
bool AssembleText(std::string_view text, const std::string& name, const D3DXMACRO* defines,
                  const IncludeReader& includes, DWORD flags, AssemblyResult& result);

struct CompileResult {
    HlslBlob blob;
    std::string errors;
};

bool CompileHlsl(std::string_view text, const std::string& name, const D3DXMACRO* defines,
                 const IncludeReader& includes, const std::string& entry, const std::string& profile,
                 DWORD flags, CompileResult& result);

}  // namespace platform::shader
