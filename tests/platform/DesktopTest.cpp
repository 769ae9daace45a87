// The desktop over the virtual display set, and the swap chains of the reference device.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "common/TempFolders.h"
#include "platform/Direct3D9.h"
#include "platform/Power.h"
#include "platform/Testing.h"
#include "platform/Win32.h"
#include "platform/testing/Desktop.h"

namespace t = platform::testing;

namespace {

// Resets Direct3D at both ends of a test, so that a test starts from the same state whatever ran
// before it.
class DesktopTest : public pelagor::test::PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        t::ResetDirect3D();
    }
    // Undoes SetUp in reverse: Direct3D goes first, while what the base fixture set up is still
    // there.
    void TearDown() override {
        t::ResetDirect3D();
        PelagorTest::TearDown();
    }
};

TEST_F(DesktopTest, DisplayDevicesMonitorsAndSettingsFollowTheDescription) {
    std::vector<platform::VirtualDisplay> displays;
    // Displays are separated by semicolons. In the second entry the checks below read 16 back as
    // the bits per pixel and 50 as the refresh rate.
    ASSERT_TRUE(platform::ParseVirtualDisplays("1920x1080;1280x1024x16@256/50;800x600", &displays, nullptr));
    // The third display becomes a mirror. It still shows up as a display device, but adds nothing
    // to the adapters, the monitor count or the virtual screen.
    displays[2].mirroring = true;
    t::SetDisplays(displays);

    DISPLAY_DEVICEA device = {};
    // Win32 structures of this kind carry their own size, which has to be set before the call.
    device.cb = sizeof device;
    // With a null name the call lists display devices. The index counts from 0 and the names from
    // 1, so index 1 is DISPLAY2.
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 1, &device, 0));
    EXPECT_STREQ(device.DeviceName, "\\\\.\\DISPLAY2");
    // Comparing the whole flag word also shows that the second display is not marked as primary.
    EXPECT_EQ(device.StateFlags, DWORD(DISPLAY_DEVICE_ATTACHED_TO_DESKTOP));
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &device, 0));
    EXPECT_NE(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE, 0u);
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 2, &device, 0));
    EXPECT_NE(device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER, 0u);
    EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 3, &device, 0));

    DISPLAY_DEVICEA monitor = {};
    monitor.cb = sizeof monitor;
    // Given a device name, the same call lists the monitors on that device. There is one here, so
    // index 1 fails below.
    ASSERT_TRUE(EnumDisplayDevicesA("\\\\.\\DISPLAY2", 0, &monitor, 0));
    EXPECT_STREQ(monitor.DeviceName, "\\\\.\\DISPLAY2\\Monitor0");
    EXPECT_FALSE(EnumDisplayDevicesA("\\\\.\\DISPLAY2", 1, &monitor, 0));

    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &mode));
    // Displays stand side by side from left to right, so the second begins where the 1920 pixels
    // of the first end.
    EXPECT_EQ(mode.dmPosition.x, 1920);
    EXPECT_EQ(mode.dmPelsWidth, 1280u);
    EXPECT_EQ(mode.dmBitsPerPel, 16u);
    EXPECT_EQ(mode.dmDisplayFrequency, 50u);

    // The mirror is no adapter: the Direct3D adapters are the two desktop displays.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    EXPECT_EQ(d3d->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 id;
    d3d->GetAdapterIdentifier(1, 0, &id);
    EXPECT_STREQ(id.DeviceName, "\\\\.\\DISPLAY2");
    const RECT second = {2000, 100, 2100, 200};
    EXPECT_EQ(MonitorFromRect(&second, MONITOR_DEFAULTTONULL), d3d->GetAdapterMonitor(1));
    // Of its 300 columns, 120 lie left of x = 1920 and 180 right of it. The monitor with the
    // larger share wins, not the one holding the left edge.
    const RECT straddling = {1800, 0, 2100, 100};  // more on the second monitor
    EXPECT_EQ(MonitorFromRect(&straddling, MONITOR_DEFAULTTONULL), d3d->GetAdapterMonitor(1));
    const RECT outside = {5000, 0, 5100, 100};
    EXPECT_EQ(MonitorFromRect(&outside, MONITOR_DEFAULTTONULL), nullptr);
    // The desktop ends at x = 3200, so the rectangle is 1800 pixels from the second monitor and
    // 3080 from the first.
    EXPECT_EQ(MonitorFromRect(&outside, MONITOR_DEFAULTTONEAREST), d3d->GetAdapterMonitor(1));
    d3d->Release();

    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    // The widths add up, 1920 + 1280 = 3200, while the height is that of the taller display, 1080.
    // The mirror's 800 columns are left out.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1080);
}

TEST_F(DesktopTest, WindowFramesWidenTheClientRectangle) {
    RECT popup = {0, 0, 400, 300};
    // A popup has no border or caption, so its client area is the whole window.
    AdjustWindowRect(&popup, WS_POPUP | WS_VISIBLE, FALSE);
    EXPECT_EQ(popup.right - popup.left, 400);
    RECT framed = {0, 0, 400, 300};
    AdjustWindowRect(&framed, WS_OVERLAPPEDWINDOW, FALSE);
    // The sizing border counts on both sides, and in the height below the caption is added once.
    EXPECT_EQ(framed.right - framed.left, 400 + 2 * GetSystemMetrics(SM_CXSIZEFRAME));
    EXPECT_EQ(framed.bottom - framed.top,
              300 + 2 * GetSystemMetrics(SM_CYSIZEFRAME) + GetSystemMetrics(SM_CYCAPTION));
}

TEST_F(DesktopTest, AdditionalSwapChainsHoldTheirDeviceAndShowTheirOwnFrame) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = {};
    p.Windowed = TRUE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 32;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    IDirect3DSwapChain9* chain = nullptr;
    D3DPRESENT_PARAMETERS extra = p;
    ASSERT_EQ(device->CreateAdditionalSwapChain(&extra, &chain), D3D_OK);
    // An additional chain can only be windowed, so the same parameters fail once full screen is
    // asked for.
    extra.Windowed = FALSE;
    IDirect3DSwapChain9* fullScreen = nullptr;
    EXPECT_EQ(device->CreateAdditionalSwapChain(&extra, &fullScreen), D3DERR_INVALIDCALL);
    // The count covers the device's own chains. The additional one that now exists does not raise
    // it.
    EXPECT_EQ(device->GetNumberOfSwapChains(), 1u);

    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // The fill goes to the chain's own back buffer, so green in the front buffer can only have
    // come through this chain's Present.
    ASSERT_EQ(device->ColorFill(back, nullptr, 0xff00ff00), D3D_OK);
    back->Release();
    ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    IDirect3DSurface9* shot = nullptr;
    // The front buffer of a windowed chain is read as the whole screen, so the target has the size
    // of the display and not the chain's 64x32. It must be A8R8G8B8 in system memory for the
    // processor to read it.
    device->CreateOffscreenPlainSurface(1920, 1080, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &shot, nullptr);
    ASSERT_EQ(chain->GetFrontBufferData(shot), D3D_OK);
    D3DLOCKED_RECT locked = {};
    shot->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    EXPECT_EQ(static_cast<const D3DCOLOR*>(locked.pBits)[0], 0xff00ff00u);
    shot->UnlockRect();
    shot->Release();
    // The chain's presents count with the device's.
    EXPECT_EQ(t::GetDeviceCounters(device).presents, 1u);

    // The chain keeps the device alive after the application's last reference.
    EXPECT_EQ(device->Release(), 1u);
    IDirect3DDevice9* owner = nullptr;
    ASSERT_EQ(chain->GetDevice(&owner), D3D_OK);
    // GetDevice added a reference, and giving it back leaves 1, the one the chain holds.
    EXPECT_EQ(owner->Release(), 1u);
    // The chain held the last reference counted above, so neither device nor owner may be used
    // after this.
    chain->Release();
    d3d->Release();
}

TEST_F(DesktopTest, AdapterGroupDeviceNeedsTheMasterAndHasAChainPerHead) {
    t::SetDisplays("1024x768;800x600");
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // A group device reads one set of parameters per head, in adapter order. Windowed stays zero,
    // which means full screen.
    D3DPRESENT_PARAMETERS p[2] = {};
    for (D3DPRESENT_PARAMETERS& h : p) {
        h.SwapEffect = D3DSWAPEFFECT_DISCARD;
        h.BackBufferFormat = D3DFMT_X8R8G8B8;
    }
    p[0].BackBufferWidth = 1024, p[0].BackBufferHeight = 768;
    p[1].BackBufferWidth = 800, p[1].BackBufferHeight = 600;
    IDirect3DDevice9* device = nullptr;
    const DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_ADAPTERGROUP_DEVICE;
    // Without a group every adapter is a group of one.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, flags, p, &device), D3D_OK);
    // Only the first set of parameters is used while the adapter stands alone.
    EXPECT_EQ(device->GetNumberOfSwapChains(), 1u);
    device->Release();
    // The grouping reaches the Direct3D object that already exists, so it need not be created
    // again.
    t::SetAdapterGroup(true);
    // Adapter 1 is now a subordinate head, and a group device can be created only on the master,
    // adapter 0.
    EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, flags, p, &device), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, flags, p, &device), D3D_OK);
    EXPECT_EQ(device->GetNumberOfSwapChains(), 2u);
    IDirect3DSurface9* head = nullptr;
    // The first argument picks the chain. Chain 1 belongs to the second head, so the width is the
    // 800 of p[1] and not the 1024 of p[0].
    ASSERT_EQ(device->GetBackBuffer(1, 0, D3DBACKBUFFER_TYPE_MONO, &head), D3D_OK);
    D3DSURFACE_DESC desc = {};
    head->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 800u);
    head->Release();
    // Head back buffers are the device's own: a reset does not wait for them.
    D3DPRESENT_PARAMETERS reset = p[0];
    EXPECT_EQ(device->Reset(&reset), D3D_OK);
    device->Release();
    d3d->Release();
}

}  // namespace

namespace {

// Takes down the shell's windows, the desktop settings and the shell description after each test,
// before the base fixture's own clean-up.
class DesktopShellTest : public pelagor::test::PelagorTest {
protected:
    void TearDown() override {
        t::ResetShellWindows();
        t::ResetDesktopSettings();
        t::ResetShell();
        PelagorTest::TearDown();
    }
};

// The top-level "WorkerW" after the one that holds the icon view, as a wallpaper looks for it.
HWND WorkerBehindIcons(bool* iconsSeen) {
    *iconsSeen = false;
    // Passing the last window found as the "after" argument continues the search behind it. Null
    // starts at the front, and a null result ends the loop.
    for (HWND w = FindWindowExA(nullptr, nullptr, "WorkerW", nullptr); w; w = FindWindowExA(nullptr, w, "WorkerW", nullptr))
        if (FindWindowExA(w, nullptr, "SHELLDLL_DefView", nullptr)) {
            *iconsSeen = true;
            // This may be null too, when no WorkerW follows the one with the icons. The iconsSeen
            // flag lets a caller tell that from finding no icon view in a WorkerW.
            return FindWindowExA(nullptr, w, "WorkerW", nullptr);
        }
    return nullptr;
}

TEST_F(DesktopShellTest, ShellSplitsItsDesktopOnRequestByBuild) {
    struct Case {
        DWORD build;
        bool iconView;
        // What the request is expected to leave: icons still directly under Progman, or icons
        // moved to a WorkerW with another behind them. Build 22631 moves them, 26100 keeps them in
        // place, and without an icon view neither holds.
        bool iconsUnderProgman, workerBehind;
    } cases[] = {
        {22631, true, false, true},
        {26100, true, true, false},
        {22631, false, false, false},
    };
    for (const Case& c : cases) {
        t::SetWindowsVersion(10, 0, c.build);
        t::ShellDescription shell;
        shell.iconView = c.iconView;
        t::SetShell(shell);
        HWND progman = FindWindowA("Progman", "Program Manager");
        ASSERT_NE(progman, nullptr) << c.build;
        EXPECT_EQ(FindWindowA("Progman", "Program Manager"), progman) << "made once";
        // Before the request the icon view hangs under Progman on both builds. The split shows
        // only after the messages below.
        HWND view = FindWindowExA(progman, nullptr, "SHELLDLL_DefView", nullptr);
        EXPECT_EQ(view != nullptr, c.iconView);
        if (view) {
            EXPECT_NE(FindWindowExA(view, nullptr, "SysListView32", nullptr), nullptr);
        }
        DWORD_PTR result = 0;
        // These calls return once the window has handled the message or after 1000 ms, so the
        // window tree can be looked at straight afterwards.
        SendMessageTimeoutA(progman, 0x052C, 13, 0, SMTO_NORMAL, 1000, &result);
        SendMessageTimeoutA(progman, 0x052C, 13, 1, SMTO_NORMAL, 1000, &result);
        EXPECT_EQ(FindWindowExA(progman, nullptr, "SHELLDLL_DefView", nullptr) != nullptr, c.iconsUnderProgman)
            << c.build;
        bool iconsSeen = false;
        EXPECT_EQ(WorkerBehindIcons(&iconsSeen) != nullptr, c.workerBehind) << c.build;
        // For 26100 the icons exist but are in no WorkerW, so the search reports them as unseen,
        // just as when there is no icon view.
        EXPECT_EQ(iconsSeen, c.workerBehind) << c.build;
    }
    // Without a shell there is no Progman either, although the loop has just used one: setting the
    // description replaces the earlier desktop.
    t::ShellDescription none;
    none.present = false;
    t::SetShell(none);
    EXPECT_EQ(FindWindowA("Progman", nullptr), nullptr);
}

// Records the notices the tests are interested in and hands each message on to the default
// procedure. A window procedure has no object to write to, so the records are static and shared by
// the windows of this class. They outlive a test, so clear them before counting.
class DesktopWindowProc {
public:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        // For this message wParam is the SPI_ action that changed the setting, so the list shows
        // which setting it was as well as how often.
        if (msg == WM_SETTINGCHANGE) s_changes.push_back(UINT(wParam));
        if (msg == WM_DWMCOMPOSITIONCHANGED) ++s_compositionChanges;
        // A nonzero wParam means the window's program is being activated, zero that it is losing
        // the foreground.
        if (msg == WM_ACTIVATEAPP) s_activations.push_back({hwnd, wParam != 0});
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    static inline std::vector<UINT> s_changes;
    static inline int s_compositionChanges = 0;
    static inline std::vector<std::pair<HWND, bool>> s_activations;
};

TEST_F(DesktopShellTest, WallpaperColourAndCompositionLiveInThePlatformsModel) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DesktopWindowProc::Proc;
    wc.lpszClassName = "Desktop settings listener";
    RegisterClassA(&wc);
    // The null parent makes this a top-level window, the kind that receives broadcast setting
    // changes.
    HWND listener = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    DesktopWindowProc::s_changes.clear();

    // The buffer starts with text in it, so an empty string afterwards proves that the call wrote
    // there.
    char path[MAX_PATH] = "unchanged";
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0));
    EXPECT_STREQ(path, "");
    char beach[] = "C:\\Users\\me\\Pictures\\beach.jpg";
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, beach, 0));
    EXPECT_TRUE(DesktopWindowProc::s_changes.empty()) << "told only with SPIF_SENDCHANGE";
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, beach, SPIF_SENDCHANGE));
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // Exactly one entry is expected. A notice queued by the first call, without the flag, would
    // also have been dispatched by the loop and made it two.
    EXPECT_EQ(DesktopWindowProc::s_changes, std::vector<UINT>{SPI_SETDESKWALLPAPER});
    HKEY key = nullptr;
    // Setting the wallpaper must also reach the registry, where programs that do not ask
    // SystemParametersInfoA look for it.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_READ, &key), ERROR_SUCCESS);
    char stored[MAX_PATH] = {};
    DWORD size = sizeof stored;
    EXPECT_EQ(RegQueryValueExA(key, "WallPaper", nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_STREQ(stored, beach);
    // Six bytes hold five characters and the closing zero, so the path is cut to "C:\Us" and the
    // call still succeeds.
    char shortBuffer[6] = {};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETDESKWALLPAPER, sizeof shortBuffer, shortBuffer, 0));
    EXPECT_STREQ(shortBuffer, "C:\\Us");

    const INT element = COLOR_BACKGROUND;
    // A COLORREF keeps red in the low byte and blue in the third, so this is red 0x10, green 0,
    // blue 0x10.
    const COLORREF key16 = 0x100010;
    const DWORD before = GetSysColor(COLOR_BACKGROUND);
    EXPECT_NE(before, 0u) << "not black, so a black desktop stands out";
    ASSERT_TRUE(SetSysColors(1, &element, &key16));
    EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), key16);
    EXPECT_FALSE(SetSysColors(1, nullptr, &key16));

    BOOL on = FALSE;
    ASSERT_EQ(DwmIsCompositionEnabled(&on), S_OK);
    EXPECT_TRUE(on);
    // Counting starts here. Off through the API, on by the test's switch and on once more must
    // together leave a count of 1.
    DesktopWindowProc::s_compositionChanges = 0;
    EXPECT_EQ(DwmEnableComposition(DWM_EC_DISABLECOMPOSITION), S_OK);
    DwmIsCompositionEnabled(&on);
    EXPECT_FALSE(on);
    t::SetDesktopComposition(true);
    DwmIsCompositionEnabled(&on);
    EXPECT_TRUE(on);
    // The test's switch is the user's: top-level windows hear of a change, and only of a change.
    t::SetDesktopComposition(true);
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_EQ(DesktopWindowProc::s_compositionChanges, 1);
    // The unnamed switch of dwmapi does not exist here.
    EXPECT_EQ(LoadLibraryA("dwmapi.dll"), nullptr);
    DestroyWindow(listener);
}

TEST_F(DesktopShellTest, ForegroundBetweenProgramsTellsBothOfTheChange) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DesktopWindowProc::Proc;
    wc.lpszClassName = "Foreground listener";
    RegisterClassA(&wc);
    auto make = [&] {
        return CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    };
    // A window belongs to the thread that creates it. These two share the test's thread, while the
    // one made in the thread below plays the other program.
    HWND mine = make(), mySecond = make();
    HWND other = nullptr;
    // Both events are manual-reset and start unset. The first says that the other window exists,
    // the second lets its thread finish.
    HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr), done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread program([&] {
        other = make();
        SetEvent(made);
        WaitForSingleObject(done, INFINITE);
        // A window can be destroyed only by the thread that created it, so this has to happen here
        // and not in the clean-up at the end.
        DestroyWindow(other);
    });
    // The wait makes sure that other has been written before this thread reads it.
    WaitForSingleObject(made, INFINITE);
    DesktopWindowProc::s_activations.clear();
    EXPECT_TRUE(SetForegroundWindow(mine));
    EXPECT_TRUE(SetForegroundWindow(mySecond));  // the same program: nothing to tell
    EXPECT_EQ(GetForegroundWindow(), mySecond);
    EXPECT_TRUE(SetForegroundWindow(other));
    EXPECT_EQ(GetForegroundWindow(), other);
    // A value that belongs to no window is refused.
    EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(uintptr_t(0x7777))));
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // The list holds just the loss of mySecond, which had the foreground when the other program
    // took it. The thread owning the other window waits on its event and dispatches no messages,
    // so nothing is recorded for that window.
    EXPECT_EQ(DesktopWindowProc::s_activations, (std::vector<std::pair<HWND, bool>>{{mySecond, false}}));
    // The join has to come before the handles are closed, as the thread is still waiting on this
    // event. Once it returns, the foreground window is gone, and neither window of this thread
    // inherits its place.
    SetEvent(done);
    program.join();
    EXPECT_EQ(GetForegroundWindow(), nullptr) << "a destroyed window is nobody's foreground";
    CloseHandle(made);
    CloseHandle(done);
    DestroyWindow(mine);
    DestroyWindow(mySecond);
}

}  // namespace
