#include "windows/RuntimeFiles.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace platform::windows {
namespace {

struct RuntimeFileList {
    std::mutex lock;
    std::set<std::string> paths;
    pid_t owner = 0;
    bool hooked = false;
};

// Never destroyed: the exit hook may run after static destructors.
RuntimeFileList& RuntimeFileState() {
    static auto* list = new RuntimeFileList;
    return *list;
}

}  // namespace

void NoteRuntimeFile(const std::string& path) {
    RuntimeFileList& list = RuntimeFileState();
    std::lock_guard<std::mutex> g(list.lock);
    if (list.owner != getpid()) list.paths.clear();  // a forked child's own list starts empty
    list.owner = getpid();
    list.paths.insert(path);
    if (!list.hooked) list.hooked = std::atexit(RemoveRuntimeFiles) == 0;
}

void ForgetRuntimeFile(const std::string& path) {
    RuntimeFileList& list = RuntimeFileState();
    std::lock_guard<std::mutex> g(list.lock);
    list.paths.erase(path);
}

void RemoveRuntimeFiles() {
    RuntimeFileList& list = RuntimeFileState();
    // Another thread may hold the lock as the process ends: its files stay rather than a hang.
    std::unique_lock<std::mutex> g(list.lock, std::try_to_lock);
    if (!g.owns_lock() || list.owner != getpid()) return;
    for (const std::string& path : list.paths) unlink(path.c_str());
    list.paths.clear();
}

}  // namespace platform::windows
