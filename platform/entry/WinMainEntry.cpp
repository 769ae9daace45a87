// `main` for the programs: Windows starts them at WinMain, so this is the one place that does.
#include <string>

#include "platform/WinMain.h"

int main() {
    platform::EndOnTerminationSignals();
    platform::NoteTheDesktopAtStart();
    // A copy: the program may keep the text for its whole life and edit it in place.
    std::string arguments = platform::CommandLineAfterProgram(GetCommandLineA());
    return WinMain(GetModuleHandleA(nullptr), nullptr, arguments.data(), SW_SHOWDEFAULT);
}
