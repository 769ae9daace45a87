#pragma once
// The desktop's display going away (its X server or Wayland compositor ended, as at a log-out) is
// the end of the session: the program ends through its own ending (EndWithTheSession), never
// through Xlib's or a toolkit's exit on a broken connection.
struct _XDisplay;
struct wl_display;

namespace platform::windows {

// `what` went away: said once on stderr, and the program ends as at the end of its session.
void DisplayLost(const char* what);
// ... where `what` is the X server `x` is connected to.
void X11DisplayLost(_XDisplay* x);
// Whether the desktop's display went away (until ResetDesktop, for tests).
bool DisplayGone();
void ForgetDisplayLoss();
// The desktop's display answered (its monitors were read): one that cannot be reached later went
// away, where one never reached may be a name left from elsewhere (no window, frames headless).
// Forgotten with the monitors read (ForgetDesktopReached).
void DesktopReached();
void ForgetDesktopReached();
// ... or it listened when the program started (a connection taken, nothing said).
void NoteTheDesktopAtStart();
// When the display answered before and no display named in the environment takes a connection
// now, the loss as DisplayLost says it; true then.
bool LostSinceReached();
// An X11 connection of ours outlives its server: its calls do nothing once the server is gone,
// and the loss ends the program as above instead of Xlib's exit(1).
void SurviveX11Loss(_XDisplay* x);
// Whether a Wayland connection broke: an error on it, or its socket hung up.
bool WaylandConnectionLost(wl_display* display);
// Whether an X11 connection's server closed it, read from the socket alone (no call on the
// connection): Xlib hears of it only when it reads or writes itself, and the GL driver's own
// requests (through xcb) never tell it.
bool X11ConnectionLost(_XDisplay* x);
// X protocol errors (a window the server destroyed as it went) are logged, not Xlib's exit(1).
// Put in before a library that chains to the handler it found (SDL) opens its connection; a
// toolkit's own handler is left in place.
void SurviveX11Errors();

}  // namespace platform::windows
