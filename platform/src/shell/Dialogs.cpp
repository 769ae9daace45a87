// Headless message boxes and ShellExecuteA.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/DialogView.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Testing.h"

// Answers message boxes and opens files or URLs without a Windows desktop, keeping a log that
// tests can script and read. One mutex-guarded record holds the queued answers, the boxes shown
// and the shell calls. MessageBoxA takes a queued answer first, then asks the dialog view, then
// falls back to the type's default button. ShellExecuteA either records the call and stops there,
// or resolves the target and starts xdg-open. Tests set the script before the code under test
// runs, read copies of the log afterwards, and reset everything between cases.
extern char** environ;

namespace platform::shell {

std::string& VolumeFileSystem();
void ResetVersion();

namespace {

struct Recorded {
    std::mutex lock;
    std::deque<int> answers;
    std::vector<platform::testing::MessageBoxCall> boxes;
    bool recordShell = false;
    std::vector<platform::testing::ShellExecuteCall> shell;
};

// Allocated once and never deleted, so the mutex and the lists stay usable during static
// destruction at exit.
Recorded& RecordedDialogs() {
    static Recorded* r = new Recorded;
    return *r;
}

// The buttons of each MB_ type, in order; MB_DEFBUTTONn picks one.
int DefaultButton(UINT type) {
    static const int buttons[][3] = {
        {IDOK, 0, 0},           {IDOK, IDCANCEL, 0},       {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO, 0},       {IDRETRY, IDCANCEL, 0},    {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
    };
    // The low four bits select the row and bits 8 to 11 the button. MB_YESNOCANCEL | MB_DEFBUTTON2
    // is 0x103: row 3, index 1, so IDNO. MB_DEFBUTTON3 on MB_OKCANCEL meets an empty slot and
    // falls back to the first button, IDOK.
    const UINT kind = type & 0xF;
    if (kind >= sizeof buttons / sizeof buttons[0]) return IDOK;
    const UINT index = (type >> 8) & 0xF;
    if (index < 3 && buttons[kind][index]) return buttons[kind][index];
    return buttons[kind][0];
}

bool IsUrl(const std::string& s) {
    const size_t colon = s.find(':');
    if (colon == std::string::npos || colon < 2) return false;  // "C:" is a drive
    for (size_t i = 0; i < colon; ++i) {
        const char c = s[i];
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return isalpha(static_cast<unsigned char>(s[0]));
}

std::string FindOnPath(const char* name) {
    const char* path = getenv("PATH");
    std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        const std::string candidate = p.substr(start, end - start) + "/" + name;
        // An empty PATH entry gives end == start and is skipped, so the current directory is not
        // searched through it.
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::string();
}

}  // namespace
}  // namespace platform::shell

using namespace platform::shell;

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const std::string t = text ? text : "", c = caption ? caption : "Error";
    fprintf(stderr, "pelagor: message box \"%s\": %s\n", c.c_str(), t.c_str());
    Recorded& r = RecordedDialogs();
    std::unique_lock<std::mutex> g(r.lock);
    int answer = DefaultButton(type);
    if (!r.answers.empty()) {
        answer = r.answers.front();
        r.answers.pop_front();
    } else {
        // A person answers where a view can show the box; the thread's messages run meanwhile.
        g.unlock();
        // The lock must be free here: messages run while the box is up, and a handler that opens
        // another box would block on this non-recursive mutex. A zero result keeps the default
        // button.
        if (const int shown = platform::DialogView().MessageBox(owner, t.c_str(), c.c_str(), type)) answer = shown;
        g.lock();
    }
    // Logged only once answered, so a box opened from within another one comes first in the list.
    r.boxes.push_back({t, c, type, answer});
    return answer;
}

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                               INT showCommand) {
    auto result = [](intptr_t v) { return reinterpret_cast<HINSTANCE>(v); };
    if (!file || !*file) return result(SE_ERR_FNF);
    const std::string v = verb ? verb : "open";
    fprintf(stderr, "pelagor: ShellExecute %s \"%s\"%s%s\n", v.c_str(), file, parameters ? " " : "",
            parameters ? parameters : "");
    {
        Recorded& r = RecordedDialogs();
        std::lock_guard<std::mutex> g(r.lock);
        // Recording comes before the verb and file checks, so a recorded call reports success even
        // for a missing file. Values above 32 mean success to callers, hence 42.
        if (r.recordShell) {
            r.shell.push_back({v, file, parameters ? parameters : "", directory ? directory : "", showCommand});
            return result(42);
        }
    }
    if (v != "open" && v != "explore") return result(SE_ERR_NOASSOC);
    std::string target = file;
    if (!IsUrl(target)) {
        target = platform::MapPath(file);
        struct stat st;
        if (stat(target.c_str(), &st) != 0) return result(SE_ERR_FNF);
    }
    const std::string opener = FindOnPath("xdg-open");
    if (opener.empty()) {
        fprintf(stderr, "pelagor: no xdg-open here to open \"%s\"\n", target.c_str());
        return result(SE_ERR_NOASSOC);
    }
    // The target is one argument of a program started without a shell; it is an absolute path
    // or a URL, so it cannot be taken for an option either.
    std::string arg0 = "xdg-open";
    char* argv[] = {arg0.data(), target.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so any nonzero value means that nothing was
    // started.
    if (posix_spawn(&pid, opener.c_str(), nullptr, nullptr, argv, environ) != 0) return result(SE_ERR_NOASSOC);
    // Waits for the child in the background so that it doesn't remain a zombie, while the caller
    // returns at once. The pid is captured by value because this frame is gone by then.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return result(42);
}

namespace platform::testing {

void ClearTrayIcons();  // TrayIcons.cpp

void ScriptMessageBoxAnswers(std::vector<int> answers) {
    Recorded& r = RecordedDialogs();
    std::lock_guard<std::mutex> g(r.lock);
    // Replaces answers left from an earlier script instead of appending to them.
    r.answers.assign(answers.begin(), answers.end());
}

std::vector<MessageBoxCall> MessageBoxCalls() {
    Recorded& r = RecordedDialogs();
    std::lock_guard<std::mutex> g(r.lock);
    return r.boxes;
}

void RecordShellExecute(bool on) {
    Recorded& r = RecordedDialogs();
    std::lock_guard<std::mutex> g(r.lock);
    r.recordShell = on;
}

std::vector<ShellExecuteCall> ShellExecuteCalls() {
    Recorded& r = RecordedDialogs();
    std::lock_guard<std::mutex> g(r.lock);
    return r.shell;
}

void SetVolumeFileSystem(const std::string& name) { VolumeFileSystem() = name; }

void ResetShell() {
    Recorded& r = RecordedDialogs();
    {
        // The block ends the lock before the other resets run, so none of them is called with it
        // held.
        std::lock_guard<std::mutex> g(r.lock);
        r.answers.clear();
        r.boxes.clear();
        r.shell.clear();
        r.recordShell = false;
    }
    VolumeFileSystem() = "NTFS";
    ResetVersion();
    ClearTrayIcons();
    ResetMenus();
    ResetBusTray();
}

}  // namespace platform::testing
