#pragma once
// Text helpers shared by the platform's areas.
#include <string>
#include <string_view>

// ASCII lower case (names of window classes, mnemonics, ...).
std::string Lower(std::string_view text);
