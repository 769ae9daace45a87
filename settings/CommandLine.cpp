#include "Settings/CommandLine.h"

#include <cstdint>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipProgramName(std::string_view line) {
    if (!line.empty() && line[0] == '"') {
        const size_t close = line.find('"', 1);
        return close == std::string_view::npos ? line.size() : close + 1;
    }
    // An unquoted name ends at its first blank, even inside "C:\Program Files\...": whatever
    // follows that blank is scanned for the switch, as Windows' own screen savers do.
    const size_t blank = line.find(' ');
    return blank == std::string_view::npos ? line.size() : blank + 1;
}

int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The first run of digits at or behind `from`, decimal, or hexadecimal behind "0x" (as X11 hosts
// write window ids); 0 when there is none or it needs more than 32 bits (a window handle never does).
UINT ReadNumber(std::string_view line, size_t from) {
    while (from < line.size() && !IsDigit(line[from])) ++from;
    const bool hex = from + 2 < line.size() && line[from] == '0' && (line[from + 1] == 'x' || line[from + 1] == 'X') &&
                     HexDigit(line[from + 2]) >= 0;
    if (hex) from += 2;
    const uint64_t base = hex ? 16 : 10;
    uint64_t value = 0;
    for (; from < line.size() && (hex ? HexDigit(line[from]) >= 0 : IsDigit(line[from])); ++from) {
        value = value * base + uint64_t(HexDigit(line[from]));
        if (value > UINT32_MAX) return 0;
    }
    return UINT(value);
}

}  // namespace

ScreensaverCommand ParseCommandLine(std::string_view line) {
    size_t position = SkipProgramName(line);
    if (position >= line.size()) return {ScreensaverMode::Configure, 0};
    position = line.find_first_of("/-", position);
    if (position == std::string_view::npos) return {ScreensaverMode::Configure, 0};
    ++position;
    const char letter = position < line.size() ? line[position] : '\0';
    switch (letter) {
        case 'c':
        case 'C': return {ScreensaverMode::Configure, ReadNumber(line, position + 1)};
        case 'p':
        case 'P': return {ScreensaverMode::Preview, ReadNumber(line, position + 1)};
        case 'a':
        case 'A': return {ScreensaverMode::ChangePassword, ReadNumber(line, position + 1)};
        case 't':
        case 'T': return {ScreensaverMode::Nothing, 0};
        default: return {ScreensaverMode::Run, 0};
    }
}
