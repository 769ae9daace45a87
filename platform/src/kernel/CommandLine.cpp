// The Windows C run-time's rules for splitting and quoting command-line arguments.
#include "kernel/Process.h"

namespace platform::kernel {

// Blanks separate arguments only outside quotes, and quotes may open and close in mid-argument: a"
// b"c is the single argument a bc.
std::vector<std::string> SplitArguments(std::string_view text) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            const char c = text[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                size_t slashes = 0;
                while (i < n && text[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && text[i] == '"') {
                    // 2n backslashes + quote: n backslashes, the quote delimits; 2n+1: a literal quote.
                    arg.append(slashes / 2, '\\');
                    // Three backslashes and a quote give one backslash and a literal quote. After
                    // an even count the quote is not consumed here; the next turn of the loop sees
                    // it and toggles quoted.
                    if (slashes % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (quoted && i + 1 < n && text[i + 1] == '"') {
                    arg += '"';  // "" inside quotes is a literal quote
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        // Pushed even when empty, so "" yields an empty argument. An unclosed quote runs to the
        // end of the text.
        args.push_back(std::move(arg));
    }
    return args;
}

std::string QuoteArgument(const std::string& argument) {
    // Backslashes alone need no quoting, as they are literal unless a quote follows. An empty
    // argument must be quoted or it would vanish when split.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            // Doubles the pending backslashes and adds one to escape the quote, the odd count
            // SplitArguments turns back into a literal quote.
            out.append(slashes * 2 + 1, '\\');
        } else {
            out.append(slashes, '\\');
        }
        slashes = 0;
        out += c;
    }
    // Trailing backslashes meet the closing quote, so they are doubled to keep it a delimiter.
    out.append(slashes * 2, '\\');
    out += '"';
    return out;
}

}  // namespace platform::kernel
