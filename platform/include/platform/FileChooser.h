#pragma once
// The seam between the open-file dialog and whatever lets a person choose files: the desktop's
// file chooser when a view puts one in place, nobody headless (tests answer through
// platform/testing/CommonDialogs.h). Calls come on the dialog's thread.
#include <string>
#include <vector>

#include "platform/win32/Types.h"

namespace platform {

struct FileFilter {
    std::string description;
    std::string patterns;  // "*.mp3;*.wma"
    bool operator==(const FileFilter&) const = default;
};

// What GetOpenFileNameA asks.
struct FileChooserRequest {
    HWND owner = nullptr;
    std::string title;          // empty: the chooser's own
    std::string initialFolder;  // a Windows path; empty: the chooser's own
    std::vector<FileFilter> filters;
    int filterIndex = 1;  // from 1
    bool multiSelect = false;
    bool mustExist = false;
    std::string defaultExtension;
    // As the caller gave them, for tests.
    DWORD flags = 0;
    DWORD maxFile = 0;
    DWORD maxFileTitle = 0;
};

// The chosen files (POSIX or Windows paths; none: cancelled), and the filter in use when chosen
// (0: as asked).
struct FileChooserAnswer {
    std::vector<std::string> paths;
    int filterIndex = 0;
};

class IFileChooser {
public:
    virtual ~IFileChooser() = default;
    // False when it cannot ask anybody now (the dialog is then cancelled).
    virtual bool Choose(const FileChooserRequest& request, FileChooserAnswer* answer) = 0;
};

// The chooser in place, or null (nobody). Not owned; it must outlive its use.
IFileChooser* FileChooser();
void SetFileChooser(IFileChooser* chooser);

}  // namespace platform
