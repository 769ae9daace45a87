/*
 * Translates between Windows paths and host paths, and finds the per-user folders that hold the
 * emulated drives and runtime files. MapPath picks a base folder from the drive letter or leading
 * separator, and Resolve walks the rest, matching names without case; ToWindowsPath goes the other
 * way. DataFolder and RuntimeFolder create their folder on first use and cache it in one shared,
 * locked Folders object. The cache is tied to the environment value it came from, so a changed
 * variable leads to a new lookup.
 */
#include "platform/Paths.h"

#include <dirent.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Testing.h"

namespace platform {
namespace {

struct Folders {
    std::mutex lock;
    std::string dataFrom, data;        // resolved for the environment value in *From
    std::string runtimeFrom, runtime;
    // Separate flags are needed because an empty path is also a cached answer: the folder could
    // not be used.
    bool dataKnown = false, runtimeKnown = false;
};

Folders& GetFolders() {
    // Never deleted, so code that runs during static destruction can still use it.
    static Folders* f = new Folders;
    return *f;
}

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string HomeFolder() {
    const char* home = getenv("HOME");
    if (home && *home) return home;
    if (passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/tmp";
}

// A private folder: created 0700, owned by us; false when someone else owns it.
bool EnsurePrivateFolder(const std::string& path) {
    if (!MakeFolders(path, 0700)) return false;
    struct stat st;
    // A link planted by someone else (say in /tmp) could be re-pointed later: refuse it.
    if (lstat(path.c_str(), &st) != 0 || (S_ISLNK(st.st_mode) && st.st_uid != getuid())) {
        fprintf(stderr, "pelagor: refusing folder %s: a link owned by another user\n", path.c_str());
        return false;
    }
    // stat follows a link that passed the test above, so the type, owner and mode checked from
    // here on are those of the target.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != getuid()) {
        fprintf(stderr, "pelagor: refusing folder %s: owned by another user\n", path.c_str());
        return false;
    }
    // 0077 covers the group and other bits: 0755 leaves 0055 and gets a chmod, 0700 leaves 0 and
    // is not touched.
    if ((st.st_mode & 0077) != 0) chmod(path.c_str(), 0700);
    return true;
}

bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat also finds a link without a target, so Resolve keeps such a name as written.
bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Walks the components below base, matching each without case where it does not exist as written.
// Below a drive or root, "." and ".." are taken apart as Windows does: ".." never climbs above
// the root, so a path from outside cannot leave its drive folder.
std::string Resolve(std::string base, std::string_view rest) {
    // Turns false at the first component that isn't on disk. Nothing below it can be searched, so
    // the rest is appended as written, which is how paths of new files come out.
    bool resolving = true;
    // A relative path has an empty base and keeps its "." and ".." for the host to interpret.
    const bool rooted = !base.empty();
    std::vector<std::pair<size_t, bool>> steps;  // base length and resolving before each component
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find('/', i);
        if (j == std::string_view::npos) j = rest.size();
        std::string comp(rest.substr(i, j - i));
        i = j + 1;
        if (comp.empty() || (rooted && comp == ".")) {
            if (j == rest.size()) break;
            continue;
        }
        if (rooted && comp == "..") {
            if (!steps.empty()) {
                // Restores the state from before the dropped component. In
                // "Windows/nope/../system32", "nope" stops the matching and ".." turns it on
                // again, so "System32" is still found.
                base.resize(steps.back().first);
                resolving = steps.back().second;
                steps.pop_back();
            }
            if (j == rest.size()) break;
            continue;
        }
        if (rooted) steps.emplace_back(base.size(), resolving);
        std::string next = base.empty() || base.back() == '/' ? base + comp : base + "/" + comp;
        // The exact spelling wins; the folder is scanned only when that is missing.
        if (resolving && comp != "." && comp != ".." && !Exists(next)) {
            resolving = false;
            if (DIR* d = opendir(base.empty() ? "." : base.c_str())) {
                while (dirent* e = readdir(d)) {
                    if (strcasecmp(e->d_name, comp.c_str()) == 0) {
                        // Takes the spelling on disk, so "windows" becomes "Windows" and later
                        // components are looked up below the real folder. With several candidates
                        // the first from readdir wins.
                        next = base.empty() || base.back() == '/' ? base + e->d_name : base + "/" + e->d_name;
                        resolving = true;
                        break;
                    }
                }
                closedir(d);
            }
        }
        base = next;
        if (j == rest.size()) break;
    }
    // Keep a trailing separator: "root\" names a folder.
    if (!rest.empty() && rest.back() == '/' && !base.empty() && base.back() != '/') base += '/';
    return base;
}

}  // namespace

std::string UserName() {
    if (passwd* pw = getpwuid(getuid())) return pw->pw_name;
    return EnvOr("USER", "user");
}

bool MakeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    if (IsDir(path)) return true;
    // Starts at 1 so that a leading '/' doesn't produce an empty part: "/a/b" tries "/a", then
    // "/a/b".
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            // The second IsDir accepts a folder that another thread or process made between the
            // first test and mkdir. The mode applies only to folders created here.
            if (!IsDir(part) && mkdir(part.c_str(), mode) != 0 && !IsDir(part)) return false;
        }
    }
    return IsDir(path);
}

std::string DataFolder() {
    Folders& f = GetFolders();
    const std::string from = EnvOr("PELAGOR_HOME", HomeFolder() + "/.local/share/pelagor");
    {
        // Held only for the lookup. The mutex is not recursive, and EnsureDriveLayout calls
        // DataFolder again.
        std::lock_guard<std::mutex> g(f.lock);
        if (f.dataKnown && f.dataFrom == from) return f.data;
    }
    std::string data = from;
    while (data.size() > 1 && data.back() == '/') data.pop_back();
    // A refused folder is cached as an empty path, and stays so until the variable changes or
    // ResetFolders runs.
    if (!EnsurePrivateFolder(data)) data.clear();
    {
        std::lock_guard<std::mutex> g(f.lock);
        f.dataFrom = from;
        f.data = data;
        f.dataKnown = true;
    }
    // Must come after the cache is filled: the nested DataFolder call then returns at once, where
    // it would otherwise recurse without end.
    if (!data.empty()) EnsureDriveLayout();
    return data;
}

std::string RuntimeFolder() {
    Folders& f = GetFolders();
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    // The user id keeps the folders of different users apart in the shared /tmp.
    const std::string fallback = xdg && *xdg ? std::string(xdg) + "/pelagor"
                                             : "/tmp/pelagor-" + std::to_string(getuid());
    const std::string from = EnvOr("PELAGOR_RUNTIME", fallback);
    // Can stay locked while the folder is made, since EnsurePrivateFolder never takes this lock.
    std::lock_guard<std::mutex> g(f.lock);
    if (f.runtimeKnown && f.runtimeFrom == from) return f.runtime;
    std::string rt = from;
    while (rt.size() > 1 && rt.back() == '/') rt.pop_back();
    f.runtimeFrom = from;
    f.runtime = EnsurePrivateFolder(rt) ? rt : std::string();
    f.runtimeKnown = true;
    return f.runtime;
}

void EnsureDriveLayout() {
    // MakeFolders creates missing parents, so drive_c and Users need no step of their own.
    const std::string c = DataFolder() + "/drive_c";
    const std::string user = "/Users/" + UserName();
    for (const char* sub : {"/Windows/System32", "/Windows/Temp", "/Program Files", "/Program Files (x86)",
                            "/ProgramData"})
        MakeFolders(c + sub, 0700);
    for (const char* sub : {"/Pictures", "/AppData/Roaming", "/AppData/Local", "/Desktop", "/Documents"})
        MakeFolders(c + user + sub, 0700);
}

std::string MapPath(std::string_view path) {
    if (path.empty()) return std::string();
    if (path.substr(0, 4) == "\\\\?\\") path.remove_prefix(4);
    std::string rest(path);
    std::string base;
    if (rest.size() >= 2 && rest[1] == ':' && isalpha(static_cast<unsigned char>(rest[0]))) {
        const char drive = char(tolower(static_cast<unsigned char>(rest[0])));
        rest.erase(0, 2);
        // Drive folders have lower-case letters: "C:\Windows" goes to "drive_c/Windows" in the
        // data folder. Drive Z is the host's root.
        base = drive == 'z' ? std::string("/") : DataFolder() + "/drive_" + drive + "/";
    } else if (rest[0] == '\\') {
        base = DataFolder() + "/drive_c/";
    } else if (rest[0] == '/') {
        base = "/";
    }
    for (char& ch : rest)
        if (ch == '\\') ch = '/';
    // The base already ends in '/', so leading separators are skipped. A relative path has no base
    // and stays relative to the current directory.
    size_t start = 0;
    while (start < rest.size() && rest[start] == '/' && !base.empty()) ++start;
    return Resolve(base, std::string_view(rest).substr(start));
}

std::string ToWindowsPath(std::string_view posixPath) {
    std::string p(posixPath);
    const std::string drives = DataFolder() + "/drive_";
    std::string out;
    // Tested before the plain '/' case, which would match these paths too. Exactly one character
    // may follow "drive_": "drive_c/Game" gives "C:\Game", while "drive_cd/x" goes to drive Z.
    if (!drives.empty() && p.compare(0, drives.size(), drives) == 0 && p.size() > drives.size() &&
        (p.size() == drives.size() + 1 || p[drives.size() + 1] == '/')) {
        out = std::string(1, char(toupper(static_cast<unsigned char>(p[drives.size()])))) + ":" +
              p.substr(drives.size() + 1);
        // The drive folder itself gives "C:", which needs the backslash to name the root.
        if (out.size() == 2) out += "\\";
    } else if (!p.empty() && p[0] == '/') {
        out = "Z:" + p;
    } else {
        out = p;
    }
    for (char& ch : out)
        if (ch == '/') ch = '\\';
    return out;
}

}  // namespace platform

namespace platform::testing {

void ResetFolders() {
    Folders& f = GetFolders();
    std::lock_guard<std::mutex> g(f.lock);
    // Clearing the flags is enough: the next call checks and creates the folder again and
    // overwrites the old strings.
    f.dataKnown = f.runtimeKnown = false;
}

// The callback must not call DataFolder, RuntimeFolder or anything that uses them on this thread,
// since the lock is not recursive. Other threads that need the lock wait until it returns.
void WhileHoldingFolderLock(void (*inside)()) {
    std::lock_guard<std::mutex> g(GetFolders().lock);
    inside();
}

}  // namespace platform::testing
