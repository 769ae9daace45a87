// Answers for modal dialogs: from tests in the same process, or from a script file for a
// program a test starts.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "dialogs/DialogEngine.h"
#include "platform/CommonControls.h"
#include "platform/DialogView.h"
#include "platform/Paths.h"
#include "platform/testing/CommonDialogs.h"
#include "platform/testing/Dialogs.h"
#include "platform/testing/Keyboard.h"
#include "platform/win32/Keyboard.h"

namespace platform::dialogs {

namespace {

// Finds an answer for a modal dialog and carries it out on the dialog's controls.
// AnswerModalDialog takes a callback queued by AnswerNextDialog first, and only when none is
// queued the front line of the script file, whose steps RunSteps turns into calls of the testing
// functions below. Those act through window messages and control helpers, or read back text, state
// and rows for a test to check. The queue and the script share one mutex, which is released before
// an answer runs.
struct ScriptLine {
    std::string dialog;
    std::string steps;
};

struct Answers {
    std::mutex lock;
    std::deque<std::function<void(HWND)>> queued;
    bool scriptRead = false;
    std::deque<ScriptLine> script;
};

// Never destroyed, so the lock and queues stay usable during static destruction.
Answers& State() {
    static Answers* a = new Answers;
    return *a;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    // Blank text has to return here: substr would throw for a start of npos.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Called with the lock held. The flag is set before anything can fail, so a missing or unreadable
// file is tried, and reported, once until ResetDialogs.
void ReadScript(Answers& a) {
    a.scriptRead = true;
    const char* path = getenv("PELAGOR_DIALOG_SCRIPT");
    if (!path || !*path) return;
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "pelagor: dialog script \"%s\" cannot be read\n", path);
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        // The first word names the dialog, the rest is its steps: "* click 1; close" answers any
        // dialog with two steps. A line with a name alone is skipped.
        const size_t space = line.find_first_of(" \t");
        if (space == std::string::npos) continue;
        a.script.push_back({line.substr(0, space), Trim(line.substr(space))});
    }
}

// Zero means an unknown name, which makes RunSteps report the step instead of pressing a key.
int KeyNamed(const std::string& name, bool* shift) {
    *shift = false;
    if (!strcasecmp(name.c_str(), "enter")) return VK_RETURN;
    if (!strcasecmp(name.c_str(), "escape")) return VK_ESCAPE;
    if (!strcasecmp(name.c_str(), "tab")) return VK_TAB;
    if (!strcasecmp(name.c_str(), "space")) return VK_SPACE;
    if (!strcasecmp(name.c_str(), "shift+tab")) {
        *shift = true;
        return VK_TAB;
    }
    return 0;
}

void RunSteps(HWND dialog, const std::string& steps) {
    std::stringstream all(steps);
    std::string step;
    while (std::getline(all, step, ';')) {
        std::stringstream words(Trim(step));
        std::string verb, argument, item;
        // Only three words are taken, so the rows of a select step are written without spaces:
        // "select 5 0,2" selects rows 0 and 2 of control 5.
        words >> verb >> argument >> item;
        bool shift = false;
        if (verb == "click" && !argument.empty()) {
            platform::testing::ClickControl(dialog, atoi(argument.c_str()));
        } else if (verb == "choose" && !item.empty()) {
            platform::testing::ChooseControlItem(dialog, atoi(argument.c_str()), atoi(item.c_str()));
        } else if (verb == "files") {
            // The rest of the step, paths separated by "|": the next open-file dialog's answer.
            const std::string rest = Trim(Trim(step).substr(verb.size()));
            // Taken from the whole step and not from the words, so paths may contain spaces:
            // "files /a b.txt|/c.txt" gives two paths. Empty entries are dropped.
            std::vector<std::string> paths;
            std::stringstream list(rest);
            std::string path;
            while (std::getline(list, path, '|'))
                if (!Trim(path).empty()) paths.push_back(Trim(path));
            platform::testing::AnswerNextFileDialog(paths);
        } else if (verb == "select" && !item.empty()) {
            std::vector<int> rows;
            std::stringstream list(item);
            std::string row;
            while (std::getline(list, row, ',')) rows.push_back(atoi(row.c_str()));
            platform::testing::SelectControlRows(dialog, atoi(argument.c_str()), rows);
        } else if (verb == "slide" && !item.empty()) {
            platform::testing::SlideControl(dialog, atoi(argument.c_str()), atoi(item.c_str()));
        } else if (verb == "key" && KeyNamed(argument, &shift)) {
            platform::testing::PressDialogKey(dialog, KeyNamed(argument, &shift), shift);
        } else if (verb == "close") {
            platform::testing::CloseDialog(dialog);
        } else {
            // Reported and passed over; the steps after it still run. An empty step between two
            // semicolons ends up here too.
            fprintf(stderr, "pelagor: dialog script: unknown step \"%s\"\n", Trim(step).c_str());
        }
    }
}

}  // namespace

bool AnswerModalDialog(HWND dialog, const std::string& templateName) {
    std::function<void(HWND)> answer;
    std::string steps;
    {
        // The lock covers only the choice of the answer. Carrying it out can open another modal
        // dialog or queue a further answer, and both need this mutex.
        Answers& a = State();
        std::lock_guard<std::mutex> g(a.lock);
        if (!a.queued.empty()) {
            answer = std::move(a.queued.front());
            a.queued.pop_front();
        } else {
            if (!a.scriptRead) ReadScript(a);
            if (a.script.empty()) return false;
            const ScriptLine& next = a.script.front();
            // Script lines are used strictly in order. One that names another dialog stays at the
            // front and holds back those behind it until its dialog appears.
            if (next.dialog != "*" && strcasecmp(next.dialog.c_str(), templateName.c_str()) != 0) return false;
            steps = next.steps;
            a.script.pop_front();
        }
    }
    // An empty function taken from the queue falls through to RunSteps with no steps: the dialog
    // counts as answered, but nothing is done to it.
    if (answer)
        answer(dialog);
    else
        RunSteps(dialog, steps);
    return true;
}

}  // namespace platform::dialogs

namespace platform::testing {

void AnswerNextDialog(std::function<void(HWND dialog)> answer) {
    auto& a = platform::dialogs::State();
    std::lock_guard<std::mutex> g(a.lock);
    a.queued.push_back(std::move(answer));
}

void ResetDialogs() {
    auto& a = platform::dialogs::State();
    std::lock_guard<std::mutex> g(a.lock);
    a.queued.clear();
    a.script.clear();
    // The script file is read again, from its start, at the next dialog without a queued answer.
    a.scriptRead = false;
}

void ClickControl(HWND dialog, int id) {
    // SendMessageA returns after the click has been handled, so the next step sees its effects. A
    // missing control is ignored.
    if (HWND control = GetDlgItem(dialog, id)) SendMessageA(control, BM_CLICK, 0, 0);
}

void ChooseControlItem(HWND dialog, int id, int index) {
    if (HWND control = GetDlgItem(dialog, id)) platform::ChooseComboItem(control, index);
}

void SelectControlRows(HWND dialog, int id, const std::vector<int>& rows) {
    if (HWND control = GetDlgItem(dialog, id)) platform::SelectListRows(control, rows);
}

void SlideControl(HWND dialog, int id, int position) {
    if (HWND control = GetDlgItem(dialog, id)) platform::SlideTrackbar(control, position);
}

void PressDialogKey(HWND dialog, int virtualKey, bool shift) {
    // Shift is held in the key state for the whole press, since the key message itself does not
    // carry it; that is how Tab is told from Shift+Tab.
    if (shift) SetKeyDown(VK_SHIFT, true);
    HWND focus = GetFocus();
    MSG msg = {};
    msg.hwnd = focus ? focus : dialog;
    msg.message = WM_KEYDOWN;
    msg.wParam = WPARAM(virtualKey);
    msg.lParam = 1;
    // The dialog gets the key first, for Tab, Enter and Escape. A key it does not use goes on to
    // the focused control as ordinary input.
    if (!IsDialogMessageA(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    msg.message = WM_KEYUP;
    // The key press may have moved the focus, so the target is looked up again. It may also have
    // closed the dialog, in which case no key-up is sent.
    msg.hwnd = GetFocus() ? GetFocus() : dialog;
    if (IsWindow(dialog) && !IsDialogMessageA(dialog, &msg)) DispatchMessageA(&msg);
    if (shift) SetKeyDown(VK_SHIFT, false);
}

void CloseDialog(HWND dialog) { SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }

std::string ControlText(HWND dialog, int id) {
    // Zeroed, so a missing control reads as empty text; longer text is cut to 4095 characters.
    char text[4096] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

bool ControlEnabled(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control && IsWindowEnabled(control);
}

UINT ControlCheck(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id); }

std::vector<std::string> ControlRows(HWND dialog, int id) {
    std::vector<std::string> rows;
    HWND list = GetDlgItem(dialog, id);
    // A missing list counts as zero rows and gives an empty result.
    const LRESULT count = list ? SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) : 0;
    for (LRESULT i = 0; i < count; ++i) {
        char text[4096] = {};
        // iSubItem stays 0, so the text is that of the first column.
        LVITEMA item = {};
        item.pszText = text;
        item.cchTextMax = int(sizeof text);
        SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(i), LPARAM(&item));
        rows.push_back(text);
    }
    return rows;
}

// Indices come in ascending order, in the form that SelectControlRows takes.
std::vector<int> ControlSelectedRows(HWND dialog, int id) {
    std::vector<int> rows;
    HWND list = GetDlgItem(dialog, id);
    const LRESULT count = list ? SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) : 0;
    for (LRESULT i = 0; i < count; ++i)
        if (SendMessageA(list, LVM_GETITEMSTATE, WPARAM(i), LVIS_SELECTED) & LVIS_SELECTED) rows.push_back(int(i));
    return rows;
}

}  // namespace platform::testing
