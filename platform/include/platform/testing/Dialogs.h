#pragma once
// Test hooks for dialogs: act as the user would and read what the user would see. Tests only.
// A spawned program is answered by a script instead: $PELAGOR_DIALOG_SCRIPT names a text file
// whose lines answer the program's modal dialogs in turn, each
//   <template> <step>[; <step>]...
// with <template> the template's number or name (or "*" for any) and the steps
//   click <id> | choose <id> <item> | select <id> <row>[,<row>]... | slide <id> <position>
//   | key enter|escape|tab|shift+tab | close | files [<path>[|<path>]...]
// ("files" answers the next open-file dialog with those files, or cancels it when none are given:
// put it before the click that opens that dialog.)
// A line whose template does not match waits for the next dialog. Lines starting "#" are notes.
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/Dialogs.h"

namespace platform::testing {

// Answers the next modal dialog (any template) on its thread, once it is made and initialised.
// Answers queue up; each answers one dialog. A dialog still open after its answer and with
// nobody to see it ends as if closed.
void AnswerNextDialog(std::function<void(HWND dialog)> answer);
// Forgets queued answers and the script read so far (the next dialog reads it afresh).
void ResetDialogs();

// A click on the control, as the user makes it: nothing when it is disabled.
void ClickControl(HWND dialog, int id);
// The user's choice of item `index` (from 0) in drop-down list `id`: nothing when it is disabled.
void ChooseControlItem(HWND dialog, int id, int index);
// The user's selection of these rows (from 0) in list view `id`: nothing when it is disabled.
void SelectControlRows(HWND dialog, int id, const std::vector<int>& rows);
// The user's drag of trackbar `id` to `position`, released there: nothing when it is disabled.
void SlideControl(HWND dialog, int id, int position);
// A key pressed in the dialog, as its message loop sees it (through IsDialogMessageA).
void PressDialogKey(HWND dialog, int virtualKey, bool shift = false);
// The close box.
void CloseDialog(HWND dialog);

std::string ControlText(HWND dialog, int id);
bool ControlEnabled(HWND dialog, int id);
UINT ControlCheck(HWND dialog, int id);
// A list view's rows: their texts, and the positions of the selected ones.
std::vector<std::string> ControlRows(HWND dialog, int id);
std::vector<int> ControlSelectedRows(HWND dialog, int id);

}  // namespace platform::testing
