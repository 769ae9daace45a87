#include "windows/DesktopWindows.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/testing/Keyboard.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/Windows.h"

namespace platform::windows {

namespace {

struct Shown {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
};

// The desktop windows of the process. SDL's video calls stay on the thread that opened it.
class DesktopWindows {
public:
    ~DesktopWindows() {
        for (auto& [hwnd, shown] : m_shown) Close(shown);
        if (m_open) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void Show(HWND hwnd, const uint32_t* argb, UINT width, UINT height, UINT stride);
    void Pump();
    void Forget(HWND hwnd);

private:
    bool Available();
    static void Close(Shown& s) {
        if (s.texture) SDL_DestroyTexture(s.texture);
        if (s.renderer) SDL_DestroyRenderer(s.renderer);
        if (s.window) SDL_DestroyWindow(s.window);
        s = Shown();
    }
    HWND Owner(Uint32 windowId) const {
        for (const auto& [hwnd, shown] : m_shown)
            if (SDL_GetWindowID(shown.window) == windowId) return hwnd;
        return nullptr;
    }

    std::mutex m_lock;
    bool m_tried = false, m_open = false;
    std::thread::id m_thread;
    std::map<HWND, Shown> m_shown;
};

DesktopWindows g_desktop;

bool WantsWindows() {
    const char* show = std::getenv("PELAGOR_SHOW_WINDOWS");
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    return show && *show && std::strcmp(show, "0") != 0 && display;
}

bool DesktopWindows::Available() {
    if (m_tried) return m_open && m_thread == std::this_thread::get_id();
    m_tried = true;
    if (!WantsWindows()) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "pelagor: no desktop window (%s); drawing headless\n", SDL_GetError());
        return false;
    }
    m_open = true;
    m_thread = std::this_thread::get_id();
    return true;
}

void DesktopWindows::Show(HWND hwnd, const uint32_t* argb, UINT width, UINT height, UINT stride) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Available() || !argb || width == 0 || height == 0) return;
    Shown& s = m_shown[hwnd];
    if (!s.window) {
        char title[256] = "Pelagor";
        GetWindowTextA(hwnd, title, sizeof title);
        s.window = SDL_CreateWindow(title[0] ? title : "Pelagor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(width),
                                    int(height), SDL_WINDOW_RESIZABLE);
        s.renderer = s.window ? SDL_CreateRenderer(s.window, -1, 0) : nullptr;
        if (!s.renderer) {
            std::fprintf(stderr, "pelagor: no desktop window (%s); drawing headless\n", SDL_GetError());
            Close(s);
            m_shown.erase(hwnd);
            m_open = false;  // once: later frames stay headless
            return;
        }
    }
    if (!s.texture || s.width != int(width) || s.height != int(height)) {
        if (s.texture) SDL_DestroyTexture(s.texture);
        s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, int(width), int(height));
        s.width = int(width);
        s.height = int(height);
    }
    if (!s.texture) return;
    SDL_UpdateTexture(s.texture, nullptr, argb, int(stride * 4));
    SDL_RenderClear(s.renderer);
    SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
    SDL_RenderPresent(s.renderer);
}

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

void DesktopWindows::Pump() {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_open || m_shown.empty() || m_thread != std::this_thread::get_id()) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
            if (HWND hwnd = Owner(e.window.windowID)) PostMessageA(hwnd, WM_CLOSE, 0, 0);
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
        }
    }
}

void DesktopWindows::Forget(HWND hwnd) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_shown.find(hwnd);
    if (it == m_shown.end() || m_thread != std::this_thread::get_id()) return;
    Close(it->second);
    m_shown.erase(it);
}

}  // namespace

void ShowOnDesktop(HWND hwnd, const uint32_t* argb, UINT width, UINT height, UINT stride) {
    g_desktop.Show(hwnd, argb, width, height, stride);
    g_desktop.Pump();
}

void PumpDesktopEvents() { g_desktop.Pump(); }

void ForgetDesktopWindow(HWND hwnd) { g_desktop.Forget(hwnd); }

}  // namespace platform::windows
