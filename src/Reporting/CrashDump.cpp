// The unhandled-exception filter. Nothing is logged here: the log may be what is damaged. Only
// fixed buffers on the stack: the crashing thread may hold the allocator's lock.
#include <cstring>

#include "Reporting/ReportingServices.h"
#include "platform/DbgHelp.h"
#include "platform/Shell.h"

namespace {

const char kDumpFile[] = "minidump.dmp";
const char kDbgHelp[] = "DBGHELP.DLL";

// The writer beside the program first, then the one on the search path.
HMODULE LoadDbgHelp() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length && length < MAX_PATH) {
        if (char* slash = strrchr(path, '\\'); slash && size_t(slash + 1 - path) + sizeof kDbgHelp <= MAX_PATH) {
            memcpy(slash + 1, kDbgHelp, sizeof kDbgHelp);
            if (HMODULE beside = LoadLibraryA(path)) return beside;
        }
    }
    return LoadLibraryA(kDbgHelp);
}

bool WriteDump(EXCEPTION_POINTERS* exceptionPointers) {
    HMODULE dbgHelp = LoadDbgHelp();
    if (!dbgHelp) return false;
    const auto write = reinterpret_cast<MINIDUMPWRITEDUMP>(
        reinterpret_cast<void*>(GetProcAddress(dbgHelp, "MiniDumpWriteDump")));
    if (!write) return false;
    char path[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, path);
    if (!length || length + sizeof kDumpFile > MAX_PATH) strcpy(path, ".\\");
    strcat(path, kDumpFile);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), exceptionPointers, FALSE};
    const BOOL written =
        write(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &exception, nullptr, nullptr);
    CloseHandle(file);
    return written != FALSE;
}

}  // namespace

LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS* exceptionPointers) {
    const bool written = WriteDump(exceptionPointers);
    CallCrashHook();
    return written ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}
