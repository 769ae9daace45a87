#pragma once
// A private X server (Xvfb) for tests and benchmarks that show windows: started on a display
// number of its own choosing, pointed at by $DISPLAY while it lives, stopped with the object. The
// user's display is never touched. Windows show there; dialogs and message boxes stay headless
// ($PELAGOR_HEADLESS=dialogs) unless `showDialogs` asks for them. Without Xvfb installed there is
// none (a test skips, saying why); an installed Xvfb that does not come up fails the running test
// (ReportHelperFailure), and the server never outlives the test process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "platform/testing/Desktop.h"

namespace pelagor::test {

class PrivateDisplay {
public:
    // `screen` as Xvfb takes it: WIDTHxHEIGHTxDEPTH.
    explicit PrivateDisplay(const std::string& screen = "1920x1080x24", bool showDialogs = false) {
        const std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) {
            m_why = "Xvfb is not installed (scripts/setup installs it): no private display for window tests";
            return;
        }
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            m_why = std::string("no pipe for Xvfb's display number: ") + std::strerror(errno);
            HelperFailed(m_why);
            return;
        }
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            EndWithParent(parent);
            dup2(fds[1], 3);  // the one descriptor the server may write its display number to
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                  "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The number and a line break; the pipe ends early if the server does.
        std::string number;
        bool ended = false;
        const auto until = std::chrono::steady_clock::now() + kHelperStartLimit;
        while (m_pid > 0 && !ended) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fds[0], POLLIN, 0};
            const int ready = poll(&p, 1, int(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready != 1) break;
            char c = 0;
            const ssize_t n = read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1) ended = true;
            else if (c == '\n') break;
            else number += c;
        }
        close(fds[0]);
        if (number.empty() || ended) {
            m_why = ended ? "Xvfb ended before it named its display"
                          : "Xvfb did not name its display within " + std::to_string(kHelperStartLimit.count()) + " s";
            HelperFailed(m_why);
            Stop();
            return;
        }
        m_name = ":" + number;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "PELAGOR_HEADLESS"})
            if (const char* v = std::getenv(name)) m_saved.emplace_back(name, std::string(v));
            else m_saved.emplace_back(name, std::nullopt);
        setenv("DISPLAY", m_name.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (showDialogs)
            unsetenv("PELAGOR_HEADLESS");
        else
            setenv("PELAGOR_HEADLESS", "dialogs", 1);
        platform::testing::ResetDesktop();
    }
    ~PrivateDisplay() {
        if (!m_name.empty()) platform::testing::ResetDesktop();
        for (const auto& [name, value] : m_saved)
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        Stop();
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool Running() const { return !m_name.empty(); }
    // Why there is none (for the skip message).
    const std::string& Why() const { return m_why; }
    const std::string& Name() const { return m_name; }
    // The server ends as at a log-out, while the environment and the platform's desktop still
    // name it (they are put back with the object).
    void EndServer() { Stop(); }

private:
    void Stop() { EndChild(m_pid); }

    pid_t m_pid = -1;
    std::string m_name, m_why;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace pelagor::test
