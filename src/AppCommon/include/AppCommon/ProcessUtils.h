#pragma once
// Starting other programs and finding our own.
#include <string>

#include "platform/Win32.h"

// A path (often registry text) as the quoted program part of a command line: quotes in it are
// dropped (no Windows path holds one) so it can never end early and add arguments.
std::string QuoteProgramPath(const std::string& path);

// Starts a program: through ShellExecuteA (a document or URL) when useShell is set, else with
// CreateProcessA, the file quoted as one program path before the parameters. On a secure
// screen saver desktop the hook library is tried first; it does not exist here.
bool LaunchProgram(const std::string& file, const std::string& parameters, bool useShell);
// CreateProcessA of a whole command line in a normally shown window; on success the caller owns
// the two handles in `process`, on failure they stay null.
bool StartShownProcess(std::string commandLine, PROCESS_INFORMATION& process);
// The program's own Windows path up to and including its last '\'.
std::string GetModuleFolder();
