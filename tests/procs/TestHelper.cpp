// The second process of the platform tests. Usage: pelagor_test_helper <command> <arguments>
//   create-mutex NAME                      exit 183 when the mutex existed, 0 when new
//   hold-mutex NAME READY RELEASE          own NAME, set READY, exit (still owning) once RELEASE is set
//   set-event NAME                         exit 0 when NAME could be opened and set
//   wait-event NAME READY MS               set READY, exit 0 when NAME is signalled within MS
//   sleep READY                            set READY, then wait until ended
//   window CLASS REPLY MESSAGE READY       a top-level window of CLASS: MESSAGE is answered by posting
//                                          "PelagorTestReply" with the same wParam and lParam to the
//                                          window REPLY; "PelagorTestDouble" returns wParam * 2;
//                                          WM_CLOSE ends the process with 0
//   progman READY                          the desktop's "Progman" window ("Program Manager"), then as
//                                          window
//   child PARENT READY                     a child window of PARENT (another process's), then as window
//   child PARENT READY CLASS REPLY MESSAGE  the same with a child of CLASS that answers MESSAGE as
//                                          window does
//   args FILE ...                          writes GetCommandLineA, then each argument on its own line
//   exit CODE                              ExitProcess(CODE)
//   autostart NAME                         sets the user's Run value NAME to start this program with
//                                          "/w", as the wallpaper's autostart does
//   run PROGRAM ARG...                     starts PROGRAM (a Windows path) with the arguments, waits
//                                          for it and exits with its exit code
//   device-outlives-window READY GO        a window and a device presenting in it; READY once it
//                                          draws, then, when GO is set, the window goes before the
//                                          device's last reference, as at the programs' end: exit 0
// With PELAGOR_HELPER_ARGS_FILE set, any command line is recorded as by args into that file: the
// helper then stands in for a program that restarts itself with switches of its own. Beside it,
// PELAGOR_HELPER_FOLDER_FILE records the current folder (GetCurrentDirectoryA), then
// PELAGOR_HELPER_WAIT_EVENT makes it wait (at most a minute) until that event is set, and
// PELAGOR_HELPER_EXIT_CODE is its exit code: a stand-in for a renderer that runs until ended.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Direct3D9.h"
#include "platform/Paths.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace {

HWND g_reply = nullptr;
UINT g_message = 0, g_replyMessage = 0, g_double = 0;

HWND ParseHwnd(const char* text) { return reinterpret_cast<HWND>(uintptr_t(strtoull(text, nullptr, 10))); }

bool Signal(const char* name) {
    HANDLE h = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (!h) return false;
    SetEvent(h);
    CloseHandle(h);
    return true;
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == g_message && g_message) {
        PostMessageA(g_reply, g_replyMessage, wParam, lParam);
        return 0;
    }
    if (msg == g_double && g_double) return LRESULT(wParam * 2);
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

int RunWindows(const char* className, HWND parent, const char* ready, const char* title = "helper window",
               const char* childClass = nullptr) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = className;
    if (!RegisterClassA(&wc)) return 10;
    if (childClass) {
        wc.lpszClassName = childClass;
        if (!RegisterClassA(&wc)) return 10;
    }
    g_replyMessage = RegisterWindowMessageA("PelagorTestReply");
    g_double = RegisterWindowMessageA("PelagorTestDouble");
    HWND top = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
    if (!top) return 11;
    if (parent && !CreateWindowExA(0, childClass ? childClass : className, "helper child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                                   nullptr, nullptr, nullptr))
        return 12;
    if (!Signal(ready)) return 13;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return int(msg.wParam);
}

// A record file whole or not at all: the tests read one as soon as it exists. 0, or 2 on failure.
int WriteRecordWhole(const char* file, const std::string& text) {
    const std::string path = platform::MapPath(file), part = path + ".part";
    FILE* f = fopen(part.c_str(), "w");
    if (!f) return 2;
    const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    if (fclose(f) != 0 || !written || std::rename(part.c_str(), path.c_str()) != 0) return 2;
    return 0;
}

// The command line, the program file, then the arguments from `first` on, one per line.
int RecordArguments(const char* file, int argc, char** argv, int first) {
    char module[MAX_PATH];
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string text = std::string(GetCommandLineA()) + "\n" + module + "\n";
    for (int i = first; i < argc; ++i) text += std::string(argv[i]) + "\n";
    return WriteRecordWhole(file, text);
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// The programs' end: the application lets its device go and destroys the window while another
// object (an effect) still holds the device, whose last reference goes after the window.
int DeviceOutlivesWindow(const char* ready, const char* go) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "PelagorHelperDevice";
    if (!RegisterClassA(&wc)) return 10;
    HWND window = CreateWindowExA(0, wc.lpszClassName, "helper device", WS_POPUP | WS_VISIBLE, 0, 0, 128, 96,
                                  nullptr, nullptr, nullptr, nullptr);
    HANDLE goEvent = OpenEventA(SYNCHRONIZE, FALSE, go);
    if (!window || !goEvent) return 11;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS present = {};
    present.Windowed = TRUE;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.hDeviceWindow = window;
    IDirect3DDevice9* device = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &present,
                                         &device)))
        return 12;
    if (!platform::testing::DeviceDrawsPixels(device)) return 13;
    bool signalled = false;
    for (int frame = 0; frame < 1200; ++frame) {  // a minute at most
        device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 64, 96), 1.0f, 0);
        device->Present(nullptr, nullptr, nullptr, nullptr);
        PumpMessages();
        if (!signalled && !(signalled = Signal(ready))) return 14;
        if (WaitForSingleObject(goEvent, 50) == WAIT_OBJECT_0) break;
    }
    CloseHandle(goEvent);
    device->AddRef();  // the effect's
    device->Release();  // the application's
    d3d->Release();
    DestroyWindow(window);
    PumpMessages();
    device->Release();
    return 0;
}

}  // namespace

// The stand-in renderer's run after its arguments are recorded (see the top).
int RecordFolderAndWait() {
    if (const char* file = getenv("PELAGOR_HELPER_FOLDER_FILE")) {
        char folder[4096] = {};
        GetCurrentDirectoryA(sizeof folder, folder);
        if (WriteRecordWhole(file, std::string(folder) + "\n") != 0) return 2;
    }
    if (const char* name = getenv("PELAGOR_HELPER_WAIT_EVENT")) {
        HANDLE h = OpenEventA(SYNCHRONIZE, FALSE, name);
        if (!h || WaitForSingleObject(h, 60000) != WAIT_OBJECT_0) return 3;
    }
    const char* code = getenv("PELAGOR_HELPER_EXIT_CODE");
    return code ? atoi(code) : 0;
}

int main(int argc, char** argv) {
    if (const char* file = getenv("PELAGOR_HELPER_ARGS_FILE")) {
        const int recorded = RecordArguments(file, argc, argv, 1);
        return recorded ? recorded : RecordFolderAndWait();
    }
    if (argc < 2) return 100;
    const std::string cmd = argv[1];
    if (cmd == "create-mutex" && argc == 3) {
        HANDLE h = CreateMutexA(nullptr, TRUE, argv[2]);
        if (!h) return 1;
        return GetLastError() == ERROR_ALREADY_EXISTS ? 183 : 0;
    }
    if (cmd == "hold-mutex" && argc == 5) {
        HANDLE h = CreateMutexA(nullptr, TRUE, argv[2]);
        if (!h || GetLastError() == ERROR_ALREADY_EXISTS) return 2;
        HANDLE release = CreateEventA(nullptr, TRUE, FALSE, argv[4]);
        if (!Signal(argv[3])) return 3;
        WaitForSingleObject(release, INFINITE);
        return 0;  // without ReleaseMutex: the mutex is abandoned
    }
    if (cmd == "set-event" && argc == 3) return Signal(argv[2]) ? 0 : 1;
    if (cmd == "wait-event" && argc == 5) {
        HANDLE h = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
        if (!h || !Signal(argv[3])) return 2;
        return WaitForSingleObject(h, DWORD(atol(argv[4]))) == WAIT_OBJECT_0 ? 0 : 1;
    }
    if (cmd == "sleep" && argc == 3) {
        HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!Signal(argv[2])) return 2;
        WaitForSingleObject(never, INFINITE);
        return 0;
    }
    if (cmd == "window" && argc == 6) {
        g_reply = ParseHwnd(argv[3]);
        g_message = RegisterWindowMessageA(argv[4]);
        return RunWindows(argv[2], nullptr, argv[5]);
    }
    if (cmd == "progman" && argc == 3) return RunWindows("Progman", nullptr, argv[2], "Program Manager");
    if (cmd == "child" && argc == 4) {
        g_reply = ParseHwnd(argv[2]);
        return RunWindows("PelagorHelperChild", g_reply, argv[3]);
    }
    if (cmd == "child" && argc == 7) {
        g_reply = ParseHwnd(argv[5]);
        g_message = RegisterWindowMessageA(argv[6]);
        return RunWindows("PelagorHelperChild", ParseHwnd(argv[2]), argv[3], "helper window", argv[4]);
    }
    if (cmd == "args" && argc >= 3) return RecordArguments(argv[2], argc, argv, 3);
    if (cmd == "exit" && argc == 3) ExitProcess(UINT(atoi(argv[2])));
    if (cmd == "autostart" && argc == 3) {
        char module[MAX_PATH];
        GetModuleFileNameA(nullptr, module, MAX_PATH);
        const std::string command = "\"" + std::string(module) + "\" /w";
        HKEY run = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &run, nullptr))
            return 2;
        const LONG e = RegSetValueExA(run, argv[2], 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                      DWORD(command.size() + 1));
        RegCloseKey(run);
        return e ? 3 : 0;
    }
    if (cmd == "device-outlives-window" && argc == 4) return DeviceOutlivesWindow(argv[2], argv[3]);
    if (cmd == "run" && argc >= 3) {
        std::string commandLine = "\"" + std::string(argv[2]) + "\"";
        for (int i = 3; i < argc; ++i) commandLine += std::string(" ") + argv[i];
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return 101;
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        return int(code);
    }
    return 100;
}
