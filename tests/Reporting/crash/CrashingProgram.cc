// A program that crashes as asked, with the renderer's filter installed:
//   pelagor_crashing_program <null|abort|throw|overflow|divide|in-allocator|holding-folders>
//                            [hook marker file]
// With a marker file, the crash hook writes "hook" into it and ends the process with 1.
// "in-allocator" faults inside malloc with the allocator's lock held; "holding-folders" faults
// while the platform's lock of the folder locations is held.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "LockedAllocator.h"
#include "Reporting/ReportingServices.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace {

const char* g_marker = nullptr;

void LeaveMarker() {
    const int fd = open(g_marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = write(fd, "hook", 4);
        close(fd);
    }
    // Not _exit: the sanitizers' leak check there allocates, and the crash may hold the allocator.
    syscall(SYS_exit_group, 1);
}

}  // namespace

// Named, and kept out of line, so that a debugger's backtrace shows them; the undefined-behaviour
// checks would end the program before the fault it is here for.
extern "C" __attribute__((noinline, no_sanitize_undefined)) void CrashThroughNullPointer(volatile int* target) {
    *target = 42;
}

extern "C" __attribute__((noinline)) int RecurseWithoutEnd(int depth) {
    volatile char frame[512];
    frame[depth % 512] = char(depth);
    if (depth < 0) return 0;
    return RecurseWithoutEnd(depth + 1) + frame[0];
}

extern "C" __attribute__((noinline, no_sanitize_undefined)) int DivideByZero(int divisor) {
    volatile int by = divisor;
    return 100 / by;
}

void FaultWithTheFoldersHeld() { CrashThroughNullPointer(nullptr); }

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (argc > 2) g_marker = argv[2];
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    PrepareCrashDump();
    SetUnhandledExceptionFilter(WriteCrashDump);
    if (g_marker) CrashHook = LeaveMarker;
    const char* mode = argv[1];
    if (!strcmp(mode, "null")) CrashThroughNullPointer(nullptr);
    if (!strcmp(mode, "abort")) abort();
    if (!strcmp(mode, "throw")) throw std::runtime_error("nobody catches this");
    if (!strcmp(mode, "overflow")) return RecurseWithoutEnd(0);
    if (!strcmp(mode, "divide")) return DivideByZero(0);
    if (!strcmp(mode, "in-allocator")) FaultInsideTheAllocator(CrashThroughNullPointer);
    if (!strcmp(mode, "holding-folders")) platform::testing::WhileHoldingFolderLock(FaultWithTheFoldersHeld);
    return 3;
}
