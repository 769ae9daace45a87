#pragma once
// The process's ordinary top-level windows on the desktop through GTK 3: each one a GtkWindow of
// its size showing what the window painted, with the newest frames of its child windows (those
// of other processes too, such as a screen saver's preview) over it at their places. The frames
// come from memory, so the same path works on X11 and on Wayland.
namespace platform::gtk {

// Puts the view in place when windows show on the desktop (platform::ShowsWindowsOnDesktop) and
// GTK starts; true when it is in place. Call once, early, in the thread that runs
// the message loop and creates the windows (GTK lives there).
bool InstallSurfaceWindows();

}  // namespace platform::gtk
