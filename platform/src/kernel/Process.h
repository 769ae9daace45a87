#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "kernel/KernelObject.h"

namespace platform::kernel {

// A process we started (its exit is reaped and recorded) or one opened by id (polled).
class ProcessObject : public KernelObject {
public:
    ProcessObject(pid_t pid, uint64_t startTime, bool child) : m_pid(pid), m_startTime(startTime), m_child(child) {}
    bool Ready(DWORD) override;
    bool Acquire(DWORD tid, bool& abandoned) override {
        abandoned = false;
        return Ready(tid);
    }
    bool Polled() const override { return !m_child; }
    pid_t Pid() const { return m_pid; }
    uint64_t StartTime() const { return m_startTime; }
    bool Child() const { return m_child; }
    // With StateLock held.
    DWORD ExitCode();
    void SetExited(DWORD code);
    void SetTerminateCode(DWORD code) { m_terminateCode = code; m_hasTerminateCode = true; }
    bool TerminateCode(DWORD* code) const {
        *code = m_terminateCode;
        return m_hasTerminateCode;
    }

private:
    pid_t m_pid;
    uint64_t m_startTime;
    bool m_child;
    bool m_exited = false;
    DWORD m_exitCode = STILL_ACTIVE;
    bool m_hasTerminateCode = false;
    DWORD m_terminateCode = 0;
};

// Windows command-line rules: argument splitting (backslashes and quotes) and quoting.
std::vector<std::string> SplitArguments(std::string_view text);
std::string QuoteArgument(const std::string& argument);

// The running program's file as a POSIX path: the one GetModuleFileNameA names, which as a
// Windows path may not map back (a '\\' or '"' in a POSIX name).
std::string ProgramFile();

}  // namespace platform::kernel
