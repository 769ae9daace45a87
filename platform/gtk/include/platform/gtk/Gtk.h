#pragma once
// GTK 3 for the programs. GTK lives in the thread that first starts it (the one running the
// message loop) and runs only when that loop pumps the desktop's events.
#include <functional>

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
// Looks at GTK's connection now (the watch sees a loss only once GTK's loop runs): whether the
// display went away, reported then as the watch reports it.
bool DisplayLostNow();
// Runs `call`, a GDK call that may wait on the display: on Wayland, presenting a window waits for
// the compositor's answer and, once the connection broke, goes on waiting, busily, for good.
// Should the display go while the call runs and the call not come back, the end of the session
// is reported from another thread and the process ends there (exit code 0).
void CallWatchingDisplay(const std::function<void()>& call);
// The wallpaper goes to the compositor's background layer where it offers layer-shell, and GTK
// is pumped with the desktop's events. Call before the first window is shown.
void UseForDesktop();

}  // namespace platform::gtk
