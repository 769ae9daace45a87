#pragma once
// The checked-in "Underwater.fx" as a run-time resource, so a test can also take it away.
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Testing.h"

namespace pelagor::test {

inline std::string UnderwaterEffectText() {
    std::ifstream in(PELAGOR_CONTENT_DIR "/shaders/Underwater.fx", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void AddUnderwaterEffect() { platform::testing::AddResource("#10", "UNDERWATER.FX", UnderwaterEffectText()); }

}  // namespace pelagor::test
