#pragma once
// The z order of a window's children, for the dialog engine and the controls.
#include <vector>

#include "platform/win32/Types.h"

namespace platform::windows {

// The children of parent (top-level windows for null), topmost first: the order that
// GetWindow(parent, GW_CHILD) and then GW_HWNDNEXT walk, read in one pass over the windows
// instead of one per step.
std::vector<HWND> ChildrenInZOrder(HWND parent);

}  // namespace platform::windows
