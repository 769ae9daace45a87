#pragma once
// A window's newest painted frame as a cairo picture, for the GTK views that show our windows.
#include <cairo.h>

#include <cstdint>

#include "platform/win32/Types.h"

namespace platform::gtk {

// Takes hwnd's newest frame into `picture` (made, or made again at a new size); `number` is the
// frame it holds. True when what shows changed.
bool TakeNewestFrame(HWND hwnd, cairo_surface_t*& picture, uint64_t& number);

}  // namespace platform::gtk
