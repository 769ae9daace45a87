// A program that crashes as asked, with the renderer's filter installed:
//   pelagor_crashing_program <null|abort|throw|overflow|divide> [hook marker file]
// With a marker file, the crash hook writes "hook" into it and ends the process with 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Reporting/ReportingServices.h"
#include "platform/Win32.h"

namespace {

const char* g_marker = nullptr;

void LeaveMarker() {
    const int fd = open(g_marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = write(fd, "hook", 4);
        close(fd);
    }
    _exit(1);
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

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (argc > 2) g_marker = argv[2];
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(WriteCrashDump);
    if (g_marker) CrashHook = LeaveMarker;
    const char* mode = argv[1];
    if (!strcmp(mode, "null")) CrashThroughNullPointer(nullptr);
    if (!strcmp(mode, "abort")) abort();
    if (!strcmp(mode, "throw")) throw std::runtime_error("nobody catches this");
    if (!strcmp(mode, "overflow")) return RecurseWithoutEnd(0);
    if (!strcmp(mode, "divide")) return DivideByZero(0);
    return 3;
}
