// The D3DX shader entry points.
#include <fstream>
#include <sstream>

#include "d3dx/shader/HlslIsolation.h"
#include "d3dx/shader/ShaderInternal.h"
#include "platform/Paths.h"
#include "platform/win32/Resources.h"

using namespace platform::shader;

namespace {

// Turns shader assembly or HLSL text from memory, a file or a module resource into D3DX buffers,
// and reads version, size and constant table back out of finished code. The assembling entry
// points check their arguments, fetch the text and meet in Assemble, while the HLSL one goes
// through CompileHlslByRule to pick the process. Both routes end in Finish, which hands out code
// just on success but passes on message text whatever the outcome. No state is kept between calls,
// and a buffer pointer the caller left null is skipped.
HRESULT Finish(bool ok, const std::vector<DWORD>& code, const std::string& errors, LPD3DXBUFFER* shader,
               LPD3DXBUFFER* errorMsgs) {
    if (shader) *shader = ok ? MakeBuffer(code.data(), code.size() * sizeof(DWORD)) : nullptr;
    if (errorMsgs) *errorMsgs = errors.empty() ? nullptr : MakeTextBuffer(errors);
    return ok ? D3D_OK : D3DXERR_INVALIDDATA;
}

HRESULT Assemble(std::string_view text, const std::string& name, const std::string& folder, const D3DXMACRO* defines,
                 LPD3DXINCLUDE include, DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs) {
    AssemblyResult result;
    // The reader gets both the handler and the folder: text from a file brings its own folder,
    // text from memory or a resource an empty one.
    const bool ok = AssembleText(text, name, defines, IncludeReader(include, folder), flags, result);
    return Finish(ok, result.tokens, result.errors, shader, errorMsgs);
}

// Folder part of a Windows or POSIX path ("" when there is none).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    // "fx\glow.psh" gives "glow.psh"; a name without a slash comes back whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace platform::shader {

bool CompileHlslByRule(std::string_view text, const std::string& name, const D3DXMACRO* defines, ID3DXInclude* include,
                       const std::string& entry, const std::string& profile, DWORD flags, CompileResult& result) {
    // The program's own text may arrive without a handler, so the reader can be built on a null
    // include here.
    if (include || IsOwnShaderText())
        return CompileHlsl(text, name, defines, IncludeReader(include, ""), entry, profile, flags, result);
    // The helper call has no parameter for a handler; include is null on this path, so nothing is
    // dropped.
    return CompileHlslIsolated(text, name, defines, entry, profile, flags, result);
}

}  // namespace platform::shader

HRESULT WINAPI D3DXAssembleShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                                  DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs) {
    // Outputs are cleared before the argument check, so a caller that ignores the result code
    // finds null and not an old pointer.
    if (shader) *shader = nullptr;
    if (errorMsgs) *errorMsgs = nullptr;
    if (!srcData || !shader) return D3DERR_INVALIDCALL;
    // Memory text has no folder: #include goes only through the handler.
    return Assemble(std::string_view(srcData, srcDataLen), "memory", "", defines, include, flags, shader, errorMsgs);
}

HRESULT WINAPI D3DXAssembleShaderFromFileA(LPCSTR srcFile, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                                           DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs) {
    if (shader) *shader = nullptr;
    if (errorMsgs) *errorMsgs = nullptr;
    if (!srcFile || !shader) return D3DERR_INVALIDCALL;
    // Binary mode keeps the bytes as stored. The mapped path serves just to open the file;
    // messages and the include folder use the path as the caller gave it.
    std::ifstream in(platform::MapPath(srcFile), std::ios::binary);
    // An unreadable file fails without message text: errorMsgs stays null.
    if (!in) return D3DXERR_INVALIDDATA;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string path = srcFile;
    return Assemble(text.str(), path, FolderOf(path), defines, include, flags, shader, errorMsgs);
}

HRESULT WINAPI D3DXAssembleShaderFromResourceA(HMODULE srcModule, LPCSTR srcResource, const D3DXMACRO* defines,
                                               LPD3DXINCLUDE include, DWORD flags, LPD3DXBUFFER* shader,
                                               LPD3DXBUFFER* errorMsgs) {
    if (shader) *shader = nullptr;
    if (errorMsgs) *errorMsgs = nullptr;
    if (!srcResource || !shader) return D3DERR_INVALIDCALL;
    // Shader text is stored as RCDATA.
    HRSRC resource = FindResourceA(srcModule, srcResource, RT_RCDATA);
    if (!resource) return D3DXERR_INVALIDDATA;
    const char* data = static_cast<const char*>(LockResource(LoadResource(srcModule, resource)));
    // The length comes from the resource entry because the data carries no terminator.
    const DWORD size = SizeofResource(srcModule, resource);
    if (!data) return D3DXERR_INVALIDDATA;
    // An integer id has no text to show, so MAKEINTRESOURCE(101) appears as "#101" in messages.
    const std::string name = IS_INTRESOURCE(srcResource)
                                 ? std::string("#").append(std::to_string(reinterpret_cast<ULONG_PTR>(srcResource)))
                                 : FileNameOf(srcResource);
    return Assemble(std::string_view(data, size), name, "", defines, include, flags, shader, errorMsgs);
}

HRESULT WINAPI D3DXCompileShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                                 LPCSTR functionName, LPCSTR profile, DWORD flags, LPD3DXBUFFER* shader,
                                 LPD3DXBUFFER* errorMsgs, LPD3DXCONSTANTTABLE* constantTable) {
    if (shader) *shader = nullptr;
    if (errorMsgs) *errorMsgs = nullptr;
    if (constantTable) *constantTable = nullptr;
    // Unlike the assembling calls, a null shader is accepted here: the caller may want just the
    // messages or the constant table.
    if (!srcData || !profile) return D3DERR_INVALIDCALL;
    CompileResult result;
    const std::string_view text(srcData, srcDataLen);
    const std::string entry = functionName ? functionName : "main";
    const bool ok = CompileHlslByRule(text, "memory", defines, include, entry, profile, flags, result);
    std::vector<DWORD> code;
    if (ok) code = WriteHlslBlob(result.blob);
    // The table is built from the parsed blob together with the same words the caller receives. On
    // failure it stays null from the clearing above.
    if (ok && constantTable) *constantTable = MakeConstantTable(result.blob, code);
    return Finish(ok, code, result.errors, shader, errorMsgs);
}

HRESULT WINAPI D3DXGetShaderConstantTable(const DWORD* function, LPD3DXCONSTANTTABLE* constantTable) {
    if (!function || !constantTable) return D3DERR_INVALIDCALL;
    *constantTable = nullptr;
    const size_t dwords = HlslBlobDwords(function);
    HlslBlob blob;
    // A size of zero means the words are not an HLSL blob, so plain assembled tokens end here too.
    if (!dwords || !ReadHlslBlob(function, dwords * sizeof(DWORD), blob)) return D3DXERR_INVALIDDATA;
    *constantTable = MakeConstantTable(blob, std::vector<DWORD>(function, function + dwords));
    return D3D_OK;
}

DWORD WINAPI D3DXGetShaderVersion(const DWORD* function) {
    if (!function) return 0;
    // In a blob the version is the second word; in plain tokens it is the first. Words that are
    // neither give 0.
    if (HlslBlobDwords(function)) return function[1];
    return IsVertexVersion(function[0]) || IsPixelVersion(function[0]) ? function[0] : 0;
}

// A blob knows its own size; plain tokens are walked. Limiting the walk to SIZE_MAX /
// sizeof(DWORD) words keeps the multiplication back to bytes from overflowing.
UINT WINAPI D3DXGetShaderSize(const DWORD* function) {
    if (!function) return 0;
    if (const size_t dwords = HlslBlobDwords(function)) return static_cast<UINT>(dwords * sizeof(DWORD));
    // The caller vouches for the memory up to the end token.
    return static_cast<UINT>(MeasureTokens(function, SIZE_MAX / sizeof(DWORD)) * sizeof(DWORD));
}
