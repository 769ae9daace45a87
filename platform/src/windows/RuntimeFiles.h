#pragma once
// The files a process keeps in the runtime folder while it lives (its mailbox, its window list,
// its windows' shared frames): noted when made, removed when the process ends, however it ends
// through ExitProcess or a return from main.
#include <string>

namespace platform::windows {

void NoteRuntimeFile(const std::string& path);
void ForgetRuntimeFile(const std::string& path);
// Removes every noted file of this process (not of a parent it was forked from).
void RemoveRuntimeFiles();

}  // namespace platform::windows
