// File handles on POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kernel/FileObject.h"
#include "kernel/KernelObject.h"
#include "platform/Paths.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Files.h"

namespace platform::kernel {
namespace {

// Owns the descriptor: it is closed when the last shared_ptr goes, which may be later than
// CloseHandle if another thread still holds the object. Waitable is false, so Wait refuses a file
// handle with ERROR_INVALID_HANDLE before it would call Ready or Acquire.
class FileObject : public KernelObject {
public:
    explicit FileObject(int fd) : m_fd(fd) {}
    ~FileObject() override { close(m_fd); }
    bool Waitable() const override { return false; }
    bool Ready(DWORD) override { return false; }
    bool Acquire(DWORD, bool&) override { return false; }

    const int m_fd;
};

// Serves opens, reads and writes alike, so whatever the cases do not name, such as EIO or ENOSPC,
// comes out as ERROR_WRITE_FAULT even after a read.
void SetErrorFromErrno(int e) {
    switch (e) {
        case ENOENT: SetLastError(ERROR_PATH_NOT_FOUND); break;
        case EEXIST: SetLastError(ERROR_FILE_EXISTS); break;
        case EACCES:
        case EPERM:
        case EISDIR: SetLastError(ERROR_ACCESS_DENIED); break;
        default: SetLastError(ERROR_WRITE_FAULT); break;
    }
}

// Access without GENERIC_READ or GENERIC_WRITE opens read-only. GENERIC_WRITE with CREATE_ALWAYS
// gives O_CLOEXEC | O_WRONLY | O_CREAT | O_TRUNC. An unknown disposition gives -1, which
// CreateFileA turns into ERROR_INVALID_PARAMETER.
int OpenFlags(DWORD access, DWORD disposition) {
    int flags = O_CLOEXEC;
    const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
    flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW: return flags | O_CREAT | O_EXCL;
        case CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
        case OPEN_EXISTING: return flags;
        case OPEN_ALWAYS: return flags | O_CREAT;
        case TRUNCATE_EXISTING: return flags | O_TRUNC;
        default: return -1;
    }
}

}  // namespace

int FileDescriptor(HANDLE file) {
    // Must come first: HandleAs takes the table lock, which this path has to avoid.
    if (IsPreparedFile(file)) return PreparedFileDescriptor();
    auto object = HandleAs<FileObject>(file);
    return object ? object->m_fd : -1;
}

namespace {

// The descriptor for a read or write, or -1 with the error set.
int TransferDescriptor(HANDLE file, const void* buffer, DWORD bytes) {
    const int fd = FileDescriptor(file);
    // A null buffer is accepted when bytes is 0, so an empty transfer still succeeds on a valid
    // handle.
    if (fd < 0 || (!buffer && bytes)) {
        SetLastError(fd < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    return fd;
}

}  // namespace

}  // namespace platform::kernel

using namespace platform::kernel;

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                          HANDLE) {
    const int flags = OpenFlags(desiredAccess, disposition);
    if (!path || !*path || flags < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string posix = platform::MapPath(path);
    // Has to be asked before open, since O_CREAT would make the file and the answer would then be
    // yes every time.
    const bool existed = access(posix.c_str(), F_OK) == 0;
    const int fd = open(posix.c_str(), flags, 0644);
    if (fd < 0) {
        SetErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    // As documented: an existing file opened by CREATE_ALWAYS or OPEN_ALWAYS says so.
    const bool says = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(says ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return AddHandle(std::make_shared<FileObject>(fd));
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written, LPOVERLAPPED) {
    if (written) *written = 0;
    const int fd = TransferDescriptor(file, buffer, bytes);
    if (fd < 0) return FALSE;
    DWORD done = 0;
    // One write may take fewer bytes than asked, so the loop goes on from done. If 60 of 100 bytes
    // are written and the next call fails with ENOSPC, the caller gets FALSE with *written at 60.
    while (done < bytes) {
        const ssize_t n = write(fd, static_cast<const char*>(buffer) + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (written) *written = done;
            SetErrorFromErrno(errno);
            return FALSE;
        }
        done += DWORD(n);
    }
    if (written) *written = done;
    return TRUE;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read, LPOVERLAPPED) {
    if (read) *read = 0;
    const int fd = TransferDescriptor(file, buffer, bytes);
    if (fd < 0) return FALSE;
    ssize_t n;
    // Unlike WriteFile this does not loop to fill the buffer: a short count is a success, and the
    // end of the file is TRUE with *read at 0. The :: is needed because the parameter read hides
    // the function.
    do n = ::read(fd, buffer, bytes);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetErrorFromErrno(errno);
        return FALSE;
    }
    if (read) *read = DWORD(n);
    return TRUE;
}
