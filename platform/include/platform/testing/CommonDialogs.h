#pragma once
// Test hooks for the open-file dialog: answers queue up, one per dialog, ahead of any file
// chooser; what each dialog asked is recorded. Tests only.
#include <string>
#include <vector>

#include "platform/FileChooser.h"

namespace platform::testing {

// The next open-file dialog returns these files (POSIX paths come back as "Z:\..." or drive
// paths), and filter `filterIndex` when not 0. No paths: the user cancels.
void AnswerNextFileDialog(std::vector<std::string> paths, int filterIndex = 0);
// What every open-file dialog since the last reset asked.
std::vector<FileChooserRequest> FileDialogRequests();
// Forgets queued answers and recorded requests.
void ResetFileDialogs();

}  // namespace platform::testing
