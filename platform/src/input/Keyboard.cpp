/*
 * Keeps the held and toggled state of 256 virtual keys and answers GetKeyState from it. The
 * testing functions change the table directly, while SendKeyDown only sends the window message and
 * leaves the table alone.
 */
#include <atomic>

#include "platform/testing/Keyboard.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/Windows.h"

namespace {

// Bit 0: held, bit 1: toggled. One table for the process: there is one keyboard.
std::atomic<unsigned char> g_keys[256];

bool Held(int key) { return key >= 0 && key < 256 && (g_keys[key].load() & 1); }

}  // namespace

SHORT WINAPI GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    bool held = Held(virtualKey);
    // The generic key also counts as held while either sided key is.
    if (virtualKey == VK_SHIFT) held = held || Held(VK_LSHIFT) || Held(VK_RSHIFT);
    if (virtualKey == VK_CONTROL) held = held || Held(VK_LCONTROL) || Held(VK_RCONTROL);
    const bool toggled = g_keys[virtualKey].load() & 2;
    return SHORT((held ? 0x8000 : 0) | (toggled ? 1 : 0));
}

namespace platform::testing {

void SetKeyDown(int virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey > 255) return;
    unsigned char state = g_keys[virtualKey].load();
    // Only a change from up to down flips the toggle, so repeated downs don't. From 0, down, up,
    // down, up gives 3, 2, 1, 0.
    if (down && !(state & 1)) state ^= 2;
    state = (state & ~1) | (down ? 1 : 0);
    g_keys[virtualKey].store(state);
}

void ReleaseAllKeys() {
    for (auto& key : g_keys) key.store(0);
}

LRESULT SendKeyDown(HWND hwnd, int virtualKey) {
    return SendMessageA(hwnd, WM_KEYDOWN, WPARAM(virtualKey), LPARAM(1));
}

}  // namespace platform::testing
