#pragma once
// The settings program's entry: one mode from the command line, run, and exit code 0.
#include "platform/Win32.h"
#include "platform/Wtl.h"

// The program's application module (one per process, made on first use).
CAppModule& GetAppModule();

// What the two window modes do before and after their windows: COM (multithreaded) with its
// process-wide security, the trackbars' control classes, the application module.
void PrepareWindowThread(HINSTANCE instance);
void ReleaseWindowThread();

// Reads GetCommandLineA, runs the mode it names and returns 0, or 1 for a preview given a handle
// that is not a window.
int RunSettingsProgram(HINSTANCE instance);
