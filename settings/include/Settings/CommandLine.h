#pragma once
// The switches Windows starts a screen saver with: which mode to run, and the window handle
// given with it.
#include <string_view>

#include "platform/win32/Types.h"

enum class ScreensaverMode { Configure, Preview, Run, Nothing, ChangePassword };

struct ScreensaverCommand {
    ScreensaverMode mode = ScreensaverMode::Configure;
    // The parent window of the settings dialog or the preview; 0 when none is given.
    UINT number = 0;
};

// The whole command line, program name included. Never fails: an unknown switch runs the screen
// saver, a missing number (or one too long for 32 bits) is 0.
ScreensaverCommand ParseCommandLine(std::string_view commandLine);
