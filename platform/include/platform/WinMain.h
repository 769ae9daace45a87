#pragma once
// The programs' entry point as Windows calls it: the platform's `main` (library
// pelagor_winmain) calls the program's WinMain with the module handle, the command-line text
// after the program token, and SW_SHOWDEFAULT.
#include "platform/Win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

namespace platform {

// What WinMain receives of a whole command line: the text after the program token (quoted or
// not) and the blanks that follow it.
const char* CommandLineAfterProgram(const char* commandLine);

// From now on SIGINT, SIGTERM and SIGHUP end the program as its user would: its visible windows
// (top-level ones that take input, and its wallpaper) are sent WM_CLOSE, or with none the main
// thread's loop gets WM_QUIT. A second signal before the program ended ends it at once.
void EndOnTerminationSignals();
// The session ends (the desktop's display went away): the program ends as on a signal above, but
// this is no signal of the user's: neither it nor any signal beside it (before or after) ends the
// program at once. Once; nothing where EndOnTerminationSignals was not called (tests that hold a
// display of their own).
void EndWithTheSession();
// Whether the desktop's display ($DISPLAY, $WAYLAND_DISPLAY) listens at the program's start: one
// that did and no longer takes a connection when the first window opens went away meanwhile (the
// session ended, and the program ends with it), where one that never did is no desktop at all
// (frames are drawn headless).
void NoteTheDesktopAtStart();

}  // namespace platform
