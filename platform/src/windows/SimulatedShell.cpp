// The desktop shell's windows as the wallpaper looks for them: "Progman" titled "Program Manager"
// with the icon view, which message 0x052C splits into a "WorkerW" holding the icons and a second
// "WorkerW" behind it. Made in the process that first looks for "Progman" and finds none.
#include <mutex>

#include "platform/Shell.h"
#include "platform/testing/Desktop.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/Windows.h"
#include "windows/WindowSystem.h"

namespace platform::windows {
namespace {

constexpr UINT kSplitMessage = 0x052C;
constexpr DWORD kProgmanOwnsWorkerBuild = 26099;  // later builds keep the icons under Progman

struct ShellState {
    std::mutex lock;
    testing::ShellDescription description;
    HWND progman = nullptr;
    bool split = false;
    HWND workers[2] = {};
};

ShellState& State() {
    static ShellState* s = new ShellState;
    return *s;
}

RECT VirtualScreen() {
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return {x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

HWND MakeWindow(const char* className, const char* title, DWORD style, HWND parent) {
    const RECT r = VirtualScreen();
    const bool child = style & WS_CHILD;
    return CreateWindowExA(0, className, title, style, child ? 0 : r.left, child ? 0 : r.top, r.right - r.left,
                           r.bottom - r.top, parent, nullptr, nullptr, nullptr);
}

void AddIconView(HWND parent) {
    HWND view = MakeWindow("SHELLDLL_DefView", "", WS_CHILD | WS_VISIBLE, parent);
    MakeWindow("SysListView32", "FolderView", WS_CHILD | WS_VISIBLE, view);
}

void Split(HWND progman) {
    ShellState& s = State();
    bool iconView = false;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (s.split || progman != s.progman) return;
        s.split = true;
        iconView = s.description.iconView;
    }
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    if (version.dwBuildNumber > kProgmanOwnsWorkerBuild) return;
    // Made in this order the walk meets the icons' worker first and the one behind it next.
    HWND behind = MakeWindow("WorkerW", "", WS_POPUP | WS_VISIBLE, nullptr);
    HWND icons = MakeWindow("WorkerW", "", WS_POPUP | WS_VISIBLE, nullptr);
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.workers[0] = behind;
        s.workers[1] = icons;
    }
    if (!iconView) return;
    if (HWND old = FindWindowExA(progman, nullptr, "SHELLDLL_DefView", nullptr)) DestroyWindow(old);
    AddIconView(icons);
}

LRESULT CALLBACK ProgmanProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kSplitMessage) {
        Split(hwnd);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

// Makes the shell when it is wanted and not there; true when it made it.
bool EnsureSimulatedShell() {
    ShellState& s = State();
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.description.present || (s.progman && IsWindow(s.progman))) return false;
        s.progman = nullptr;
        s.split = false;
    }
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    for (const char* name : {"Progman", "WorkerW", "SHELLDLL_DefView", "SysListView32"}) {
        wc.lpszClassName = name;
        RegisterClassA(&wc);  // a test may have registered it already
    }
    HWND progman = MakeWindow("Progman", "Program Manager", WS_POPUP | WS_VISIBLE, nullptr);
    if (!progman) return false;
    SetWindowLongPtrA(progman, GWLP_WNDPROC, LONG_PTR(&ProgmanProc));
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.progman = progman;
    }
    if (s.description.iconView) AddIconView(progman);
    return true;
}

}  // namespace platform::windows

namespace platform::testing {

void SetShell(const ShellDescription& description) {
    ResetShellWindows();
    std::lock_guard<std::mutex> g(platform::windows::State().lock);
    platform::windows::State().description = description;
}

void ResetShellWindows() {
    auto& s = platform::windows::State();
    HWND windows[3] = {};
    {
        std::lock_guard<std::mutex> g(s.lock);
        windows[0] = s.workers[0];
        windows[1] = s.workers[1];
        windows[2] = s.progman;
        s.workers[0] = s.workers[1] = s.progman = nullptr;
        s.split = false;
        s.description = ShellDescription();
    }
    for (HWND w : windows)
        if (w && IsWindow(w)) DestroyWindow(w);
}

}  // namespace platform::testing
