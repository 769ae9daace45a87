#pragma once
// Helpers for the programs tests start beside themselves (display servers, window managers, the
// windows of other clients).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelagor::test {

// Where `program` is on $PATH, or "" when it is not installed.
inline std::string FindProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// How long a display server or window manager that is installed may take to come up: generous,
// since a loaded machine is slow, never a reason to skip (only a missing program is).
inline constexpr std::chrono::seconds kHelperStartLimit{120};

// Where a helper program that is installed did not come up: the test main sets it to fail the
// running test (a benchmark leaves it unset and says why it did not run).
inline void (*ReportHelperFailure)(const std::string& why) = nullptr;

inline void HelperFailed(const std::string& why) {
    if (ReportHelperFailure) ReportHelperFailure(why);
}

// Called in a forked child before exec (after any change of user, which clears it): the child is
// ended with the test process however that ends (a crash, an abort, the timeout's kill), so no
// server outlives a failed run.
inline void EndWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(126);
}

// The environment of a program a forked child runs, made before the fork: between fork and exec
// the child of a process with other threads may make only system calls (no setenv, no malloc).
// This process's environment with the names given set to their values, or removed (nullopt).
class ChildEnvironment {
public:
    explicit ChildEnvironment(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
        for (char** e = environ; *e; ++e) {
            const bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
                return std::strncmp(*e, change.first.c_str(), change.first.size()) == 0 &&
                       (*e)[change.first.size()] == '=';
            });
            if (!changed) m_entries.push_back(*e);
        }
        for (const auto& [name, value] : changes)
            if (value) m_entries.push_back(name + "=" + *value);
        for (std::string& entry : m_entries) m_pointers.push_back(entry.data());
        m_pointers.push_back(nullptr);
    }
    char** Get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

// Ends a child the test started and waits for it; pid becomes -1.
// A server that ignores the signal (sway busy with a client that went away) is killed after a
// while, so a test never waits for good.
inline void EndChild(pid_t& pid, int signal = SIGTERM) {
    if (pid <= 0) return;
    kill(pid, signal);
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(20000);
    }
    pid = -1;
}

}  // namespace pelagor::test
