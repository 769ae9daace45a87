#pragma once
// Answers the modal dialogs of this process, and of the programs it starts, from script lines
// ("<dialog> click <id>; ...", see platform/testing/Dialogs.h): the file lives in a private
// folder and PELAGOR_DIALOG_SCRIPT names it while the object lives, even when a test fails.
#include <cstdlib>
#include <string>

#include "common/TempFolders.h"
#include "platform/testing/Dialogs.h"

namespace pelagor::test {

class DialogScript {
public:
    explicit DialogScript(const std::string& lines) : m_path(m_dir.Write("dialog-script.txt", lines)) {
        setenv("PELAGOR_DIALOG_SCRIPT", m_path.c_str(), 1);
        platform::testing::ResetDialogs();
    }
    ~DialogScript() {
        unsetenv("PELAGOR_DIALOG_SCRIPT");
        platform::testing::ResetDialogs();
    }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

private:
    TempDir m_dir;
    std::string m_path;
};

}  // namespace pelagor::test
