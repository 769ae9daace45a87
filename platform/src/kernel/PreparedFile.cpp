// The one file the unhandled-exception filter writes. Its path is mapped while nothing has
// crashed; creating and closing it later are single system calls on static state, because the
// filter may run on a thread that crashed inside the allocator or holding one of our locks.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "kernel/FileObject.h"
#include "platform/DbgHelp.h"
#include "platform/Paths.h"
#include "platform/win32/Errors.h"

namespace platform::kernel {
namespace {

struct PreparedFile {
    char path[PATH_MAX] = {};
    std::atomic<bool> ready{false};
    std::atomic<int> fd{-1};
};
PreparedFile g_file;

}  // namespace

bool IsPreparedFile(HANDLE file) { return file == static_cast<HANDLE>(&g_file); }

int PreparedFileDescriptor() { return g_file.fd.load(); }

void ClosePreparedFile() {
    if (const int fd = g_file.fd.exchange(-1); fd >= 0) close(fd);
}

}  // namespace platform::kernel

using platform::kernel::g_file;

BOOL WINAPI PrepareDumpFile(LPCSTR path) {
    g_file.ready = false;
    const std::string posix = path && *path ? platform::MapPath(path) : std::string();
    if (posix.empty() || posix.size() >= sizeof g_file.path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    memcpy(g_file.path, posix.c_str(), posix.size() + 1);
    g_file.ready = true;
    return TRUE;
}

HANDLE WINAPI CreatePreparedDumpFile(void) {
    if (!g_file.ready.load()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const int fd = open(g_file.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    platform::kernel::ClosePreparedFile();
    g_file.fd = fd;
    return static_cast<HANDLE>(&g_file);
}
