// DirectInput's system mouse, the process's cursor and buttons, and thread timers on the fake clock.
#include <gtest/gtest.h>

#include "common/TempFolders.h"
#include "platform/DirectInput.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

// Holds the DirectInput interface and mouse device that CreateMouse makes; both stay null in the
// tests that never call it. The fake mouse belongs to the platform layer, not to the fixture, so
// its state has to be reset on both sides of a test.
class DirectInputTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        platform::testing::ResetMouse();
    }
    void TearDown() override {
        // The device goes before the interface that made it. The null checks cover the cursor and
        // timer tests, which create neither. The motion test ends with the right button held, so
        // input state has to be cleared here before the next test.
        if (m_device) m_device->Release();
        if (m_input) m_input->Release();
        platform::testing::ReleaseAllKeys();
        platform::testing::ResetMouse();
        PelagorTest::TearDown();
    }
    void CreateMouse() {
        ASSERT_EQ(DI_OK, DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                            reinterpret_cast<void**>(&m_input), nullptr));
        ASSERT_EQ(DI_OK, m_input->CreateDevice(GUID_SysMouse, &m_device, nullptr));
    }
    IDirectInput8A* m_input = nullptr;
    IDirectInputDevice8A* m_device = nullptr;
};

TEST_F(DirectInputTest, CreationTakesVersion8AndTheSystemMouseOnly) {
    // Starts non-null so that the check after the first call proves a refused creation writes
    // null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DIERR_OLDDIRECTINPUTVERSION, DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(DIERR_BETADIRECTINPUTVERSION, DirectInput8Create(nullptr, 0x0900, IID_IDirectInput8A, &out, nullptr));
    EXPECT_EQ(DIERR_NOINTERFACE, DirectInput8Create(nullptr, 0x0800, IID_IUnknown, &out, nullptr));
    // The forced failure is switched off again before CreateMouse, whose own creation would
    // otherwise fail.
    platform::testing::FailDirectInputCreate(true);
    EXPECT_EQ(E_FAIL, DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &out, nullptr));
    platform::testing::FailDirectInputCreate(false);
    CreateMouse();
    IDirectInputDevice8A* other = nullptr;
    EXPECT_EQ(DIERR_DEVICENOTREG, m_input->CreateDevice(GUID_XAxis, &other, nullptr));
    EXPECT_EQ(nullptr, other);
    // Three 4-byte axes and four button bytes: 3 x 4 + 4 = 16.
    EXPECT_EQ(16u, c_dfDIMouse.dwDataSize);
    EXPECT_EQ(16u, sizeof(DIMOUSESTATE));
}

TEST_F(DirectInputTest, MouseReportsTheMotionSinceTheLastReadWhileAcquired) {
    CreateMouse();
    DIMOUSESTATE state;
    EXPECT_EQ(DIERR_NOTACQUIRED, m_device->GetDeviceState(sizeof state, &state));
    EXPECT_EQ(DIERR_INVALIDPARAM, m_device->Acquire());  // no data format yet
    EXPECT_EQ(DI_OK, m_device->SetDataFormat(&c_dfDIMouse));
    platform::testing::MoveMouse(50, 50);  // before Acquire: not counted
    EXPECT_EQ(DI_OK, m_device->Acquire());
    EXPECT_EQ(DI_NOEFFECT, m_device->Acquire());
    EXPECT_EQ(DIERR_ACQUIRED, m_device->SetDataFormat(&c_dfDIMouse));
    // 12 bytes would hold the axes alone; the size has to match the 16 bytes of the data format.
    EXPECT_EQ(DIERR_INVALIDPARAM, m_device->GetDeviceState(12, &state));

    // Moves between reads add up: 4 + 1 = 5 and -2 + 1 = -1. The 50, 50 from before Acquire must
    // not appear in the sum.
    platform::testing::MoveMouse(4, -2);
    platform::testing::MoveMouse(1, 1);
    platform::testing::TurnMouseWheel(-WHEEL_DELTA);
    platform::testing::SetMouseButton(VK_RBUTTON, true);
    ASSERT_EQ(DI_OK, m_device->GetDeviceState(sizeof state, &state));
    EXPECT_EQ(5, state.lX);
    EXPECT_EQ(-1, state.lY);
    EXPECT_EQ(-WHEEL_DELTA, state.lZ);
    EXPECT_EQ(0, state.rgbButtons[0]);
    EXPECT_EQ(0x80, state.rgbButtons[1]);
    // Reading uses up the motion, so a second read with no move in between gives zeros on the
    // axes.
    ASSERT_EQ(DI_OK, m_device->GetDeviceState(sizeof state, &state));
    EXPECT_EQ(0, state.lX);
    EXPECT_EQ(0, state.lZ);
    EXPECT_EQ(DI_OK, m_device->Unacquire());
    EXPECT_EQ(DI_NOEFFECT, m_device->Unacquire());
    EXPECT_EQ(DIERR_NOTACQUIRED, m_device->GetDeviceState(sizeof state, &state));
}

TEST_F(DirectInputTest, CooperativeLevelNeedsOneOfEachPairAndAWindowForForeground) {
    CreateMouse();
    struct Case {
        DWORD flags;
        bool window;
        HRESULT expected;
    };
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "DirectInputTestWindow";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The fifth row gives both exclusive flags and the sixth neither foreground nor background;
    // both pass a window, so it is the flags alone that get them refused.
    const Case cases[] = {
        {DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, false, DI_OK},
        {DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, true, DI_OK},
        {DISCL_EXCLUSIVE | DISCL_FOREGROUND, true, DI_OK},
        {DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, false, E_HANDLE},
        {DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, true, DIERR_INVALIDPARAM},
        {DISCL_NONEXCLUSIVE, true, DIERR_INVALIDPARAM},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, m_device->SetCooperativeLevel(c.window ? hwnd : nullptr, c.flags)) << c.flags;
    DestroyWindow(hwnd);
}

TEST_F(DirectInputTest, CursorAndButtonsOfTheProcess) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "CursorTestWindow";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 100, 50, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd);
    // 130 + 5 = 135 and 70 + 5 = 75 on the screen. A popup without a border has its client origin
    // at the window's 100, 50, which leaves 35, 25 in client coordinates.
    EXPECT_TRUE(SetCursorPos(130, 70));
    platform::testing::MoveMouse(5, 5);
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(135, p.x);
    EXPECT_EQ(75, p.y);
    ASSERT_TRUE(ScreenToClient(hwnd, &p));
    EXPECT_EQ(35, p.x);
    EXPECT_EQ(25, p.y);
    ASSERT_TRUE(ClientToScreen(hwnd, &p));
    EXPECT_EQ(135, p.x);
    for (int button : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}) {
        // GetKeyState returns a SHORT whose top bit means held, so a held button reads as
        // negative.
        EXPECT_GE(GetKeyState(button), 0);
        platform::testing::SetMouseButton(button, true);
        EXPECT_LT(GetKeyState(button), 0);
        platform::testing::SetMouseButton(button, false);
    }
    DestroyWindow(hwnd);
}

int g_ticks = 0;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++g_ticks; }

// Takes WM_TIMER messages until none is left and returns how often CountTick ran, as a difference
// because g_ticks is not set back. DispatchMessageA calls the timer procedure itself for these, so
// no window is needed.
int PumpTimers() {
    const int before = g_ticks;
    MSG m;
    while (PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) DispatchMessageA(&m);
    return g_ticks - before;
}

TEST_F(DirectInputTest, ThreadTimersFollowTheFakeClock) {
    platform::testing::UseFakeClock(true);
    // With no window the system picks the id, and KillTimer needs that returned value later.
    const UINT_PTR id = SetTimer(nullptr, 0, 20, CountTick);
    ASSERT_NE(0u, id);
    EXPECT_EQ(0, PumpTimers());
    // 19 ms is one short of the 20 ms period; the next 1 ms makes it due.
    platform::testing::AdvanceClock(0.019);
    EXPECT_EQ(0, PumpTimers());
    platform::testing::AdvanceClock(0.001);
    EXPECT_EQ(1, PumpTimers());
    EXPECT_EQ(0, PumpTimers());
    for (int i = 0; i < 5; ++i) {
        platform::testing::AdvanceClock(0.02);
        EXPECT_EQ(1, PumpTimers());
    }
    // The clock going back (to the real one) makes the timer due at once, then every period.
    platform::testing::AdvanceClock(3600);
    // 3600 s holds 180,000 periods of 20 ms, yet one message comes: missed periods do not pile up.
    EXPECT_EQ(1, PumpTimers());
    platform::testing::UseFakeClock(false);
    EXPECT_EQ(1, PumpTimers());
    EXPECT_EQ(0, PumpTimers());
    KillTimer(nullptr, id);
}

}  // namespace
}  // namespace pelagor::test
