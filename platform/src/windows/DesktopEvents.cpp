// The desktop's events as the windows' messages (keys, the mouse, closing, the focus), and the
// pump that turns them so.
#include <map>
#include <utility>
#include <vector>

#include "input/Mouse.h"
#include "platform/WindowMessages.h"
#include "platform/testing/Keyboard.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/Mouse.h"
#include "platform/win32/Windows.h"
#include "windows/DisplayLoss.h"
#include "windows/SdlDesktop.h"

namespace platform::windows::desktop {

// Virtual-key codes of the keys a user presses in the window (documented values).
int VirtualKey(SDL_Keycode key, bool& generic, int& genericKey) {
    generic = false;
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + int(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + int(key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + int(key - SDLK_F1);
    static const std::map<SDL_Keycode, std::pair<int, int>> kKeys = {  // key, its generic key
        {SDLK_BACKSPACE, {VK_BACK, 0}}, {SDLK_TAB, {VK_TAB, 0}}, {SDLK_RETURN, {VK_RETURN, 0}},
        {SDLK_ESCAPE, {VK_ESCAPE, 0}}, {SDLK_SPACE, {VK_SPACE, 0}}, {SDLK_PRINTSCREEN, {VK_SNAPSHOT, 0}},
        {SDLK_DELETE, {VK_DELETE, 0}}, {SDLK_KP_PLUS, {VK_ADD, 0}}, {SDLK_KP_MINUS, {VK_SUBTRACT, 0}},
        {SDLK_MINUS, {VK_OEM_MINUS, 0}}, {SDLK_PERIOD, {VK_OEM_PERIOD, 0}}, {SDLK_PAGEUP, {0x21, 0}},
        {SDLK_PAGEDOWN, {0x22, 0}}, {SDLK_END, {0x23, 0}}, {SDLK_HOME, {0x24, 0}}, {SDLK_LEFT, {0x25, 0}},
        {SDLK_UP, {0x26, 0}}, {SDLK_RIGHT, {0x27, 0}}, {SDLK_DOWN, {0x28, 0}}, {SDLK_INSERT, {0x2D, 0}},
        {SDLK_LSHIFT, {VK_LSHIFT, VK_SHIFT}}, {SDLK_RSHIFT, {VK_RSHIFT, VK_SHIFT}},
        {SDLK_LCTRL, {VK_LCONTROL, VK_CONTROL}}, {SDLK_RCTRL, {VK_RCONTROL, VK_CONTROL}},
        {SDLK_LALT, {0xA4, VK_MENU}}, {SDLK_RALT, {0xA5, VK_MENU}}};
    const auto it = kKeys.find(key);
    if (it == kKeys.end()) return 0;
    generic = it->second.second != 0;
    genericKey = it->second.second;
    return it->second.first;
}

// The MK_ flags of the mouse messages: the buttons and modifier keys held now.
WPARAM MouseKeys() {
    WPARAM keys = 0;
    const std::pair<int, WPARAM> flags[] = {{VK_LBUTTON, MK_LBUTTON}, {VK_RBUTTON, MK_RBUTTON},
                                            {VK_MBUTTON, MK_MBUTTON}, {VK_SHIFT, MK_SHIFT},
                                            {VK_CONTROL, MK_CONTROL}};
    for (const auto& [key, flag] : flags)
        if (GetKeyState(key) < 0) keys |= flag;
    return keys;
}

LPARAM PointParam(LONG x, LONG y) { return LPARAM((DWORD(WORD(SHORT(x)))) | (DWORD(WORD(SHORT(y))) << 16)); }

// The mouse in a shown window moves the process's cursor, feeds DirectInput's motion and reaches
// the window procedure as WM_MOUSEMOVE, the button messages and WM_MOUSEWHEEL.
void ForwardMouse(HWND hwnd, const SDL_Event& e) {
    POINT at = {0, 0};
    if (e.type == SDL_MOUSEMOTION) {
        at = POINT{e.motion.x, e.motion.y};
        input::AddMouseMotion(e.motion.xrel, e.motion.yrel, 0);
    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        at = POINT{e.button.x, e.button.y};
    } else {
        GetCursorPos(&at);
        ScreenToClient(hwnd, &at);
    }
    POINT screen = at;
    ClientToScreen(hwnd, &screen);
    input::PlaceCursor(screen.x, screen.y);
    if (e.type == SDL_MOUSEMOTION) {
        // The window says which cursor it wants before it hears of the move.
        PostMessageA(hwnd, WM_SETCURSOR, WPARAM(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        PostMessageA(hwnd, WM_MOUSEMOVE, MouseKeys(), PointParam(at.x, at.y));
    } else if (e.type == SDL_MOUSEWHEEL) {
        const int delta = (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * WHEEL_DELTA;
        input::AddMouseMotion(0, 0, delta);
        const WPARAM w = (WPARAM(WORD(SHORT(delta))) << 16) | MouseKeys();
        PostMessageA(hwnd, WM_MOUSEWHEEL, w, PointParam(screen.x, screen.y));
    } else {
        static const std::map<Uint8, std::pair<int, UINT>> kButtons = {  // key, its down message
            {SDL_BUTTON_LEFT, {VK_LBUTTON, WM_LBUTTONDOWN}},
            {SDL_BUTTON_RIGHT, {VK_RBUTTON, WM_RBUTTONDOWN}},
            {SDL_BUTTON_MIDDLE, {VK_MBUTTON, WM_MBUTTONDOWN}}};
        const auto it = kButtons.find(e.button.button);
        if (it == kButtons.end()) return;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        input::SetButton(it->second.first, down);
        // The up message follows its down message (WM_LBUTTONUP = WM_LBUTTONDOWN + 1).
        PostMessageA(hwnd, it->second.second + (down ? 0 : 1), MouseKeys(), PointParam(at.x, at.y));
    }
}

void DesktopWindows::Pump() {
    std::unique_lock<std::mutex> lock(m_lock);
    // SDL does not say when the display went away, and Xlib only once it reads (DisplayLoss.cpp):
    // nothing more goes to a display that is gone.
    NoticeLoss();
    // The desktop opens for a shown window only when one of them would appear there.
    if (!m_toShow.empty() && TakeWindowsToShow() && Reachable()) ShowShownWindows();
    if (!m_open || m_shown.empty() || m_thread != std::this_thread::get_id()) return;
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (it->second.blank && !IsWindowVisible(it->first)) {
            if (it->first == m_managed) m_managed = nullptr;
            Close(it->second);
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
    if (DisplayGone()) return;
    ApplyCursor();
    std::vector<std::pair<HWND, bool>> focus;  // told once the events say where the focus ends
    for (auto& [hwnd, shown] : m_shown) ApplyShown(shown);
    if (DisplayGone()) return;  // noticed as a window was hidden: its events are not read
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_SYSWMEVENT) {
            if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11) KeepWallpapersBelow(e.syswm.msg->msg.x11.event);
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
            if (HWND hwnd = Owner(e.window.windowID)) PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                                                 e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)) {
            if (HWND hwnd = Owner(e.window.windowID))
                focus.emplace_back(hwnd, e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            if (HWND hwnd = Owner(e.window.windowID); hwnd && m_shown[hwnd].fill) Fill(m_shown[hwnd]);
            if (m_managed && Owner(e.window.windowID) == m_managed) CoverAroundManaged();
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_MOVED) {
            if (m_managed && Owner(e.window.windowID) == m_managed) CoverAroundManaged();
        } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            HWND hwnd = Owner(e.key.windowID);
            bool generic = false;
            int genericKey = 0;
            const int vk = VirtualKey(e.key.keysym.sym, generic, genericKey);
            if (!hwnd || !vk) continue;
            const bool down = e.type == SDL_KEYDOWN;
            platform::testing::SetKeyDown(vk, down);  // the one keyboard state GetKeyState reads
            // Repeat count 1, the scan code, the previous state (bit 30) and the transition (bit 31).
            LPARAM bits = 1 | (LPARAM(e.key.keysym.scancode & 0xff) << 16);
            if (!down || e.key.repeat) bits |= LPARAM(1) << 30;
            if (!down) bits |= LPARAM(1) << 31;
            PostMessageA(hwnd, down ? WM_KEYDOWN : WM_KEYUP, WPARAM(generic ? genericKey : vk), bits);
        } else if (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
                   e.type == SDL_MOUSEWHEEL) {
            // The three events keep their window id at the same place.
            if (HWND hwnd = Owner(e.motion.windowID)) ForwardMouse(hwnd, e);
        }
    }
    if (focus.empty()) return;
    // Where the focus ends: the last window that gained it in these events, else SDL's own view.
    SDL_Window* focused = SDL_GetKeyboardFocus();
    HWND focusedNow = focused ? Owner(SDL_GetWindowID(focused)) : nullptr;
    for (const auto& [hwnd, gained] : focus)
        if (gained) focusedNow = hwnd;
    for (const auto& [hwnd, gained] : focus) DesktopFocusChanged(hwnd, gained, focusedNow);
}

}  // namespace platform::windows::desktop
