#pragma once
// Seams for desktop toolkits that only the programs link (platform/gtk): a background layer that
// the wallpaper uses where the compositor offers one, and a pump run with the desktop's events.
// Without them the platform shows every window through SDL2.
#include <cstdint>
#include <memory>

namespace platform {

// A surface the compositor keeps below every window, on one of its outputs.
class WallpaperLayer {
public:
    virtual ~WallpaperLayer() = default;
    // False where the compositor offers no such layer: the wallpaper is then a window of its own.
    virtual bool Open(const char* title) = 0;
    // Puts the surface on the output of the monitor the wallpaper's window covers (its rectangle
    // in the display server's coordinates); nothing shows before.
    virtual void Cover(int x, int y, int width, int height) = 0;
    // Shows a frame: rows of 0xAARRGGBB words (BGRA bytes), stride in pixels, scaled to the layer.
    virtual void Show(const uint32_t* argb, unsigned width, unsigned height, unsigned stride) = 0;
    // Takes the layer off the outputs (false), giving the desktop back, or puts it back (true).
    virtual void SetShown(bool shown) = 0;
};

using WallpaperLayerMaker = std::unique_ptr<WallpaperLayer> (*)();

// Windows show on a desktop: a display is there ($DISPLAY or $WAYLAND_DISPLAY) and
// $PELAGOR_HEADLESS does not keep them off (its value "dialogs" keeps only dialogs and message
// boxes off).
bool ShowsWindowsOnDesktop();

// Set before the first window is shown; asked only on Wayland, for the wallpaper's window.
void SetWallpaperLayerMaker(WallpaperLayerMaker maker);
// Whether a wallpaper's window can stay below every other window on this desktop: headless, on
// X11 (a window manager or the window itself keeps it there), or on Wayland where the compositor
// offers a background layer (opened here for the wallpaper's window), else where XWayland's window
// manager keeps desktop-type windows below (it lists the type in the root's _NET_SUPPORTED): the
// wallpaper's window is then an X11 one. Elsewhere it would be an ordinary window over the user's
// windows.
bool WallpaperStaysBelow(const char* title);
// The toolkit's connection to the desktop's display broke (`what` went away: its X server or
// Wayland compositor ended, as at a log-out): the program ends as at the end of its session
// (EndWithTheSession), once, from any thread.
void DesktopDisplayLost(const char* what);
// Whether the socket `fd` of the toolkit's display connection hung up (its server closed it, or
// it failed), seen without reading it.
bool DisplayConnectionHungUp(int fd);
// An X11 connection (a ::Display*) the toolkit opened: once its server is gone its calls do
// nothing and DesktopDisplayLost follows, in place of Xlib's exit (or the toolkit's own handler,
// which this replaces: call it after the toolkit opened the display).
void SurviveX11ConnectionLoss(void* xDisplay);
// Runs in the thread that pumps the desktop's events, each time it does.
void SetDesktopPump(void (*pump)());
// While the calling thread waits for its messages it runs `wait(timeoutMs)` (the toolkit's loop,
// once; -1: no time limit) instead of sleeping, and whatever wakes the thread's queue (a post, a
// message sent from another thread or process, a timer) writes to `wakeFd`, an eventfd that loop
// watches. A null `wait` puts the plain wait back.
void SetMessageWait(int wakeFd, void (*wait)(int timeoutMs));

}  // namespace platform
