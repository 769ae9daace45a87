// The mouse-look camera on a real desktop window: the pointer moved through a private X server
// reaches DirectInput as motion and turns the camera.
#include "ControlledCameraSupport.h"
#include "common/PrivateDisplay.h"
#include "platform/Direct3D9.h"
#include "platform/testing/Desktop.h"

// Last: Xlib's macros would rename pieces of the headers above.
#include <X11/Xlib.h>

using namespace pelagor::test;

namespace {

// Where the last WM_MOUSEMOVE put the pointer, in client coordinates.
POINT g_moved = {-1, -1};

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_MOUSEMOVE) g_moved = POINT{SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))};
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

TEST_F(ControlledCameraTest, MouseLookTurnsWithThePointerOfAPrivateDisplay) {
    PrivateDisplay display("640x480x24");
    if (!display.Running()) GTEST_SKIP() << display.Why();
    platform::testing::ResetDirect3D();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "MouseLookDesktopTest";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "Mouse look", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr,
                                  nullptr, nullptr, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS present{};
    present.Windowed = TRUE;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.BackBufferWidth = 200;
    present.BackBufferHeight = 150;
    present.hDeviceWindow = window;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &present,
                                        &device));
    device->Present(nullptr, nullptr, nullptr, nullptr);  // shows the window
    Display* x = XOpenDisplay(display.Name().c_str());
    ASSERT_NE(nullptr, x);
    const unsigned long shown = platform::testing::DesktopWindowId(window);
    ASSERT_NE(0u, shown);
    XMapRaised(x, shown);

    GetDirectInputMouse()->Acquire(window);
    StaticControlledCamera* camera = StaticControlledCamera::GetInstance();
    // Into the window first, then 40 to the right: a yaw of 40 x 0.002 in all, whatever the ticks.
    float pitch = 0, yaw = 0;
    XWarpPointer(x, None, shown, 0, 0, 0, 0, 60, 75);
    XSync(x, False);
    for (int attempt = 0; attempt < 100 && GetDirectInputMouse()->GetTotals()[0] == 0; ++attempt) {
        Tick();
        usleep(10000);
    }
    for (int settle = 0; settle < 10; ++settle) {
        Tick();
        usleep(10000);
    }
    const int32_t before = GetDirectInputMouse()->GetTotals()[0];
    camera->GetAngles(&pitch, &yaw);
    const float yawBefore = yaw;
    XWarpPointer(x, None, shown, 0, 0, 0, 0, 100, 75);
    XSync(x, False);
    for (int attempt = 0; attempt < 100 && GetDirectInputMouse()->GetTotals()[0] == before; ++attempt) {
        Tick();
        usleep(10000);
    }
    // The window procedure was told too (the ticks' message pump dispatches only timers).
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    EXPECT_EQ(100, g_moved.x);
    EXPECT_EQ(75, g_moved.y);
    camera->GetAngles(&pitch, &yaw);
    EXPECT_EQ(40, GetDirectInputMouse()->GetTotals()[0] - before);
    EXPECT_NEAR(0.08f, yaw - yawBefore, 1e-5f);

    XCloseDisplay(x);
    StaticControlledCamera::SetInstance(nullptr);
    device->Release();
    d3d->Release();
    DestroyWindow(window);
    platform::testing::ResetDirect3D();
}
