#pragma once
// GTK 3 for the programs. GTK lives in the thread that first starts it (the one running the
// message loop) and runs only when that loop pumps the desktop's events.
namespace platform::gtk {

// Starts GTK on first use, keeping the process's locale; false without a display or when called
// from another thread than the first.
bool Start();
// Handles GTK's pending events without waiting; nothing before Start or in another thread, or
// once the display went away.
void Pump();
// GTK's display went away (its server or compositor ended): GTK's loop must not run again, and
// the program ends as at the end of its session (platform::DesktopDisplayLost).
bool DisplayGone();
// The wallpaper goes to the compositor's background layer where it offers layer-shell, and GTK
// is pumped with the desktop's events. Call before the first window is shown.
void UseForDesktop();

}  // namespace platform::gtk
