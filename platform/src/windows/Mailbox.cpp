// The link between the window systems of the user's processes, all in the runtime folder:
//   windows/<pid>  the process's windows (rewritten whole on every change), read by FindWindow,
//                  EnumWindows and the calls on another process's window;
//   mailbox/<pid>  a Unix datagram socket; a reader thread turns each packet into a posted or
//                  sent message of the owning thread, or the reply to a message we sent;
//   messages       the registered message names, one per line: line n is 0xC000 + n.
// The runtime folder is the user's own (mode 0700), and a packet from another user is dropped.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "kernel/KernelObject.h"
#include "kernel/ProcessExit.h"
#include "platform/Paths.h"
#include "platform/win32/Errors.h"
#include "windows/RuntimeFiles.h"
#include "windows/Surfaces.h"
#include "windows/WindowSystem.h"

namespace platform::windows {
namespace {

constexpr uint32_t kPacketMagic = 0x4d574c50;  // "PLWM"

// Sent as raw bytes, so both ends must share this layout. Four 32-bit fields followed by four
// 64-bit ones make 48 bytes without padding.
struct Packet {
    uint32_t magic;
    uint32_t kind;
    uint32_t hwnd;
    uint32_t msg;
    uint64_t wParam;
    int64_t lParam;
    uint64_t replyId;
    int64_t result;
};

// The reader thread holds a reference of its own, so a box outlives its replacement in
// CurrentMailbox until that thread has seen stop. folder is the runtime folder itself, not its
// mailbox subfolder, because EnsureMailbox compares it with the current one.
struct Mailbox {
    int fd = -1;
    std::string folder;
    std::atomic<bool> stop{false};
};

std::shared_ptr<Mailbox>& CurrentMailbox() {
    static auto* m = new std::shared_ptr<Mailbox>;
    return *m;
}

// sun_path holds 107 characters; a longer folder is reached through an open descriptor of it.
bool Address(const std::string& folder, const std::string& name, sockaddr_un* addr, socklen_t* len) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::string path = folder + "/" + name;
    if (path.size() >= sizeof addr->sun_path) {
        static std::mutex lock;
        static std::map<std::string, int>* fds = new std::map<std::string, int>;
        std::lock_guard<std::mutex> g(lock);
        // A folder new to the map gets 0, read as not opened yet; a failed open leaves -1 and is
        // tried again next time. The descriptor stays open because later addresses go through it.
        int& fd = (*fds)[folder];
        if (fd <= 0) fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        // With descriptor 7 and process 4242 this is /proc/self/fd/7/4242, short however deep the
        // folder lies.
        path = "/proc/self/fd/" + std::to_string(fd) + "/" + name;
    }
    if (path.size() >= sizeof addr->sun_path) return false;
    // The terminating zero comes from the memset above and is counted in the length, hence the
    // strict size check before this.
    memcpy(addr->sun_path, path.c_str(), path.size());
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// Tabs separate fields and newlines separate records in the files, so neither may appear raw in a
// name. The backslash is doubled so that Unescape can tell a real one from an escape.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            // A character other than t or n stands for itself, which turns a doubled backslash
            // back into one. A single backslash at the very end is kept as it is.
            out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

void Handle(const Packet& p, pid_t from) {
    // Handled before System().lock is taken; here wParam carries a second window handle, not a
    // message parameter.
    if (PacketKind(p.kind) == PacketKind::kSurface) {
        NoteSurfaceUpdate(reinterpret_cast<HWND>(uintptr_t(p.hwnd)), reinterpret_cast<HWND>(uintptr_t(p.wParam)));
        return;
    }
    WindowSystem& sys = System();
    std::lock_guard<std::mutex> g(sys.lock);
    const HWND target = reinterpret_cast<HWND>(uintptr_t(p.hwnd));
    const auto kind = PacketKind(p.kind);
    if (kind == PacketKind::kReply) {
        auto it = sys.pendingReplies.find(p.replyId);
        // A reply whose id is no longer pending is dropped. The entry is erased once answered, so
        // a second reply with the same id ends here too.
        if (it == sys.pendingReplies.end()) return;
        // Both fields are set under the lock before the wake, so the waiter finds the result
        // complete when it looks.
        it->second->done = true;
        it->second->result = LRESULT(p.result);
        if (it->second->waiter) it->second->waiter->wake.notify_all();
        sys.pendingReplies.erase(it);
        return;
    }
    std::vector<Window*> targets;
    // A broadcast goes to top-level windows, leaving out message-only ones and those being
    // destroyed.
    if (target == HWND_BROADCAST) {
        for (auto& [value, w] : sys.windows)
            if (!w.messageOnly && !(w.style & WS_CHILD) && !w.destroying) targets.push_back(&w);
    } else if (Window* w = FindLocal(target)) {
        targets.push_back(w);
    }
    // The window has gone: answering 0 at once spares the sender a wait for a reply that no thread
    // would give.
    if (targets.empty() && kind == PacketKind::kSend) {
        SendPacket(from, PacketKind::kReply, target, p.msg, 0, 0, p.replyId, 0);
        return;
    }
    for (Window* w : targets) {
        auto q = QueueOf(w->tid);
        if (!q) continue;
        if (kind == PacketKind::kPost) {
            Post(*q, w->hwnd, p.msg, WPARAM(p.wParam), LPARAM(p.lParam));
            continue;
        }
        SentMessage s;
        s.hwnd = w->hwnd;
        s.msg = p.msg;
        s.wParam = WPARAM(p.wParam);
        s.lParam = LPARAM(p.lParam);
        // A send to one window records where its answer goes. A broadcast leaves these fields
        // unset, as several windows would otherwise answer one id.
        if (kind == PacketKind::kSend && target != HWND_BROADCAST) {
            s.replyPid = from;
            s.replyId = p.replyId;
        }
        q->sent.push_back(s);
        q->wake.notify_all();
    }
}

// A window whose parent lived in another process goes when that parent has gone.
void DestroyOrphans() {
    // Candidates are gathered under the lock, but their parents are looked up after it is
    // released, since that reads another process's file.
    std::vector<std::pair<HWND, HWND>> foreignChildren;
    {
        std::lock_guard<std::mutex> g(System().lock);
        for (auto& [value, w] : System().windows)
            if (w.parent && !IsDesktop(w.parent) && HwndPid(w.parent) != getpid() && !w.destroying)
                foreignChildren.emplace_back(w.hwnd, w.parent);
    }
    for (auto& [child, parent] : foreignChildren) {
        if (ForeignWindowExists(parent)) continue;
        std::lock_guard<std::mutex> g(System().lock);
        // Looked up again because the child may have been destroyed while the lock was free.
        Window* w = FindLocal(child);
        if (!w) continue;
        if (auto q = QueueOf(w->tid)) {
            // The reader thread does not destroy the window itself: it queues a destroy request
            // for the thread that owns it.
            SentMessage s;
            s.hwnd = child;
            s.destroy = true;
            q->sent.push_back(s);
            q->wake.notify_all();
        }
    }
}

void ReadLoop(std::shared_ptr<Mailbox> box) {
    auto lastCheck = Clock::now();
    while (!box->stop) {
        pollfd pfd = {box->fd, POLLIN, 0};
        // The timeout bounds how long a stop goes unnoticed and keeps the orphan check running
        // when no packets come. With no traffic the loop wakes at about 200, 400 and 600 ms, and
        // the third wake is the first past the 500 ms limit.
        const int r = poll(&pfd, 1, 200);
        if (Clock::now() - lastCheck > std::chrono::milliseconds(500)) {
            lastCheck = Clock::now();
            DestroyOrphans();
        }
        if (r <= 0) continue;
        Packet p;
        // Room for the sender's credentials, which the kernel attaches because EnsureMailbox set
        // SO_PASSCRED.
        char control[CMSG_SPACE(sizeof(ucred))];
        iovec iov = {&p, sizeof p};
        msghdr mh = {};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        // Does not block if the packet poll announced is not there after all, so stop is still
        // checked.
        const ssize_t n = recvmsg(box->fd, &mh, MSG_DONTWAIT);
        if (n != ssize_t(sizeof p) || p.magic != kPacketMagic) continue;
        const ucred* cred = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS)
                cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
        if (!cred || cred->uid != getuid()) continue;  // only the user's own processes
        // The pid comes from the kernel's credentials, not from the packet, and replies go to that
        // process.
        Handle(p, cred->pid);
    }
    // Closed here rather than by whoever sets stop, so the descriptor number cannot be reused
    // while this thread still polls it.
    close(box->fd);
}

// One unbound socket, opened at the first send and shared by later ones. It needs no name, as
// receivers learn the sender from the credentials.
int SendSocket() {
    static int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd;
}

std::string DirectoryFolder() { return platform::RuntimeFolder() + "/windows"; }
std::string MailboxFolder() { return platform::RuntimeFolder() + "/mailbox"; }

// A directory file of a process that has gone (or whose id was reused) is removed.
bool ReadDirectoryFile(pid_t pid, std::vector<WindowRecord>* out) {
    const std::string path = DirectoryFolder() + "/" + std::to_string(pid);
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    bool alive = false;
    // Kept aside until the whole file is read, so windows of a process that has ended do not reach
    // the caller's list.
    std::vector<WindowRecord> records;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string l = text.substr(start, end - start);
        start = end + 1;
        // The process line pairs the pid with its start time, which tells a reused pid from the
        // process that wrote the file. Without a valid such line alive stays false and the file is
        // removed below.
        if (l.size() > 2 && l[0] == 'P') {
            unsigned long long start = 0;
            int p = 0;
            if (sscanf(l.c_str() + 2, "%d %llu", &p, &start) == 2)
                alive = p == pid && platform::kernel::ProcessAlive(pid, start);
        } else if (l.size() > 2 && l[0] == 'W') {
            WindowRecord r;
            unsigned hwnd = 0, parent = 0, style = 0, exStyle = 0, msgOnly = 0, tid = 0;
            unsigned long long order = 0;
            // Set by %n to the offset just past the numbers; sscanf does not count it, so a full
            // match is 11.
            int consumed = 0;
            if (sscanf(l.c_str() + 2, "%x %x %x %x %u %u %d %d %d %d %llu%n", &hwnd, &parent, &style, &exStyle,
                       &msgOnly, &tid, &r.rect.left, &r.rect.top, &r.rect.right, &r.rect.bottom, &order,
                       &consumed) < 11)
                continue;
            // The rest begins with the tab before the class name. For a class Button titled OK the
            // tabs are at 0 and 7, giving characters 1 to 6 as the class and those from 8 on as
            // the title. Escaping guarantees that both tabs are separators.
            const std::string rest = l.substr(2 + size_t(consumed));
            const size_t tab1 = rest.find('\t'), tab2 = rest.find('\t', tab1 + 1);
            if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
            r.hwnd = reinterpret_cast<HWND>(uintptr_t(hwnd));
            r.parent = reinterpret_cast<HWND>(uintptr_t(parent));
            r.style = style;
            r.exStyle = exStyle;
            r.messageOnly = msgOnly != 0;
            r.tid = tid;
            r.order = order;
            r.className = Unescape(rest.substr(tab1 + 1, tab2 - tab1 - 1));
            r.title = Unescape(rest.substr(tab2 + 1));
            records.push_back(std::move(r));
        }
    }
    if (!alive) {
        unlink(path.c_str());
        // The socket file goes as well, since a process that ended abruptly leaves both behind.
        unlink((MailboxFolder() + "/" + std::to_string(pid)).c_str());
        return false;
    }
    out->insert(out->end(), records.begin(), records.end());
    return true;
}

}  // namespace

// Cheap to call repeatedly: it returns at once while the mailbox belongs to the present runtime
// folder. When that folder changes, the old reader is told to stop and a new mailbox is opened. A
// failure leaves none current, so the next call tries again.
void EnsureMailbox() {
    const std::string runtime = platform::RuntimeFolder();
    auto& current = CurrentMailbox();
    if (runtime.empty() || (current && current->folder == runtime)) return;
    if (current) current->stop = true;  // its reader closes it
    current.reset();
    const std::string folder = runtime + "/mailbox";
    if (!platform::MakeFolders(folder, 0700)) return;
    auto box = std::make_shared<Mailbox>();
    box->folder = runtime;
    box->fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (box->fd < 0) return;
    const int one = 1;
    // Set before bind, while the socket has no address to send to; ReadLoop drops packets that
    // carry no credentials.
    setsockopt(box->fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof one);
    sockaddr_un addr;
    socklen_t len = 0;
    const std::string name = std::to_string(getpid());
    // A socket file left by an earlier process with this pid would make bind fail.
    unlink((folder + "/" + name).c_str());
    if (!Address(folder, name, &addr, &len) || bind(box->fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        fprintf(stderr, "pelagor: cannot open the window mailbox in %s: %s\n", folder.c_str(), strerror(errno));
        close(box->fd);
        return;
    }
    current = box;
    NoteRuntimeFile(folder + "/" + name);
    std::thread(ReadLoop, box).detach();
}

// True means the datagram was put in the receiver's socket, not that a window has handled it. An
// error other than a full queue, such as a missing socket file, fails at once; a full one is tried
// 200 times, 5 ms apart.
bool SendPacket(pid_t pid, PacketKind kind, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint64_t replyId,
                LRESULT result) {
    Packet p = {kPacketMagic, uint32_t(kind), HwndValue(hwnd), msg, uint64_t(wParam), int64_t(lParam),
                replyId, int64_t(result)};
    sockaddr_un addr;
    socklen_t len = 0;
    if (!Address(MailboxFolder(), std::to_string(pid), &addr, &len)) return false;
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (sendto(SendSocket(), &p, sizeof p, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), len) ==
            ssize_t(sizeof p))
            return true;
        // A full mailbox drains quickly unless its process hangs: give it a second.
        if (errno != EAGAIN && errno != ENOBUFS) return false;
        usleep(5000);
    }
    return false;
}

// Reads the windows without taking System().lock, which the other users of LocalRecords here hold
// around it, so the caller must hold it.
void Publish() {
    WindowSystem& sys = System();
    const std::string folder = DirectoryFolder();
    if (platform::RuntimeFolder().empty() || !platform::MakeFolders(folder, 0700)) return;
    const std::string path = folder + "/" + std::to_string(getpid());
    if (sys.windows.empty()) {
        unlink(path.c_str());
        ForgetRuntimeFile(path);
        return;
    }
    NoteRuntimeFile(path);
    // The start time lets readers recognise a file whose pid now belongs to a different process.
    std::string text = "P " + std::to_string(getpid()) + " " +
                       std::to_string(platform::kernel::ProcessStartTime(getpid())) + "\n";
    for (const WindowRecord& r : LocalRecords()) {
        char head[256];
        // The eleven numbers must keep the order and bases ReadDirectoryFile scans them in. At
        // their widest they come to about 120 characters, so the buffer does not cut them; the
        // names, of unknown length, are appended separately.
        snprintf(head, sizeof head, "W %x %x %x %x %u %u %d %d %d %d %llu\t", HwndValue(r.hwnd), HwndValue(r.parent),
                 unsigned(r.style), unsigned(r.exStyle), r.messageOnly ? 1u : 0u, unsigned(r.tid), int(r.rect.left),
                 int(r.rect.top), int(r.rect.right), int(r.rect.bottom), (unsigned long long)r.order);
        text += head + Escape(r.className) + "\t" + Escape(r.title) + "\n";
    }
    // Written aside and renamed: a reader sees the old list or the new one, never half of one.
    const std::string temp = path + ".tmp";
    // A symbolic link at the temporary name is refused rather than followed.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // A short write counts as a failure and leaves the previous list in place.
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    if (ok) rename(temp.c_str(), path.c_str());
    else unlink(temp.c_str());
}

std::vector<pid_t> OtherWindowProcesses() {
    std::vector<pid_t> pids;
    DIR* d = opendir(DirectoryFolder().c_str());
    if (!d) return pids;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long pid = strtol(e->d_name, &end, 10);
        // The whole name must be a number, which skips the dot entries and a half-written list
        // such as 4242.tmp.
        if (!end || *end || pid <= 0 || pid == getpid()) continue;
        pids.push_back(pid_t(pid));
    }
    closedir(d);
    std::vector<pid_t> alive;
    // Done after the listing is closed because ReadDirectoryFile may delete files from that
    // folder. The records are discarded; what counts here is whether the process lives.
    for (pid_t pid : pids) {
        std::vector<WindowRecord> ignored;
        if (ReadDirectoryFile(pid, &ignored)) alive.push_back(pid);
    }
    return alive;
}

std::vector<WindowRecord> AllWindows() {
    std::vector<WindowRecord> all;
    {
        std::lock_guard<std::mutex> g(System().lock);
        all = LocalRecords();
    }
    DIR* d = opendir(DirectoryFolder().c_str());
    if (d) {
        std::vector<pid_t> pids;
        while (dirent* e = readdir(d)) {
            char* end = nullptr;
            const long pid = strtol(e->d_name, &end, 10);
            // This process's windows already came from memory, so reading its file too would list
            // them twice.
            if (end && !*end && pid > 0 && pid != getpid()) pids.push_back(pid_t(pid));
        }
        closedir(d);
        for (pid_t pid : pids) ReadDirectoryFile(pid, &all);
    }
    // Highest order first; windows of equal order stay as gathered, this process's own before the
    // others.
    std::stable_sort(all.begin(), all.end(),
                     [](const WindowRecord& a, const WindowRecord& b) { return a.order > b.order; });
    return all;
}

bool FindRecord(HWND hwnd, WindowRecord* out) {
    const pid_t pid = HwndPid(hwnd);
    std::vector<WindowRecord> records;
    // Own windows are looked up in memory, so the answer does not depend on what was last
    // published.
    if (pid == getpid()) {
        std::lock_guard<std::mutex> g(System().lock);
        records = LocalRecords();
    } else if (pid <= 0 || !ReadDirectoryFile(pid, &records)) {
        return false;
    }
    for (auto& r : records)
        if (HwndValue(r.hwnd) == HwndValue(hwnd)) {
            if (out) *out = r;
            return true;
        }
    return false;
}

bool ForeignWindowExists(HWND hwnd) { return FindRecord(hwnd, nullptr); }

}  // namespace platform::windows

using namespace platform::windows;

namespace {

// The runtime folder's table of registered messages is shared by the processes that use it: each
// holds a read lock on its byte 1 while it lives (ids are only meaningful among them), and byte 0
// serialises reading, appending and removing. The last user to end removes the table.
constexpr off_t kTableGuard = 0, kTableUser = 1;
using platform::kernel::FileByteHeld;
using platform::kernel::IsFileAt;
using platform::kernel::LockFileByte;

// One table this process has joined. fd carries the shared lock that marks it as a user, so it
// must stay open as long as the entry is listed; user tells a forked child that the entry is its
// parent's.
struct TableUse {
    std::string path;
    int fd;
    pid_t user;
};

struct TableUses {
    std::mutex lock;
    std::vector<TableUse> uses;
};

TableUses& Uses() {
    static auto* uses = new TableUses;  // never destroyed: the exit step may run after static destructors
    return *uses;
}

void LeaveMessageTables() {
    TableUses& t = Uses();
    std::lock_guard<std::mutex> g(t.lock);
    for (const TableUse& use : t.uses) {
        if (use.user != getpid()) continue;  // a forked child shares the parent's locks
        // The guard comes first so that no process can join between the test for other users and
        // the removal. This process's own user lock is dropped before that test, which is then
        // about the others.
        LockFileByte(use.fd, F_WRLCK, kTableGuard, true);
        LockFileByte(use.fd, F_UNLCK, kTableUser, false);
        // The path is compared too, so that a newer table at the same place is not removed in
        // mistake for this one.
        if (!FileByteHeld(use.fd, kTableUser) && IsFileAt(use.fd, use.path)) unlink(use.path.c_str());
        LockFileByte(use.fd, F_UNLCK, kTableGuard, false);
    }
    t.uses.clear();
}

// The table at path, opened with its guard held; -1 when it cannot be.
int OpenGuardedTable(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return -1;
        if (!LockFileByte(fd, F_WRLCK, kTableGuard, true)) {
            close(fd);
            return -1;
        }
        // The last user may have removed it between our open and our lock.
        if (IsFileAt(fd, path)) return fd;
        // Closing the removed file drops its lock as well; the next attempt opens or creates the
        // one now at the path.
        close(fd);
    }
    return -1;
}

// From the first name on, this process is one of the table's users.
void JoinTable(const std::string& path, int fd) {
    TableUses& t = Uses();
    std::lock_guard<std::mutex> g(t.lock);
    // Joining again is a no-op for the same process, while a forked child has another pid and
    // takes a lock of its own.
    for (const TableUse& use : t.uses)
        if (use.path == path && use.user == getpid()) return;
    const int kept = dup(fd);  // dup shares the description and its locks: the user lock stays with it
    if (kept < 0 || !LockFileByte(kept, F_RDLCK, kTableUser, false)) {
        if (kept >= 0) close(kept);
        return;
    }
    t.uses.push_back({path, kept, getpid()});
    // Running the step more than once does no harm, as the first run empties the list.
    platform::AddExitStep(&LeaveMessageTables);
}

}  // namespace

UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string runtime = platform::RuntimeFolder();
    // Ids hold within one runtime folder, so the folder is part of the key. The name is lowered
    // because names differing in case alone share an id.
    const std::string key = runtime + "\n" + Lower(name);
    static std::mutex cacheLock;
    static auto* cache = new std::map<std::string, UINT>;
    {
        std::lock_guard<std::mutex> g(cacheLock);
        auto it = cache->find(key);
        if (it != cache->end()) return it->second;
    }
    if (runtime.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    const std::string path = runtime + "/messages";
    // One process at a time reads the table and appends a new name.
    const int fd = OpenGuardedTable(path);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // Joined while the guard is still held, so a last user that is leaving cannot remove the table
    // in between.
    JoinTable(path, fd);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = pread(fd, buf, sizeof buf, off_t(text.size()))) > 0) text.append(buf, size_t(n));
    // index counts the lines passed, so after a search without a match it is the number of the
    // line to append. With three names stored, a match on the second gives 0xC001 and a new name
    // gets 0xC003. Since the position is the id, existing lines must not be moved or removed.
    UINT index = 0, found = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (Lower(Unescape(text.substr(start, end - start))) == Lower(name)) {
            found = 0xC000 + index;
            break;
        }
        ++index;
        start = end + 1;
    }
    // 0x4000 names fill the range 0xC000 to 0xFFFF; beyond that the call fails.
    if (!found && index < 0x4000) {
        const std::string line = Escape(name) + "\n";
        // The guard has been held since the read, so text.size() is still the end of the file.
        if (pwrite(fd, line.data(), line.size(), off_t(text.size())) == ssize_t(line.size())) found = 0xC000 + index;
    }
    // Releases the guard byte alone. The user lock survives this and the close, because the
    // duplicate JoinTable kept refers to the same open description.
    LockFileByte(fd, F_UNLCK, kTableGuard, false);
    close(fd);
    // Covers a full table and a failed append; neither is cached, so a later call tries again.
    if (!found) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    std::lock_guard<std::mutex> g(cacheLock);
    (*cache)[key] = found;
    return found;
}
