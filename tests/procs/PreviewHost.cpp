// A program that owns a window of 200 x 150 client pixels, as the display settings' small monitor
// would, for a screen saver's preview to show in. Usage: pelagor_test_preview_host [--gtk] READY
//   --gtk   the window shows on the desktop as a GTK window (platform/gtk's view of windows)
//   READY   an event set once the window is there
// The window's class is "PelagorPreviewHost", its title "Monitor"; "PelagorPreviewHostResize" gives
// it a client size of wParam x lParam; closing it ends the program with 0.
#include <cstring>

#include "platform/Win32.h"
#include "platform/gtk/SurfaceWindows.h"

namespace {

UINT g_resize = 0;

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == g_resize && g_resize)
        return SetWindowPos(hwnd, nullptr, 0, 0, int(wParam), int(lParam), SWP_NOMOVE | SWP_NOZORDER);
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    const bool gtk = argc == 3 && std::strcmp(argv[1], "--gtk") == 0;
    if (argc != (gtk ? 3 : 2)) return 100;
    if (gtk && !platform::gtk::InstallSurfaceWindows()) return 20;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "PelagorPreviewHost";
    if (!RegisterClassA(&wc)) return 10;
    g_resize = RegisterWindowMessageA("PelagorPreviewHostResize");
    if (!CreateWindowExA(0, "PelagorPreviewHost", "Monitor", WS_POPUP | WS_VISIBLE, 40, 30, 200, 150, nullptr,
                         nullptr, nullptr, nullptr))
        return 11;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[argc - 1]);
    if (!ready || !SetEvent(ready)) return 13;
    CloseHandle(ready);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return int(msg.wParam);
}
