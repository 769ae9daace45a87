#pragma once
// Windows of other programs on the desktop, named by the display server's own ids: an X11 window
// id, as a screen-saver host hands one over on its command line for a preview to show in.
#include <cstdint>

#include "platform/win32/Types.h"

namespace platform {

// The client size of the desktop's window `id`; false when windows do not show on the desktop
// (platform::ShowsWindowsOnDesktop) or `id` names no window of its X11 display.
bool ForeignWindowSize(uint64_t id, SIZE* size);

// Shows `window` (one of ours, top level) inside the desktop's window `id`: a child window of it
// at its top-left corner, of `window`'s size, showing what `window` paints. When the desktop's
// window goes (its owner destroys it), `window` is sent WM_CLOSE. False when it cannot be shown.
bool ShowInForeignWindow(HWND window, uint64_t id);

}  // namespace platform
