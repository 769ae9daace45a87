// The settings program's command line as Windows passes it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Settings/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line = pelagor::fuzz::Text(data, size);
    const ScreensaverCommand command = ParseCommandLine(line);
    using pelagor::fuzz::Require;
    Require(command.mode >= ScreensaverMode::Configure && command.mode <= ScreensaverMode::ChangePassword,
            "a known mode");
    if (command.mode == ScreensaverMode::Run || command.mode == ScreensaverMode::Nothing)
        Require(command.number == 0, "no number without a mode that takes one");
    // A number can only come from digits of the line itself.
    if (command.number != 0) Require(line.find(std::to_string(command.number)) != std::string::npos, "number from the line");
    return 0;
}
