#pragma once
// The desktop the programs run on: whether they show windows there, and its real monitors.
#include <vector>

#include "platform/Displays.h"
#include "platform/win32/Types.h"

namespace platform::windows {

// A display is there ($DISPLAY or $WAYLAND_DISPLAY) and $PELAGOR_HEADLESS does not keep windows
// off it (its value "dialogs" keeps only the dialogs and message boxes off).
bool DesktopWanted();

// Whether the Wayland compositor ($WAYLAND_DISPLAY) announces a seat; true when it cannot be asked.
// A headless compositor without input devices may offer none.
bool CompositorOffersSeat();

// The display server's monitors as the platform's displays, in desktop coordinates: the primary
// monitor first with its corner at (0, 0); *origin is where that corner lies on the server's
// screen. Empty when the server cannot be asked.
std::vector<VirtualDisplay> ReadDesktopMonitors(POINT* origin);

// The server's position of desktop coordinate (0, 0) for the current display set ((0, 0) for
// virtual monitors).
POINT DesktopOrigin();

}  // namespace platform::windows
