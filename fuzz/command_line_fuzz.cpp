// The settings program's command line as Windows passes it.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "Settings/CommandLine.h"

namespace {

// Whether the line spells the number: in decimal, or in hexadecimal behind "0x" (any case, with
// leading zeros), as window ids are written.
bool SpelledIn(const std::string& line, UINT number) {
    if (line.find(std::to_string(number)) != std::string::npos) return true;
    std::string lower = line;
    for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
    char hex[16];
    snprintf(hex, sizeof hex, "%x", number);
    for (size_t at = lower.find("0x"); at != std::string::npos; at = lower.find("0x", at + 1)) {
        const size_t digits = lower.find_first_not_of('0', at + 2);
        if (digits != std::string::npos && lower.compare(digits, strlen(hex), hex) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line = pelagor::fuzz::Text(data, size);
    const ScreensaverCommand command = ParseCommandLine(line);
    using pelagor::fuzz::Require;
    Require(command.mode >= ScreensaverMode::Configure && command.mode <= ScreensaverMode::ChangePassword,
            "a known mode");
    if (command.mode == ScreensaverMode::Run || command.mode == ScreensaverMode::Nothing)
        Require(command.number == 0, "no number without a mode that takes one");
    // A number can only come from digits of the line itself.
    if (command.number != 0) Require(SpelledIn(line, command.number), "number from the line");
    return 0;
}
