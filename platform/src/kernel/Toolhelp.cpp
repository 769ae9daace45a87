// Process snapshots from /proc: executable file name, id, parent id and thread count.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/KernelObject.h"
#include "platform/win32/Errors.h"

namespace platform::kernel {
namespace {

// The list is filled once, before a handle to it exists; afterwards Fill only moves the cursor
// next, under StateLock.
class SnapshotObject : public KernelObject {
public:
    bool Waitable() const override { return false; }
    bool Ready(DWORD) override { return false; }
    bool Acquire(DWORD, bool&) override { return false; }
    std::vector<PROCESSENTRY32> entries;
    size_t next = 0;
};

// Reads at most 4096 bytes and cuts the rest. A file that cannot be opened gives the same empty
// text as an empty one, so a process that ended meanwhile shows up here as no text.
std::string ReadSmall(const std::string& path) {
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return std::string();
    char buf[4096];
    const size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    return std::string(buf, n);
}

std::string BaseName(const std::string& path) {
    // Both separators count, as a first argument may be a Windows path: "C:\games\a.exe" gives
    // "a.exe".
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable's file name: from the executable link (our user's processes), else from the
// first argument, else the kernel's short name.
std::string ExeName(const std::string& dir, const std::string& comm) {
    char buf[4096];
    const ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string p(buf, size_t(n));
        const std::string deleted = " (deleted)";
        // Linux adds this ending to the link once the file is removed from disk: "/opt/game
        // (deleted)" must still be reported as "game".
        if (p.size() > deleted.size() && p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0)
            p.resize(p.size() - deleted.size());
        return BaseName(p);
    }
    const std::string cmdline = ReadSmall(dir + "/cmdline");
    // Arguments are separated by NULs, so building from c_str() stops after the first one. Kernel
    // threads have an empty cmdline and fall through to comm.
    if (!cmdline.empty() && cmdline[0] != '\0') return BaseName(std::string(cmdline.c_str()));
    return comm;
}

bool ReadEntry(pid_t pid, PROCESSENTRY32* e) {
    const std::string dir = "/proc/" + std::to_string(pid);
    const std::string stat = ReadSmall(dir + "/stat");
    // The name may itself hold blanks and parentheses, hence the first '(' and the last ')': "12
    // (a) b) S 1" gives "a) b".
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    char state = 0;
    int ppid = 0;
    // Keeps 1 if the text ends before that field; state and ppid, two conversions, are enough for
    // an entry.
    long threads = 1;
    // Fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt
    // cmajflt utime stime cutime cstime priority nice num_threads.
    if (sscanf(stat.c_str() + close + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %ld",
               &state, &ppid, &threads) < 2)
        return false;
    // A zombie has ended and only waits for its parent to collect it, so it is not listed as
    // running.
    if (state == 'Z' || state == 'X') return false;
    memset(e, 0, sizeof *e);
    e->dwSize = sizeof *e;
    e->th32ProcessID = DWORD(pid);
    e->th32ParentProcessID = DWORD(ppid);
    e->cntThreads = DWORD(threads);
    e->pcPriClassBase = 8;
    const std::string name = ExeName(dir, comm);
    snprintf(e->szExeFile, sizeof e->szExeFile, "%s", name.c_str());
    return true;
}

BOOL Fill(HANDLE snapshot, LPPROCESSENTRY32 entry, bool first) {
    auto s = HandleAs<SnapshotObject>(snapshot);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!entry || entry->dwSize < sizeof(PROCESSENTRY32)) {
        SetLastError(24);  // ERROR_BAD_LENGTH
        return FALSE;
    }
    // Threads may share a snapshot: reading the cursor, copying the entry and advancing must be
    // one step.
    std::lock_guard<std::mutex> g(StateLock());
    if (first) s->next = 0;
    // The cursor stays at the end, so further calls keep failing until a Process32First rewinds
    // it; an empty list fails at once.
    if (s->next >= s->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *entry = s->entries[s->next++];
    return TRUE;
}

}  // namespace
}  // namespace platform::kernel

using namespace platform::kernel;

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    if (!(flags & TH32CS_SNAPPROCESS)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    auto snapshot = std::make_shared<SnapshotObject>();
    DIR* d = opendir("/proc");
    if (!d) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    while (dirent* de = readdir(d)) {
        char* end = nullptr;
        const long pid = strtol(de->d_name, &end, 10);
        // Drops names that are not wholly a positive number, such as "self" or "meminfo".
        if (!end || *end || pid <= 0) continue;
        PROCESSENTRY32 e;
        if (ReadEntry(pid_t(pid), &e)) snapshot->entries.push_back(e);
    }
    closedir(d);
    return AddHandle(snapshot);
}

BOOL WINAPI Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) { return Fill(snapshot, entry, true); }
BOOL WINAPI Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) { return Fill(snapshot, entry, false); }
