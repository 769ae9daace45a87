// The unhandled-exception filter. Nothing is logged here: the log may be what is damaged. The
// crashing thread may hold the allocator's lock or one of the platform's, so everything that
// allocates or locks (the program's path, the writer's lookup, the dump's path) is done by
// PrepareCrashDump before any crash; the filter itself makes single system calls on static state.
#include <atomic>
#include <cstring>

#include "Reporting/ReportingServices.h"
#include "platform/DbgHelp.h"
#include "platform/Shell.h"

namespace {

const char kDumpFile[] = "minidump.dmp";
const char kDbgHelp[] = "DBGHELP.DLL";

std::atomic<MINIDUMPWRITEDUMP> g_writer{nullptr};
std::atomic<bool> g_fileReady{false};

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

MINIDUMPWRITEDUMP FindWriter() {
    HMODULE dbgHelp = LoadDbgHelp();
    if (!dbgHelp) return nullptr;
    return reinterpret_cast<MINIDUMPWRITEDUMP>(
        reinterpret_cast<void*>(GetProcAddress(dbgHelp, "MiniDumpWriteDump")));
}

bool WriteDump(EXCEPTION_POINTERS* exceptionPointers) {
    const MINIDUMPWRITEDUMP write = g_writer.load();
    if (!write || !g_fileReady.load()) return false;
    HANDLE file = CreatePreparedDumpFile();
    if (file == INVALID_HANDLE_VALUE) return false;
    MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), exceptionPointers, FALSE};
    const BOOL written =
        write(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &exception, nullptr, nullptr);
    CloseHandle(file);
    return written != FALSE;
}

}  // namespace

void PrepareCrashDump() {
    g_writer = FindWriter();
    char path[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, path);
    if (!length || length + sizeof kDumpFile > MAX_PATH) strcpy(path, ".\\");
    strcat(path, kDumpFile);
    g_fileReady = PrepareDumpFile(path) != FALSE;
}

LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS* exceptionPointers) {
    const bool written = WriteDump(exceptionPointers);
    CallCrashHookFromFilter();
    return written ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}
