// The command-line text a Windows program's WinMain receives.
#include "platform/WinMain.h"

namespace platform {

const char* CommandLineAfterProgram(const char* line) {
    if (!line) return "";
    const char* p = line;
    if (*p == '"') {
        // A quoted program token ends at the next quote, blanks inside it included.
        ++p;
        while (*p && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

}  // namespace platform
