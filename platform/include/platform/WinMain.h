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

}  // namespace platform
