#pragma once
// Test hooks of the GTK view of dialogs: what shows a window, and when it is first drawn. Tests only.
#include <gtk/gtk.h>

#include <functional>

#include "platform/win32/Types.h"

namespace platform::gtk::testing {

// Runs (inside the loop that shows it) each time a dialog or a message box of the view has
// drawn its first frame: the dialog's window (null for a message box) and the GTK window.
// Null removes the hook.
void OnShown(std::function<void(HWND dialog, GtkWindow* window)> hook);
// The widget that shows a dialog's control, or null.
GtkWidget* ControlWidget(HWND control);

}  // namespace platform::gtk::testing
