// Processes: CreateProcessA from a Windows command line, waiting, exit codes, termination.
#include "kernel/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/ProcessExit.h"
#include "platform/Paths.h"
#include "platform/win32/Errors.h"
#include "windows/RuntimeFiles.h"

// Passed to posix_spawn when CreateProcessA gets no environment block, so the child inherits ours.
extern char** environ;

namespace platform::kernel {
namespace {

constexpr DWORD kErrorDirectory = 267;  // ERROR_DIRECTORY

// The start time is part of the name because the system reuses pids: pid 812 started at 5567 gives
// "procs/812-5567.exit", which a later process 812 will not match. An empty result means there is
// no runtime folder, and both callers then go on without a record.
std::string RecordPath(pid_t pid, uint64_t startTime) {
    const std::string runtime = platform::RuntimeFolder();
    if (runtime.empty()) return std::string();
    return runtime + "/procs/" + std::to_string(pid) + "-" + std::to_string(startTime) + ".exit";
}

// TerminateProcess leaves the code it was given, so that whoever waits for the process
// (its parent included, in another process) sees that code rather than the signal.
void RecordTerminateCode(pid_t pid, uint64_t startTime, DWORD code) {
    const std::string path = RecordPath(pid, startTime);
    if (path.empty() || !platform::MakeFolders(platform::RuntimeFolder() + "/procs", 0700)) return;
    // O_TRUNC matters when a process is terminated twice: writing 5 over 259 without it would read
    // back as 559. If the open fails there is just no record, and TerminateProcess still sends its
    // signal.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const std::string text = std::to_string(code);
    if (write(fd, text.data(), text.size()) < 0) { /* the signal's own code stands */ }
    close(fd);
}

// Returns true only if the file held a number; without a file *code is left untouched. Reap passes
// remove because the code then lives in its ProcessObject, while Ready leaves the file for other
// processes that still poll.
bool ReadTerminateCode(pid_t pid, uint64_t startTime, DWORD* code, bool remove) {
    const std::string path = RecordPath(pid, startTime);
    if (path.empty()) return false;
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return false;
    unsigned long v = 0;
    const bool ok = fscanf(f, "%lu", &v) == 1;
    fclose(f);
    if (remove) unlink(path.c_str());
    *code = DWORD(v);
    return ok;
}

// What a waiter on Windows would see for a process ended by a signal.
DWORD CodeForSignal(int sig) {
    switch (sig) {
        case SIGSEGV:
        case SIGBUS: return 0xC0000005;  // access violation
        case SIGILL: return 0xC000001D;  // illegal instruction
        case SIGFPE: return 0xC0000094;  // integer division by zero
        case SIGABRT: return 3;          // abort()
        // SIGKILL lands here and gives 9, unless Reap finds the code that TerminateProcess left.
        default: return DWORD(sig);
    }
}

// Use it with StateLock held. The pointers are weak, so the map keeps no process object alive;
// Reap holds the strong one until the child has ended and then erases the entry. The map is never
// destroyed, since detached Reap threads may still touch it while static destructors run.
std::map<pid_t, std::weak_ptr<ProcessObject>>& Children() {
    static auto* m = new std::map<pid_t, std::weak_ptr<ProcessObject>>;
    return *m;
}

// Runs on one detached thread per child and owns a reference, so the exit is collected even after
// the last handle is closed. The blocking wait happens before StateLock is taken; otherwise every
// other user of the lock would stall until the child ended.
void Reap(std::shared_ptr<ProcessObject> process) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(process->Pid(), &status, 0);
    } while (r < 0 && errno == EINTR);
    // Stays 0 if waitpid fails; the object is still marked as exited below, so nobody waits for it
    // forever.
    DWORD code = 0;
    if (r == process->Pid()) {
        if (WIFEXITED(status)) {
            // A POSIX exit status carries only the low eight bits, so a child that calls
            // _exit(259) arrives here as 3.
            code = DWORD(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            code = CodeForSignal(WTERMSIG(status));
            DWORD recorded = 0;
            if (ReadTerminateCode(process->Pid(), process->StartTime(), &recorded, true)) code = recorded;
        }
    }
    std::lock_guard<std::mutex> g(StateLock());
    DWORD local = 0;
    // The code kept in the object wins over the file, and works even when the file could not be
    // written. It counts only if a signal ended the child: one that exited by itself just before
    // the SIGKILL keeps its own code.
    if (r == process->Pid() && WIFSIGNALED(status) && process->TerminateCode(&local)) code = local;
    process->SetExited(code);
    Children().erase(process->Pid());
}

// stat follows symbolic links, and a folder of the right name is refused. Execute permission is
// not looked at here; its absence shows up later as an error from posix_spawn.
bool IsFile(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A dot counts only after the last separator: "C:\my.dir\tool" has no extension, "tool.exe" has
// one, and so does "tool.", which therefore gets no ".exe".
bool HasExtension(const std::string& windowsPath) {
    const size_t slash = windowsPath.find_last_of("\\/");
    const size_t dot = windowsPath.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// The POSIX path of a program named on a command line; Windows adds ".exe" to a bare name and
// looks for a name without a folder in the current folder, the system folders and the PATH.
std::string FindProgram(const std::string& program) {
    if (program.empty()) return std::string();
    std::vector<std::string> names{program};
    // The name as written is tried first, so a file "tool" wins over "tool.exe" in the same
    // folder.
    if (!HasExtension(program)) names.push_back(program + ".exe");
    // A separator or a drive colon pins the name to one place, and the folder search below is
    // skipped.
    if (program.find_first_of("\\/:") != std::string::npos) {
        for (const auto& n : names)
            if (IsFile(platform::MapPath(n))) return platform::MapPath(n);
        return std::string();
    }
    std::vector<std::string> folders;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) folders.push_back(cwd);
    folders.push_back(platform::MapPath("C:\\Windows\\System32"));
    folders.push_back(platform::MapPath("C:\\Windows"));
    if (const char* path = getenv("PATH")) {
        std::string p(path);
        size_t start = 0;
        // With "a:b" the rounds start at 0 and 2, and then start becomes 4, past the size of 3,
        // which ends the loop. Empty entries, as in "a::b", are skipped.
        while (start <= p.size()) {
            size_t end = p.find(':', start);
            if (end == std::string::npos) end = p.size();
            if (end > start) folders.push_back(p.substr(start, end - start));
            start = end + 1;
        }
    }
    // Folders form the outer loop, so "tool.exe" in an earlier folder beats "tool" in a later one.
    for (const auto& folder : folders)
        for (const auto& n : names)
            if (IsFile(platform::MapPath(folder + "/" + n))) return platform::MapPath(folder + "/" + n);
    return std::string();
}

// The rest member is the unsplit tail of the line, leading blanks included; CreateProcessA passes
// it to SplitArguments.
struct ParsedCommand {
    std::string program;  // as written (Windows path)
    std::string path;     // found on disk, empty when not found
    std::string rest;
};

// The program is the quoted first token, or else the shortest run of blank-separated words
// that names an existing file ("C:\Program Files\x.exe" unquoted still works).
ParsedCommand ParseProgram(const std::string& line) {
    ParsedCommand c;
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '"') {
        const size_t close = line.find('"', i + 1);
        // Without a closing quote the whole remainder is the program and no arguments are left.
        const size_t end = close == std::string::npos ? line.size() : close;
        c.program = line.substr(i + 1, end - i - 1);
        c.rest = close == std::string::npos ? std::string() : line.substr(close + 1);
        c.path = FindProgram(c.program);
        return c;
    }
    size_t end = i;
    std::string first;
    // Each round extends the candidate by one word. For C:\Program Files\x.exe -v it tries
    // "C:\Program", then "C:\Program Files\x.exe", and leaves " -v" as the rest. FindProgram also
    // tries ".exe" on each candidate without an extension, so an existing C:\Program.exe would be
    // taken first.
    for (;;) {
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        const std::string candidate = line.substr(i, end - i);
        if (first.empty()) first = candidate;
        const std::string found = FindProgram(candidate);
        if (!found.empty()) {
            c.program = candidate;
            c.path = found;
            c.rest = line.substr(end);
            return c;
        }
        if (end >= line.size()) break;
        while (end < line.size() && (line[end] == ' ' || line[end] == '\t')) ++end;
    }
    // Nothing was found, so path stays empty and the first word counts as the program. This split
    // is still used when CreateProcessA has an application name, which supplies the path itself.
    c.program = first;
    c.rest = line.substr(i + first.size());
    return c;
}

// Takes the number posix_spawn returns, not the global errno.
DWORD ErrorFromErrno(int e) {
    switch (e) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_INVALID_FUNCTION;
    }
}

}  // namespace

// A child's end is reported by Reap, so only objects opened by id look at the system here. When
// such a process is gone, its code is the one TerminateProcess recorded, or 0 if there is no
// record, as its real status goes to its parent alone. Once set, the exited state never reverts.
bool ProcessObject::Ready(DWORD) {
    if (m_exited) return true;
    if (!m_child && !ProcessAlive(m_pid, m_startTime)) {
        DWORD code = 0;
        ReadTerminateCode(m_pid, m_startTime, &code, false);
        SetExited(code);
    }
    return m_exited;
}

DWORD ProcessObject::ExitCode() {
    // Gives a process opened by id the chance to notice its end; without this it would seem active
    // until somebody waited on it.
    Ready(0);
    return m_exited ? m_exitCode : DWORD(STILL_ACTIVE);
}

// Both fields are set before NotifyChanged, so whoever reacts to the change finds the final code.
void ProcessObject::SetExited(DWORD code) {
    m_exited = true;
    m_exitCode = code;
    NotifyChanged();
}

}  // namespace platform::kernel

namespace platform {
namespace {

struct ExitStepList {
    std::mutex lock;
    std::vector<void (*)()> steps;
    bool hooked = false;  // RunExitSteps is registered with atexit and has not run since
};

ExitStepList& ExitSteps() {
    static auto* list = new ExitStepList;  // never destroyed: steps run after static destructors
    return *list;
}

}  // namespace

void AddExitStep(void (*step)()) {
    ExitStepList& list = ExitSteps();
    std::lock_guard<std::mutex> g(list.lock);
    // Only steps still in the list count as duplicates: one that RunExitSteps has already taken
    // out can be added again and will run again.
    if (std::find(list.steps.begin(), list.steps.end(), step) == list.steps.end()) list.steps.push_back(step);
    // Once the steps ran at exit, a step added by a later exit handler needs a new registration.
    if (!list.hooked) list.hooked = std::atexit(&RunExitSteps) == 0;
}

// Each step is taken out under the lock but called without it, so a step may itself call
// AddExitStep without deadlock; what it adds is the newest and runs next. A second run, from
// atexit or ExitProcess, finds the list empty and returns.
void RunExitSteps() {
    ExitStepList& list = ExitSteps();
    for (;;) {
        void (*step)() = nullptr;
        {
            std::lock_guard<std::mutex> g(list.lock);
            list.hooked = false;
            if (list.steps.empty()) return;
            step = list.steps.back();
            list.steps.pop_back();
        }
        step();
    }
}

}  // namespace platform

using namespace platform::kernel;

// Resolves the program, builds argv and the environment, spawns the child and starts its Reap
// thread. Both handles refer to the same ProcessObject, and each has to be closed by the caller.
BOOL WINAPI CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL, DWORD, LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA,
                           LPPROCESS_INFORMATION info) {
    if (!info || (!applicationName && !commandLine)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ParsedCommand cmd;
    if (applicationName) {
        cmd = ParseProgram(commandLine ? commandLine : "");
        // The application name decides which file runs, while the command line still supplies
        // argv: "C:\a\tool.exe" with "foo -v" runs tool.exe with the arguments "foo" and "-v".
        cmd.path = FindProgram(applicationName);
        if (!commandLine) cmd.program = applicationName;
    } else {
        cmd = ParseProgram(commandLine);
    }
    if (cmd.path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::vector<std::string> args{cmd.program};
    for (auto& a : SplitArguments(cmd.rest)) args.push_back(std::move(a));
    // Filled only once args is complete, because growing args would move the strings these
    // pointers refer to. posix_spawn needs the null at the end.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    if (environment) {
        // The block is a run of terminated strings closed by an empty one: "A=1\0B=2\0\0" gives
        // two entries. A block that starts with the empty string gives the child an empty
        // environment, not ours.
        for (const char* p = static_cast<const char*>(environment); *p; p += strlen(p) + 1) envStrings.push_back(p);
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string folder;
    if (currentDirectory && *currentDirectory) {
        folder = platform::MapPath(currentDirectory);
        struct stat st;
        // Checked up front so that a bad folder gets its own error; from posix_spawn it would look
        // like a missing program.
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            posix_spawn_file_actions_destroy(&actions);
            SetLastError(kErrorDirectory);
            return FALSE;
        }
        // The change of folder happens in the child, so the current folder of our own threads is
        // untouched.
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A blocked or ignored signal stays so across exec. The child therefore starts with an empty
    // mask and default actions, whatever the calling thread had set; the two flags below make
    // these attributes take effect.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::shared_ptr<ProcessObject> process;
    pid_t pid = 0;
    {
        // Under the state lock, so the reaper cannot record the exit before the child is known.
        std::lock_guard<std::mutex> g(StateLock());
        const int rc = posix_spawn(&pid, cmd.path.c_str(), &actions, &attr, argv.data(),
                                   environment ? envp.data() : environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            SetLastError(ErrorFromErrno(rc));
            return FALSE;
        }
        // Reap's thread is not running yet, so the pid still belongs to this child when its start
        // time is read.
        process = std::make_shared<ProcessObject>(pid, ProcessStartTime(pid), true);
        Children()[pid] = process;
    }
    std::thread(Reap, process).detach();
    info->hProcess = AddHandle(process);
    info->hThread = AddHandle(process);  // the primary thread ends with the process
    info->dwProcessId = DWORD(pid);
    info->dwThreadId = DWORD(pid);        // the main thread's id is the process id
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE h, LPDWORD exitCode) {
    if (h == GetCurrentProcess()) {
        if (exitCode) *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto process = HandleAs<ProcessObject>(h);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(StateLock());
    // STILL_ACTIVE is the plain number 259, so a process terminated with that code looks like a
    // running one here.
    if (exitCode) *exitCode = process->ExitCode();
    return TRUE;
}

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD processId) {
    const pid_t pid = pid_t(processId);
    {
        // A child of ours is handed out as its existing object, whose exit code comes from Reap; a
        // fresh object for the same pid could only poll.
        std::lock_guard<std::mutex> g(StateLock());
        auto it = Children().find(pid);
        if (it != Children().end())
            if (auto child = it->second.lock()) return AddHandle(child);
    }
    const uint64_t start = ProcessStartTime(pid);
    if (pid <= 0 || start == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Signal 0 sends nothing and only tests permission. The check on pid above has to come first,
    // because zero and negative values address process groups.
    if (kill(pid, 0) != 0 && errno == EPERM) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return AddHandle(std::make_shared<ProcessObject>(pid, start, false));
}

BOOL WINAPI TerminateProcess(HANDLE h, UINT exitCode) {
    if (h == GetCurrentProcess()) ExitProcess(exitCode);
    auto process = HandleAs<ProcessObject>(h);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(StateLock());
        // A process that has ended (or whose id now names another process) is left alone.
        if (process->Ready(0) || !ProcessAlive(process->Pid(), process->StartTime())) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // The code must be stored in the object and in the file before the kill, since Reap or a
        // polling process may look for it the moment the target dies.
        process->SetTerminateCode(exitCode);
    }
    RecordTerminateCode(process->Pid(), process->StartTime(), exitCode);
    if (kill(process->Pid(), SIGKILL) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetProcessId(HANDLE h) {
    if (h == GetCurrentProcess()) return DWORD(getpid());
    auto process = HandleAs<ProcessObject>(h);
    if (!process) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return DWORD(process->Pid());
}

DWORD WINAPI GetCurrentProcessId(void) { return DWORD(getpid()); }

BOOL WINAPI QueryFullProcessImageNameA(HANDLE h, DWORD, LPSTR exeName, LPDWORD size) {
    if (!exeName || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    if (h == GetCurrentProcess()) {
        char own[MAX_PATH];
        if (!GetModuleFileNameA(nullptr, own, MAX_PATH) || GetLastError() == ERROR_INSUFFICIENT_BUFFER) return FALSE;
        path = own;
    } else {
        auto process = HandleAs<ProcessObject>(h);
        if (!process) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        char buf[4096];
        // readlink adds no terminator, so the string below is built from the returned length.
        const ssize_t n = readlink(("/proc/" + std::to_string(process->Pid()) + "/exe").c_str(), buf, sizeof buf - 1);
        if (n <= 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        std::string posix(buf, size_t(n));
        const std::string deleted = " (deleted)";
        // Linux adds this suffix to the link once the running file has been unlinked: "/opt/a
        // (deleted)" becomes "/opt/a".
        if (posix.size() > deleted.size() && posix.compare(posix.size() - deleted.size(), deleted.size(), deleted) == 0)
            posix.resize(posix.size() - deleted.size());
        path = platform::ToWindowsPath(posix);
    }
    // The buffer needs room for the terminator: a path of 10 characters requires *size of at least
    // 11, and *size is then set to 10.
    if (path.size() >= *size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(exeName, path.c_str(), path.size() + 1);
    *size = DWORD(path.size());
    return TRUE;
}

void WINAPI ExitProcess(UINT exitCode) {
    // Other threads may still run: leave without static destructors racing them. Named mutexes
    // still held are released by the kernel and count as abandoned, as on Windows.
    platform::RunExitSteps();
    // _exit neither flushes stdio nor runs atexit handlers, so both are done by hand, the steps
    // first because they may still write output.
    fflush(nullptr);
    platform::windows::RemoveRuntimeFiles();
    _exit(int(exitCode));
}

void WINAPI GetStartupInfoA(LPSTARTUPINFOA startupInfo) {
    if (!startupInfo) return;
    memset(startupInfo, 0, sizeof *startupInfo);
    startupInfo->cb = sizeof *startupInfo;
}
