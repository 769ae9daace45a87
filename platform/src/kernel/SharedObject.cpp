/*
 * Implements named events and mutexes shared between processes, with one small file per name in
 * the runtime folder that each opener maps. The mapped header holds the state, while locks on
 * single bytes past it tell who has the object open and who owns it; the kernel drops those locks
 * when a process dies. Open works under the guard byte: it sets up the header if nobody is
 * present, then marks itself present. Changes that can let a waiter proceed raise a generation
 * counter, on which waiters sleep as a futex. Release gives everything back and removes the file
 * after the last user.
 */
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <functional>
#include <set>

#include "kernel/KernelObject.h"
#include "kernel/ProcessExit.h"
#include "platform/testing/Kernel.h"
#include "platform/Paths.h"
#include "platform/win32/Errors.h"

namespace platform::kernel {

// Processes share this layout through the mapping, so moving a field breaks those that run with
// the old one. A new file reads as zeros, so the generation starts at 0.
struct SharedObject::Header {
    uint32_t magic;
    uint32_t kind;
    uint32_t manualReset;
    uint32_t state;       // event: signalled; mutex: owned (still set after the owner died: abandoned)
    uint32_t generation;  // bumped on every change, the futex word
};

namespace {

constexpr uint32_t kMagic = 0x4a424f50;  // "POBJ"
constexpr size_t kMapSize = 4096;
// The three bytes lie just past the mapped page and are only locked, never written. The guard is
// held exclusively during Open and Release, presence is shared by all openers, and the owner byte
// is exclusive to the mutex's owner.
constexpr off_t kGuard = 4096, kPresence = 4097, kOwner = 4098;

std::atomic_ref<uint32_t> Word(uint32_t& w) { return std::atomic_ref<uint32_t>(w); }

// Object names are case-sensitive and may hold any character; the file name keeps the
// readable ones and escapes the rest.
std::string FileNameFor(const std::string& name) {
    // "Local\App" becomes "Local%5CApp". A percent sign is itself escaped, as "%25", so two names
    // cannot meet in one escaped form.
    std::string out;
    for (unsigned char c : name) {
        if (isalnum(c) || c == ' ' || c == '.' || c == '_' || c == '-') {
            out += char(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    // Keeps an empty name, "." and ".." from naming a folder: ".." becomes "%..".
    if (out.empty() || out[0] == '.') out.insert(0, "%");
    if (out.size() > 180) {
        char hash[24];
        // The hash covers the full name, so long names with the same beginning stay apart. The
        // result is 160 + 17 = 177 characters.
        snprintf(hash, sizeof hash, "#%016zx", std::hash<std::string>()(name));
        out = out.substr(0, 160) + hash;
    }
    return out;
}

// The objects open in this process, given up at its end: handles kept to the end (a renderer's
// instance mutex) would otherwise leave their names in the runtime folder.
struct LiveObjects {
    std::mutex lock;
    std::set<SharedObject*> objects;
};

LiveObjects& Live() {
    static auto* live = new LiveObjects;  // never destroyed: the exit step may run after static destructors
    return *live;
}

}  // namespace

// These locks belong to the open file, not to the process, so two objects opened separately in one
// process exclude each other as two processes would. Without wait, a byte held elsewhere fails at
// once.
bool LockFileByte(int fd, short type, off_t at, bool wait) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Asks whether a write lock would be refused. Locks taken through this same descriptor never
// conflict, so the answer is about other openers only; a failed query counts as not held.
bool FileByteHeld(int fd, off_t at) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

bool IsFileAt(int fd, const std::string& path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

std::atomic<int> g_failReservations{0};

}  // namespace

// Writing to a mapped page that has no disk space behind it raises SIGBUS, so the space is claimed
// before mmap. A value set by FailFileReservations replaces the real call.
bool ReserveFileSpace(int fd, off_t size, DWORD* error) {
    int e = g_failReservations.load();
    // posix_fallocate returns its error; it does not set errno.
    if (!e) do e = posix_fallocate(fd, 0, size); while (e == EINTR);
    if (!e) return true;
    *error = e == ENOSPC || e == EDQUOT ? ERROR_DISK_FULL : e == EFBIG ? ERROR_NOT_ENOUGH_MEMORY : ERROR_WRITE_FAULT;
    return false;
}

void SharedObject::ReleaseAllAtExit() {
    LiveObjects& live = Live();
    std::lock_guard<std::mutex> g(live.lock);
    // Release must not take live.lock, which is held here. The objects stay allocated, and their
    // destructors' later Release does nothing.
    for (SharedObject* object : live.objects) object->Release();
}

std::shared_ptr<SharedObject> SharedObject::Open(const std::string& name, Kind kind, bool create, bool manualReset,
                                                 bool initialState, bool* existed, DWORD* error) {
    *existed = false;
    const std::string runtime = platform::RuntimeFolder();
    if (runtime.empty()) {
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    const std::string folder = runtime + "/objects";
    if (!platform::MakeFolders(folder, 0700)) {
        *error = ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    const std::string path = folder + "/" + FileNameFor(name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            *error = errno == EACCES || errno == ELOOP ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME;
            return nullptr;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
            close(fd);
            *error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        if (!LockFileByte(fd, F_WRLCK, kGuard, true)) {
            close(fd);
            *error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        // A closing process may have removed the name between our open and our lock.
        if (!IsFileAt(fd, path)) {
            close(fd);
            continue;
        }
        std::shared_ptr<SharedObject> object(new SharedObject);
        object->m_fd = fd;
        object->m_path = path;
        object->m_opener = getpid();
        // Every open, not only the first: a file made before the space was reserved may be sparse.
        if (!ReserveFileSpace(fd, kMapSize, error)) return nullptr;  // the destructor unlocks and closes
        void* map = mmap(nullptr, kMapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            *error = ERROR_NOT_ENOUGH_MEMORY;
            return nullptr;
        }
        object->m_header = static_cast<Header*>(map);
        Header& h = *object->m_header;
        // A presence lock, not the file, makes an object exist. A file left behind by a crash has
        // none, so its header is set up afresh.
        if (FileByteHeld(fd, kPresence)) {
            if (h.magic != kMagic || h.kind != kind) {
                *error = ERROR_INVALID_HANDLE;
                return nullptr;  // the destructor unlocks and closes
            }
            *existed = true;
        } else if (!create) {
            *error = ERROR_FILE_NOT_FOUND;
            // If the open above has just created the file, the destructor's Release removes it
            // again, as nobody else is present.
            return nullptr;
        } else {
            h.magic = kMagic;
            h.kind = kind;
            h.manualReset = manualReset ? 1 : 0;
            Word(h.state).store(kind == kEvent && initialState ? 1 : 0);
        }
        // Taken before the guard is dropped; in between, another process could take the object for
        // unused and reset it.
        if (!LockFileByte(fd, F_RDLCK, kPresence, true)) {
            *error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        LockFileByte(fd, F_UNLCK, kGuard, false);
        {
            std::lock_guard<std::mutex> g(Live().lock);
            Live().objects.insert(object.get());
        }
        AddExitStep(&SharedObject::ReleaseAllAtExit);
        return object;
    }
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
}

SharedObject::~SharedObject() {
    if (m_fd < 0) return;
    {
        std::lock_guard<std::mutex> g(Live().lock);
        Live().objects.erase(this);
    }
    Release();
    if (m_header) munmap(m_header, kMapSize);
    close(m_fd);
}

void SharedObject::Release() {
    // After a fork the child shares the parent's open file, and unlocking there would drop the
    // parent's locks. The exchange lets the work happen once, whether the exit step or the
    // destructor comes first.
    if (m_opener != getpid() || m_released.exchange(true)) return;
    // Under the guard: when no other process has the object open any more, the name goes.
    LockFileByte(m_fd, F_WRLCK, kGuard, true);
    LockFileByte(m_fd, F_UNLCK, kPresence, false);
    // The state word stays 1 on purpose, so the next TryOwn reports the mutex as abandoned.
    if (m_owning) {
        LockFileByte(m_fd, F_UNLCK, kOwner, false);
        Bump();
    }
    // The name may by now belong to a newer file, which must not be removed.
    if (!FileByteHeld(m_fd, kPresence) && IsFileAt(m_fd, m_path)) unlink(m_path.c_str());
    LockFileByte(m_fd, F_UNLCK, kGuard, false);
}

bool SharedObject::ManualReset() const { return m_header->manualReset != 0; }

bool SharedObject::Signaled() const { return Word(m_header->state).load() != 0; }

bool SharedObject::Consume(bool manualReset) {
    if (manualReset) return Signaled();
    uint32_t expected = 1;
    // Of several waiters only one can turn 1 into 0, so an auto-reset event lets a single one
    // through.
    return Word(m_header->state).compare_exchange_strong(expected, 0);
}

void SharedObject::SetSignaled(bool signaled) {
    Word(m_header->state).store(signaled ? 1 : 0);
    if (signaled) Bump();
}

bool SharedObject::CanOwn() const { return m_owning || !FileByteHeld(m_fd, kOwner); }

// Finding the state already 1 means the last owner went without a clean Disown. Call it only while
// not owning: a repeated call would get the same lock again and take its own 1 for an abandoned
// one.
bool SharedObject::TryOwn(bool* abandoned) {
    if (!LockFileByte(m_fd, F_WRLCK, kOwner, false)) return false;
    m_owning = true;
    *abandoned = Word(m_header->state).exchange(1) != 0;
    return true;
}

void SharedObject::Disown(bool abandoned) {
    if (!m_owning) return;
    // Cleared before the lock is dropped; afterwards it could wipe out the 1 of the next owner.
    if (!abandoned) Word(m_header->state).store(0);
    m_owning = false;
    LockFileByte(m_fd, F_UNLCK, kOwner, false);
    Bump();
}

uint32_t SharedObject::Generation() const { return Word(m_header->generation).load(); }

void SharedObject::Bump() {
    // Raised before the wake, so a waiter about to sleep on the old value returns at once instead
    // of missing the change.
    Word(m_header->generation).fetch_add(1);
    syscall(SYS_futex, &m_header->generation, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Read Generation first, then test the object, then pass that value here. The return tells
// nothing, since a timeout, a signal and a change look alike, so test again. 1500 ms becomes 1 s
// and 500000000 ns.
void SharedObject::WaitForChange(uint32_t seen, DWORD ms) const {
    timespec ts = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    syscall(SYS_futex, &m_header->generation, FUTEX_WAIT, seen, &ts, nullptr, 0);
}

}  // namespace platform::kernel

namespace platform::testing {

void FailFileReservations(int error) { platform::kernel::g_failReservations = error; }

}  // namespace platform::testing
