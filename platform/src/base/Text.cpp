/*
 * Lowers text byte by byte; the unsigned cast keeps tolower's argument valid.
 */
#include "base/Text.h"

#include <cctype>

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}
