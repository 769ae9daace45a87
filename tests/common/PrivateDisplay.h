#pragma once
// A private X server (Xvfb) for tests and benchmarks that show windows: started on a display
// number of its own choosing, pointed at by $DISPLAY while it lives, stopped with the object. The
// user's display is never touched. Windows show there; dialogs and message boxes stay headless
// ($PELAGOR_HEADLESS=dialogs) unless `showDialogs` asks for them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 3);  // the one descriptor the server may write its display number to
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                  "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (m_pid > 0 && poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            m_why = "Xvfb did not start";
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

private:
    void Stop() { EndChild(m_pid); }

    pid_t m_pid = -1;
    std::string m_name, m_why;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace pelagor::test
