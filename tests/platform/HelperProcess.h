#pragma once
// Starting the helper program (tests/procs) as a second process, and pumping messages.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Win32.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {

// Generous: a loaded two-core machine with sanitizers may take seconds to start a process.
constexpr DWORD kPatience = 60000;

class TwoProcessTest : public PelagorTest {
protected:
    void TearDown() override {
        for (auto& pi : m_started) {
            if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, kPatience);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        m_started.clear();
        PelagorTest::TearDown();
    }

    static std::string HelperPath() { return platform::ToWindowsPath(TestHelperProgram()); }

    // Starts the helper with the given arguments (a Windows command-line tail).
    PROCESS_INFORMATION Start(const std::string& arguments) {
        std::string line = "\"" + HelperPath() + "\" " + arguments;
        return StartLine(line);
    }

    PROCESS_INFORMATION StartLine(std::string line) {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = 1;
        PROCESS_INFORMATION pi = {};
        EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            << line << " error " << GetLastError();
        if (pi.hProcess) m_started.push_back(pi);
        return pi;
    }

    // Waits for the process to end and returns its exit code (STILL_ACTIVE when it did not).
    static DWORD ExitCodeOf(const PROCESS_INFORMATION& pi) {
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, kPatience), DWORD(WAIT_OBJECT_0));
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
        return code;
    }

    // A named auto-reset event the helper sets when it is ready.
    HANDLE ReadyEvent(const std::string& name) { return CreateEventA(nullptr, FALSE, FALSE, name.c_str()); }

    static void WaitReady(HANDLE ready, const PROCESS_INFORMATION& pi) {
        const HANDLE both[] = {ready, pi.hProcess};
        ASSERT_EQ(WaitForMultipleObjects(2, both, FALSE, kPatience), DWORD(WAIT_OBJECT_0))
            << "the helper ended or did not get ready";
    }

private:
    std::vector<PROCESS_INFORMATION> m_started;
};

// Dispatches this thread's messages until done() holds; false when the time ran out.
inline bool PumpUntil(const std::function<bool()>& done, DWORD ms = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);  // wakes GetMessageA now and then
    bool ok = done();
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
        DispatchMessageA(&msg);
        ok = done();
    }
    KillTimer(nullptr, timer);
    return ok;
}

inline std::string HwndText(HWND h) { return std::to_string(uintptr_t(h)); }

}  // namespace pelagor::test
