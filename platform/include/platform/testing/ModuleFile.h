#pragma once
// Test hooks for the program file and command line a process reports. Tests only.
#include <string>

namespace platform::testing {

// The program file GetModuleFileNameA reports from now on (a Windows path); empty: the real one.
void SetModuleFileName(const std::string& windowsPath);

// The command line GetCommandLineA reports from now on; empty: the process's own.
void SetCommandLine(const std::string& commandLine);

}  // namespace platform::testing
