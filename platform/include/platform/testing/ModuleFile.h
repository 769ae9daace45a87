#pragma once
// Test hook for the program file a process reports. Tests only.
#include <string>

namespace platform::testing {

// The program file GetModuleFileNameA reports from now on (a Windows path); empty: the real one.
void SetModuleFileName(const std::string& windowsPath);

}  // namespace platform::testing
