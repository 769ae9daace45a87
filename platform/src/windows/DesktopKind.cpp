#include "windows/DesktopKind.h"

#include <cstdlib>

namespace platform::windows {

bool DesktopChoice::OnCompositor() {
    return std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// A wallpaper kept below by XWayland's window manager must be an X11 window, whatever SDL would
// choose on Wayland.
const char* DesktopChoice::ForcedDriver() const {
    return m_wallpaper == WallpaperWay::kXWaylandDesktopWindow ? "x11" : nullptr;
}

bool DesktopChoice::Opened(SDL_SYSWM_TYPE subsystem) {
    if (subsystem == SDL_SYSWM_X11)
        m_kind = OnCompositor() ? DesktopKind::kXWayland : DesktopKind::kX11;
    else if (subsystem == SDL_SYSWM_WAYLAND)
        m_kind = DesktopKind::kWayland;
    else
        m_kind = DesktopKind::kHeadless;
    return Opened();
}

// Wayland has no desktop-type window: the compositor's background layer where it offers one,
// whether SDL talks to the compositor itself or through XWayland, unless the wallpaper settled on
// XWayland's window manager.
bool DesktopChoice::WallpaperTriesLayer() const {
    return OnCompositor() && m_wallpaper != WallpaperWay::kXWaylandDesktopWindow;
}

bool DesktopChoice::WallpaperMayGoThroughXWayland(bool desktopTried) const {
    return !desktopTried || m_kind == DesktopKind::kX11 || m_kind == DesktopKind::kXWayland;
}

}  // namespace platform::windows
