#pragma once
// The dialog engine's parts that other parts of the platform reach.
#include <string>

#include "platform/win32/Dialogs.h"

namespace platform::dialogs {

// The procedure of the dialog class: the dialog's own procedure first, then the defaults.
LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Automation (Automation.cpp): answers a modal dialog just made from the named template (its
// number as text, or its name) with the next answer a test queued or the next line of the
// script file named by $PELAGOR_DIALOG_SCRIPT. False when there is none for it.
bool AnswerModalDialog(HWND dialog, const std::string& templateName);

}  // namespace platform::dialogs
