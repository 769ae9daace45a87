#pragma once
// A private headless Wayland compositor (sway) for tests that show windows: its own runtime
// folder, pointed at by $WAYLAND_DISPLAY ($DISPLAY unset) while it lives, stopped with the object.
// With its XWayland, $DISPLAY names that X server too, as in a sway session (SDL then takes X11).
// Windows show there; dialogs and message boxes stay headless ($PELAGOR_HEADLESS=dialogs). The
// user's session is never touched. sway refuses to run as root, so under root it runs as "nobody".
// Without sway installed there is none (a test skips, saying why); an installed sway that does not
// come up fails the running test (ReportHelperFailure), and it never outlives the test process.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/ChildProcess.h"
#include "platform/testing/Desktop.h"

namespace pelagor::test {

class PrivateCompositor {
public:
    // `config`: lines added to sway's configuration (the one output is HEADLESS-1).
    explicit PrivateCompositor(const std::string& config, bool withXWayland = false) {
        const std::string sway = FindProgram("sway");
        if (sway.empty()) {
            m_why = "sway is not installed (scripts/setup installs it): no private Wayland compositor";
            return;
        }
        if (withXWayland && (FindProgram("Xwayland").empty() || FindProgram("xhost").empty())) {
            m_why = "Xwayland or xhost is not installed (scripts/setup installs them): no X server in the compositor";
            return;
        }
        char folder[] = "/tmp/pelagor-wayland-XXXXXX";
        if (!mkdtemp(folder)) {
            m_why = std::string("no runtime folder for sway: ") + std::strerror(errno);
            HelperFailed(m_why);
            return;
        }
        m_folder = folder;
        const uid_t nobody = 65534;
        const bool root = getuid() == 0;
        // sway names its X server only to the programs it starts. That server admits only its own
        // user's programs: this process's user too, where sway runs as another.
        const std::string environmentFile = m_folder + "/environment";
        const passwd* user = getpwuid(getuid());
        const std::string xwayland = "xwayland enable\nexec xhost +si:localuser:" +
                                     std::string(user ? user->pw_name : "root") + " >/dev/null && env > " +
                                     environmentFile + ".part && mv " + environmentFile + ".part " +
                                     environmentFile + "\n";  // never read half written
        std::ofstream(m_folder + "/config") << "swaybg_command -\n"
                                            << (withXWayland ? xwayland : "xwayland disable\n") << config << "\n";
        if (root && chown(folder, nobody, nobody) != 0) {
            m_why = "the runtime folder cannot be given to nobody";
            HelperFailed(m_why);
            return;
        }
        ChildEnvironment environment({{"DISPLAY", std::nullopt},
                                      {"WAYLAND_DISPLAY", std::nullopt},
                                      {"XDG_RUNTIME_DIR", m_folder},
                                      {"HOME", m_folder},
                                      {"WLR_BACKENDS", "headless"},
                                      {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                      {"WLR_RENDERER", "pixman"}});  // no GPU needed
        const std::string configFile = m_folder + "/config";
        const char* const arguments[] = {"sway", "-c", configFile.c_str(), nullptr};
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            if (root && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(126);
            EndWithParent(parent);
            execve(sway.c_str(), const_cast<char* const*>(arguments), environment.Get());
            _exit(127);
        }
        // Ready once both its sockets are there (and it named its X server).
        const auto until = std::chrono::steady_clock::now() + kHelperStartLimit;
        while (m_pid > 0 && (m_display.empty() || m_ipc.empty() || (withXWayland && m_x11.empty())) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_why = WIFEXITED(status) && WEXITSTATUS(status) == 126 ? "cannot run sway as nobody"
                                                                          : "sway ended before it opened its sockets";
                HelperFailed(m_why);
                return;
            }
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec)) {
                const std::string name = entry.path().filename();
                if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) m_display = name;
                if (name.rfind("sway-ipc.", 0) == 0) m_ipc = entry.path();
            }
            if (withXWayland) {
                std::ifstream written(environmentFile);
                for (std::string line; std::getline(written, line);)
                    if (line.rfind("DISPLAY=", 0) == 0) m_x11 = line.substr(8);
            }
        }
        if (m_display.empty() || m_ipc.empty() || (withXWayland && m_x11.empty())) {
            m_why = "sway did not open its sockets" + std::string(withXWayland ? " and name its X server" : "") +
                    " within " + std::to_string(kHelperStartLimit.count()) + " s";
            HelperFailed(m_why);
            Stop();
            return;
        }
        Enter();
    }
    ~PrivateCompositor() {
        Leave();
        Stop();
        std::error_code ec;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
    }
    // The environment points at the compositor from Enter (which the constructor calls) until
    // Leave, which puts back what was there: one that lives on between tests is entered by each.
    void Enter() {
        if (m_display.empty() || !m_saved.empty()) return;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SWAYSOCK", "PELAGOR_HEADLESS",
                                 "SDL_VIDEODRIVER", "GDK_BACKEND", "NO_AT_BRIDGE"})
            if (const char* v = std::getenv(name)) m_saved.emplace_back(name, std::string(v));
            else m_saved.emplace_back(name, std::nullopt);
        setenv("WAYLAND_DISPLAY", m_display.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
        setenv("SWAYSOCK", m_ipc.c_str(), 1);
        setenv("PELAGOR_HEADLESS", "dialogs", 1);
        if (m_x11.empty()) {
            unsetenv("DISPLAY");
            setenv("SDL_VIDEODRIVER", "wayland", 1);
            setenv("GDK_BACKEND", "wayland", 1);
        } else {
            // As a session names them: the toolkits choose.
            setenv("DISPLAY", m_x11.c_str(), 1);
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("GDK_BACKEND");
        }
        setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus in tests
        platform::testing::ResetDesktop();
    }
    void Leave() {
        if (m_saved.empty()) return;
        platform::testing::ResetDesktop();
        for (const auto& [name, value] : m_saved)
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        m_saved.clear();
    }
    PrivateCompositor(const PrivateCompositor&) = delete;
    PrivateCompositor& operator=(const PrivateCompositor&) = delete;

    bool Running() const { return !m_display.empty(); }
    // Why there is none (for the skip message).
    const std::string& Why() const { return m_why; }
    // Its runtime folder ($XDG_RUNTIME_DIR of the commands its configuration runs).
    const std::string& Folder() const { return m_folder; }

    // What a command run against the compositor (swaymsg, grim) writes, or nothing if it failed.
    static std::optional<std::string> Output(const std::string& command) {
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return std::nullopt;
        std::string out;
        char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        if (pclose(pipe) != 0) return std::nullopt;
        return out;
    }

private:
    void Stop() { EndChild(m_pid); }

    pid_t m_pid = -1;
    std::string m_folder, m_display, m_ipc, m_x11, m_why;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// An output of the compositor as grim captures it: 0xRRGGBB per pixel, row by row; empty if it
// failed.
inline std::vector<uint32_t> CaptureOutput(const std::string& output, int* width = nullptr, int* height = nullptr) {
    std::vector<uint32_t> pixels;
    const auto ppm = PrivateCompositor::Output("grim -o " + output + " -t ppm - 2>/dev/null");
    int wide = 0, high = 0, max = 0, used = 0;
    if (!ppm || std::sscanf(ppm->c_str(), "P6 %d %d %d%n", &wide, &high, &max, &used) != 3 || max != 255)
        return pixels;
    const size_t start = size_t(used) + 1;  // one white-space byte ends the header
    if (ppm->size() < start + size_t(wide) * high * 3) return pixels;
    for (size_t i = 0; i < size_t(wide) * high; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(ppm->data() + start + i * 3);
        pixels.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    if (width) *width = wide;
    if (height) *height = high;
    return pixels;
}

}  // namespace pelagor::test
