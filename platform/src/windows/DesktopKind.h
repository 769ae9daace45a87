#pragma once
// Which desktop the process's windows appear on, and where the wallpaper's window goes on it:
// decided here, asked by the rest of the desktop windows' code (DesktopWindows.cpp and friends).
#include <SDL_syswm.h>

namespace platform::windows {

enum class DesktopKind {
    kHeadless,  // no display, or kept off ($PELAGOR_HEADLESS), or not opened yet
    kX11,       // an X server with no Wayland compositor
    kXWayland,  // X11 windows through a Wayland compositor's X server
    kWayland,   // Wayland windows on the compositor itself
};

// How a wallpaper's window stays below the other windows, once WallpaperStaysBelow settled it.
enum class WallpaperWay {
    kUnsettled,              // not asked: X11 needs nothing settled, Wayland tries a layer when it opens
    kBackgroundLayer,        // the compositor's background layer (frames from memory)
    kXWaylandDesktopWindow,  // an X11 desktop-type window that XWayland's window manager keeps below
};

class DesktopChoice {
public:
    // A Wayland compositor runs the desktop ($WAYLAND_DISPLAY), whatever SDL talks to.
    static bool OnCompositor();
    // The video driver SDL must open the desktop with (null: SDL's own choice).
    const char* ForcedDriver() const;
    // SDL opened the desktop over `subsystem`; false where it is neither X11 nor Wayland.
    bool Opened(SDL_SYSWM_TYPE subsystem);
    void Closed() { *this = DesktopChoice(); }
    DesktopKind Kind() const { return m_kind; }
    bool Opened() const { return m_kind != DesktopKind::kHeadless; }

    void SettleWallpaper(WallpaperWay way) { m_wallpaper = way; }
    WallpaperWay Wallpaper() const { return m_wallpaper; }
    // Whether a wallpaper's window may open the background layer when it opens.
    bool WallpaperTriesLayer() const;
    // Whether a settled wallpaper may still go through XWayland: not once the desktop opened natively.
    bool WallpaperMayGoThroughXWayland(bool desktopTried) const;
    // Whether the wallpaper's window lowers itself where no window manager runs: on a bare X server
    // (through XWayland the compositor's manager keeps it, or it refuses).
    bool WallpaperMayLowerItself() const { return m_kind == DesktopKind::kX11; }

private:
    DesktopKind m_kind = DesktopKind::kHeadless;
    WallpaperWay m_wallpaper = WallpaperWay::kUnsettled;
};

}  // namespace platform::windows
