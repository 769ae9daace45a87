#pragma once
// The checked-in "Underwater.fx" as a run-time resource, so a test can also take it away.
#include <string>

#include "common/SuiteFolders.h"
#include "platform/Testing.h"

namespace pelagor::test {

inline std::string UnderwaterEffectText() { return ContentFileText("shaders/Underwater.fx"); }

inline void AddUnderwaterEffect() { platform::testing::AddResource("#10", "UNDERWATER.FX", UnderwaterEffectText()); }

}  // namespace pelagor::test
