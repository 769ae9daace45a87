// Libraries by name. Only the system libraries whose exports this layer provides load: DirectDraw
// ("ddraw.dll"), the COM security call ("ole32.dll"), the version query ("ntdll.dll") and the
// minidump writer ("dbghelp.dll"). Every other name fails with
// ERROR_MOD_NOT_FOUND, so the engine's own fallback runs.
#include <strings.h>

#include <cstring>

#include "platform/DbgHelp.h"
#include "platform/DirectDraw.h"
#include "platform/Shell.h"
#include "platform/Wmi.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Library.h"

namespace {

struct Export {
    const char* name;
    FARPROC proc;
};

struct Module {
    const char* name;
    const Export* exports;
    size_t count;
};

template <class F>
FARPROC Proc(F f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(f));
}

const Export kDirectDraw[] = {{"DirectDrawCreateEx", Proc(&DirectDrawCreateEx)},
                              {"DirectDrawEnumerateExA", Proc(&DirectDrawEnumerateExA)}};
const Export kOle32[] = {{"CoSetProxyBlanket", Proc(&CoSetProxyBlanket)}};
const Export kNtdll[] = {{"RtlGetVersion", Proc(&RtlGetVersion)}};
const Export kDbgHelp[] = {{"MiniDumpWriteDump", Proc(&MiniDumpWriteDump)}};
const Module kModules[] = {{"ddraw.dll", kDirectDraw, 2},
                           {"ole32.dll", kOle32, 1},
                           {"ntdll.dll", kNtdll, 1},
                           {"dbghelp.dll", kDbgHelp, 1}};

// The module handle is the table entry itself.
const Module* Find(LPCSTR fileName) {
    if (!fileName) return nullptr;
    // A path or a missing ".dll" names the same library.
    const char* base = fileName;
    for (const char* p = fileName; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    for (const Module& m : kModules) {
        const size_t stem = std::strlen(m.name) - 4;
        if (strcasecmp(base, m.name) == 0 || (std::strlen(base) == stem && strncasecmp(base, m.name, stem) == 0))
            return &m;
    }
    return nullptr;
}

const Module* FromHandle(HMODULE module) {
    for (const Module& m : kModules)
        if (reinterpret_cast<HMODULE>(const_cast<Module*>(&m)) == module) return &m;
    return nullptr;
}

}  // namespace

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    if (const Module* m = Find(fileName)) return reinterpret_cast<HMODULE>(const_cast<Module*>(m));
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE WINAPI LoadLibraryExA(LPCSTR fileName, HANDLE, DWORD) { return LoadLibraryA(fileName); }

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    const Module* m = FromHandle(module);
    // An ordinal (a value below 64 Ki) names nothing here.
    if (m && procName && reinterpret_cast<uintptr_t>(procName) > 0xFFFF)
        for (size_t i = 0; i < m->count; ++i)
            if (std::strcmp(m->exports[i].name, procName) == 0) return m->exports[i].proc;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    if (FromHandle(module)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return module ? TRUE : FALSE;
}
