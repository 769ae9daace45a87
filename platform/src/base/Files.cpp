/*
 * Implements Win32 calls that list, query, create, move, copy and delete files on top of POSIX
 * calls. Paths handed to the host first go through platform::MapPath, and the current directory
 * comes back through platform::ToWindowsPath. A search reads its whole folder in FindFirstFileA;
 * FindNextFileA then hands out the stored entries until FindClose frees them. Most failed system
 * calls have their errno translated to a Win32 error, which must happen before another call
 * changes errno.
 */
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Files.h"

namespace {

// The Unix epoch in FILETIME units, which are 100 ns steps counted from 1601.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

// The object behind a search handle. It is a snapshot, so files made or removed after
// FindFirstFileA don't change the results.
struct FindState {
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

FILETIME ToFileTime(const timespec& t) {
    // A second is 10000000 units and nanoseconds are cut to whole units: 1 s and 250 ns after the
    // epoch gives 116444736000000000 + 10000000 + 2.
    const int64_t v = kUnixEpochAsFileTime + int64_t(t.tv_sec) * 10000000 + t.tv_nsec / 100;
    return FILETIME{DWORD(v), DWORD(uint64_t(v) >> 32)};
}

bool WildcardMatch(const char* mask, const char* name) {
    // '*' any run, '?' one character; no case. "*.*" matches names without a dot, as on Windows.
    if (strcmp(mask, "*.*") == 0) return true;
    while (*mask) {
        if (*mask == '*') {
            while (*mask == '*') ++mask;
            if (!*mask) return true;
            // The remaining mask starts with something other than '*', so it needs at least one
            // character and the empty tail need not be tried. For "*.dds" against "a.b.dds",
            // ".dds" is tried at each position and matches at the last dot.
            for (const char* n = name; *n; ++n)
                if (WildcardMatch(mask, n)) return true;
            return false;
        }
        if (!*name) return false;
        if (*mask != '?' && tolower(static_cast<unsigned char>(*mask)) != tolower(static_cast<unsigned char>(*name)))
            return false;
        ++mask;
        ++name;
    }
    return *name == 0;
}

// Must run while errno still belongs to the failed call. Codes without a case here become
// ERROR_INVALID_FUNCTION.
void SetErrorFromErrno() {
    switch (errno) {
        case ENOENT: SetLastError(ERROR_FILE_NOT_FOUND); break;
        case ENOTDIR: SetLastError(ERROR_PATH_NOT_FOUND); break;
        case EACCES:
        case EPERM: SetLastError(ERROR_ACCESS_DENIED); break;
        case EEXIST: SetLastError(ERROR_ALREADY_EXISTS); break;
        case ENOMEM: SetLastError(ERROR_NOT_ENOUGH_MEMORY); break;
        default: SetLastError(ERROR_INVALID_FUNCTION); break;
    }
}

// The name must be the last path component, since its leading dot decides the hidden flag. A
// writable plain file gives FILE_ATTRIBUTE_NORMAL alone; a writable folder ".cache" gives
// directory plus hidden.
DWORD AttributesOf(const struct stat& st, const char* name) {
    DWORD a = 0;
    if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
    // Only the owner's write bit counts, not whether this process may write.
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0) a |= FILE_ATTRIBUTE_HIDDEN;
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

std::string Normalise(const std::string& winPath) {
    // Collapses ".", ".." and repeated separators of an absolute Windows path.
    std::string prefix;
    size_t i = 0;
    if (winPath.size() >= 2 && winPath[1] == ':') {
        prefix = winPath.substr(0, 2);
        i = 2;
    }
    std::vector<std::string> parts;
    std::string cur;
    // Runs one step past the end with an added separator, so the last component is flushed like
    // the others. "C:\a\.\b\..\c.txt" collects a and b, drops b at "..", adds c.txt and gives
    // "C:\a\c.txt".
    for (; i <= winPath.size(); ++i) {
        const char c = i < winPath.size() ? winPath[i] : '\\';
        if (c == '\\' || c == '/') {
            if (cur == "..") {
                // At the root there is nothing left to drop, so surplus ".." components vanish.
                if (!parts.empty()) parts.pop_back();
            } else if (!cur.empty() && cur != ".") {
                parts.push_back(cur);
            }
            cur.clear();
        } else {
            cur += c;
        }
    }
    std::string out = prefix;
    for (const std::string& p : parts) out += "\\" + p;
    if (parts.empty()) out += "\\";
    // Keeps the input's trailing separator without doubling the one a bare root already has.
    if (!winPath.empty() && (winPath.back() == '\\' || winPath.back() == '/') && out.back() != '\\') out += "\\";
    return out;
}

}  // namespace

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string p(pattern);
    const size_t cut = p.find_last_of("\\/");
    // The folder keeps its separator: "\*.txt" gives "\", which still maps to a root, where an
    // empty string would not.
    std::string folder = cut == std::string::npos ? "." : p.substr(0, cut + 1);
    const std::string mask = cut == std::string::npos ? p : p.substr(cut + 1);
    const std::string dir = platform::MapPath(folder);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto* state = new FindState;
    while (dirent* e = readdir(d)) {
        if (!WildcardMatch(mask.c_str(), e->d_name)) continue;
        struct stat st;
        const std::string full = (dir.empty() ? std::string(".") : dir) + "/" + e->d_name;
        // stat follows links, so a link without a target, or a file deleted since readdir, is left
        // out and the search goes on.
        if (stat(full.c_str(), &st) != 0) continue;
        WIN32_FIND_DATAA f = {};
        f.dwFileAttributes = AttributesOf(st, e->d_name);
        f.ftCreationTime = ToFileTime(st.st_ctim);
        f.ftLastAccessTime = ToFileTime(st.st_atim);
        f.ftLastWriteTime = ToFileTime(st.st_mtim);
        if (!S_ISDIR(st.st_mode)) {
            // The 64-bit size is split in two: 5 GiB is 0x140000000, so the low half is 0x40000000
            // and the high half 1. Folders keep zero.
            f.nFileSizeLow = DWORD(uint64_t(st.st_size));
            f.nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
        }
        snprintf(f.cFileName, sizeof f.cFileName, "%s", e->d_name);
        state->entries.push_back(f);
    }
    closedir(d);
    // The caller gets no handle to close in this case, so the state is freed here.
    if (state->entries.empty()) {
        delete state;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = state->entries[0];
    // Entry 0 has just been handed out, so FindNextFileA starts at the second.
    state->next = 1;
    return state;
}

BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
    auto* state = static_cast<FindState*>(find);
    if (!state || find == INVALID_HANDLE_VALUE || !data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The index stays at the end, so further calls fail the same way. The handle still has to go
    // to FindClose.
    if (state->next >= state->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = state->entries[state->next++];
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE find) {
    // INVALID_HANDLE_VALUE is not null, so it needs its own test before the delete.
    if (!find || find == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<FindState*>(find);
    return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR path) {
    if (!path) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    const std::string p = platform::MapPath(path);
    if (stat(p.c_str(), &st) != 0) {
        SetErrorFromErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    // The mapped path uses '/', and AttributesOf wants only the part after the last one.
    const size_t cut = p.find_last_of('/');
    return AttributesOf(st, cut == std::string::npos ? p.c_str() : p.c_str() + cut + 1);
}

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    if (!path) return FALSE;
    std::string p = platform::MapPath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (mkdir(p.c_str(), 0755) != 0) {
        // mkdir makes one level only, so ENOENT means a missing parent; the shared table would
        // report a missing file.
        if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
        else SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR path) {
    if (!path || rmdir(platform::MapPath(path).c_str()) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR path) {
    // unlink removes the name at once, and a link rather than its target. Data still open
    // elsewhere lives until its last descriptor closes.
    if (!path || unlink(platform::MapPath(path).c_str()) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if (!from || !to) return FALSE;
    const std::string a = platform::MapPath(from), b = platform::MapPath(to);
    struct stat st;
    // rename replaces an existing target silently, so the target is looked for first. lstat makes
    // a link without a target count as existing too.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && lstat(b.c_str(), &st) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (rename(a.c_str(), b.c_str()) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExA(from, to, 0); }

BOOL WINAPI CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    if (!from || !to) return FALSE;
    const std::string a = platform::MapPath(from), b = platform::MapPath(to);
    const int in = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    // O_EXCL makes the existence test and the creation one step; without failIfExists the old
    // content is cut to nothing instead.
    const int out = open(b.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), 0644);
    if (out < 0) {
        if (errno == EEXIST) SetLastError(ERROR_FILE_EXISTS);
        else SetErrorFromErrno();
        close(in);
        return FALSE;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) break;
        // A short write counts as a failure and is not retried. What was written so far stays in
        // the target.
        if (n < 0 || write(out, buf, size_t(n)) != n) {
            ok = false;
            break;
        }
    }
    close(in);
    // Some write errors are reported only at close, so its result counts towards success.
    if (close(out) != 0) ok = false;
    if (!ok) SetLastError(ERROR_WRITE_FAULT);
    return ok ? TRUE : FALSE;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    const std::string w = platform::ToWindowsPath(cwd);
    // Too small a buffer returns the size needed with the terminator, success the length without
    // it. For "C:\Game", a buffer of 7 returns 8 and one of 8 returns 7.
    if (!buffer || bufferLength <= w.size()) return DWORD(w.size() + 1);
    memcpy(buffer, w.c_str(), w.size() + 1);
    return DWORD(w.size());
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR path) {
    // The directory belongs to the whole process, so this also changes how relative paths resolve
    // in other threads.
    if (!path || chdir(platform::MapPath(path).c_str()) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetFullPathNameA(LPCSTR path, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string p(path);
    std::string full;
    if (p.size() >= 2 && p[1] == ':') {
        full = p;
    } else if (p[0] == '/') {
        full = platform::ToWindowsPath(p);
    } else {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return 0;
        const std::string base = platform::ToWindowsPath(cwd);
        // A leading backslash keeps only the drive of the current directory. In "C:\Game", "\Data"
        // becomes "C:\Data" and "Data" becomes "C:\Game\Data".
        full = p[0] == '\\' ? base.substr(0, 2) + p : base + "\\" + p;
    }
    full = Normalise(full);
    if (!buffer || bufferLength <= full.size()) return DWORD(full.size() + 1);
    memcpy(buffer, full.c_str(), full.size() + 1);
    if (filePart) {
        // Normalise always leaves at least one backslash, so cut is valid. The result points into
        // the caller's buffer ("b.txt" of "C:\a\b.txt" at offset 5), and is null when the path
        // ends in a separator.
        const size_t cut = full.find_last_of('\\');
        *filePart = cut + 1 < full.size() ? buffer + cut + 1 : nullptr;
    }
    return DWORD(full.size());
}
