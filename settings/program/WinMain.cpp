// The settings program's entry point. The command line is read whole from GetCommandLineA: the
// switches are found behind the program name as Windows wrote it.
#include "Settings/SettingsProgram.h"
#include "platform/WinMain.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return RunSettingsProgram(instance); }
