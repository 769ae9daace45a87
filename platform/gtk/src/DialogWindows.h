#pragma once
// What the GTK view of dialogs shows, for the other parts of platform/gtk (a child window's frames
// painted into a dialog, for one). Only in GTK's thread; null for what the view does not show.
#include <gtk/gtk.h>

#include "platform/win32/Types.h"

namespace platform::gtk {

// The GtkWindow of a dialog.
GtkWidget* DialogWindow(HWND dialog);
// The GtkFixed holding a dialog's controls at their rectangles (pixels of the dialog's client area).
GtkWidget* DialogControls(HWND dialog);
// The widget of one control.
GtkWidget* DialogControl(HWND control);

}  // namespace platform::gtk
