#pragma once
// The test renderer run as the screen saver by tests of the desktop: a copy of its own in the
// test's folder (so that no other test's renderer counts as a stale one), drawing through OpenGL
// as the program does, and ended by a signal as a user's session ends it.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/GlBackend.h"
#include "common/SuiteFolders.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Win32.h"

namespace pelagor::test {

// `switches`: "/w" for the wallpaper.
inline PROCESS_INFORMATION StartScreensaverCopy(const TempDir& folder, const std::string& switches = "") {
    GlBackendForTest gl;  // a Wayland window shows once it has a frame
    const std::string renderer = folder.Path() + "/Test 3D Screensaver.exe";
    std::filesystem::copy_file(TestRendererProgram(), renderer);
    std::string commandLine = "\"" + platform::ToWindowsPath(renderer) + "\"";
    if (!switches.empty()) commandLine += " " + switches;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        CloseHandle(process.hThread);
    return process;
}

// Sends `signal` and waits up to a minute (a sanitized renderer on a loaded machine) for the
// process to end; prints how long it took. Its exit code, or STILL_ACTIVE when it did not end
// (it is ended then). The handle is closed.
inline DWORD ExitCodeAfterSignal(PROCESS_INFORMATION& process, int signal) {
    const auto asked = std::chrono::steady_clock::now();
    DWORD code = STILL_ACTIVE;
    if (kill(pid_t(process.dwProcessId), signal) == 0 && WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    std::printf("the screen saver ended %lld ms after signal %d\n", static_cast<long long>(took), signal);
    if (code == STILL_ACTIVE) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    process.hProcess = nullptr;
    return code;
}

}  // namespace pelagor::test
