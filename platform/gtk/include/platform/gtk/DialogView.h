#pragma once
// The programs' dialogs and message boxes on the desktop, through GTK 3.
namespace platform::gtk {

// Puts the GTK view of dialogs and message boxes in place when a display exists ($DISPLAY or
// $WAYLAND_DISPLAY) and $PELAGOR_HEADLESS is unset; GTK itself starts with the first dialog or
// message box, in the thread that shows it. True when the view is in place. Call once, early, in
// the thread that runs the dialogs.
bool InstallDialogView();

}  // namespace platform::gtk
