// The settings program's entry point. The command line is read whole from GetCommandLineA: the
// switches are found behind the program name as Windows wrote it.
#include "Settings/SettingsProgram.h"
#include "platform/WinMain.h"
#include "platform/gtk/DialogView.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Its dialogs and message boxes show on the desktop when there is one.
    platform::gtk::InstallDialogView();
    return RunSettingsProgram(instance);
}
