/*
 * Keeps one-shot change watches and calls them back from a detached thread. Add stores a request
 * with the hive's change number at that moment; the thread sleeps on an eventfd and inotify, then
 * Check reads each hive's log and takes out the registrations that match. The list is shared under
 * m_lock, and callbacks are moved out of it and run with the lock released, so one may register a
 * new watch. End calls back on the caller's own thread.
 */
#include "registry/Watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::registry {
namespace {

// Behind inotify (and instead of it where it is missing), the log is read this often.
constexpr int kPollWithInotifyMs = 1000;
constexpr int kPollWithoutInotifyMs = 100;

struct Registration {
    uint64_t id;
    WatchRequest request;
    int64_t baseline;  // changes after this number count
    ChangeCallback callback;
};

// The separator test keeps a sibling apart: a\bc begins with a\b, but its character at index 3 is
// c, so it is not below it. An empty ancestor is the root.
bool Under(const std::string& path, const std::string& ancestor) {
    if (ancestor.empty()) return true;
    return path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
           path[ancestor.size()] == '\\';
}

bool Matches(const WatchRequest& r, const Change& c) {
    // A deleted key ends every watch on it or below it.
    if ((c.kind & kChangeKeyDeleted) && (c.path == r.path || Under(r.path, c.path))) return true;
    // A deletion above the key was accepted before this line, so it signals even when the filter
    // does not ask for it.
    if (!(c.kind & r.filter)) return false;
    return c.path == r.path || (r.subtree && Under(c.path, r.path));
}

std::string FolderOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

class CWatcher {
public:
    CWatcher() {
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }

    void Add(const WatchRequest& request, ChangeCallback callback) {
        // Read before the registration is in the list: a change committed in between has a higher
        // number and is found by the next Check.
        const int64_t baseline = request.hive->LastChange();
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_regs.push_back(Registration{++m_nextId, request, baseline, std::move(callback)});
            if (!m_started) {
                m_started = true;
                std::thread([this] { Run(); }).detach();
            }
        }
        // The new hive's folder may not be watched yet; the wake-up sends the thread round its
        // loop to add it.
        Wake();
    }

    void End(const void* owner) {
        std::vector<ChangeCallback> fire;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // The owner's registrations move behind the kept ones and leave the list before they
            // are called, so Check cannot call them a second time.
            auto keep = std::stable_partition(m_regs.begin(), m_regs.end(),
                                              [owner](const Registration& r) { return r.request.owner != owner; });
            for (auto it = keep; it != m_regs.end(); ++it) fire.push_back(std::move(it->callback));
            m_regs.erase(keep, m_regs.end());
        }
        for (ChangeCallback& cb : fire) cb();
    }

    void Wake() {
        const uint64_t one = 1;
        if (m_wake >= 0 && write(m_wake, &one, sizeof one) < 0) {
            // Full counter: a wake-up is pending anyway.
        }
    }

private:
    void Run() {
        for (;;) {
            UpdateFolderWatches();
            pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}};
            const int timeout = m_inotify >= 0 ? kPollWithInotifyMs : kPollWithoutInotifyMs;
            poll(fds, m_inotify >= 0 ? 2 : 1, timeout);
            // Drained before Check: a wake-up that comes during Check stays in the counter and
            // ends the next poll at once.
            Drain(m_wake);
            Drain(m_inotify);
            Check();
        }
    }

    // What the events say is not used, since Check reads the logs anyway. The descriptors must be
    // non-blocking, or the last read would hang.
    static void Drain(int fd) {
        if (fd < 0) return;
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
    }

    void UpdateFolderWatches() {
        if (m_inotify < 0) return;
        std::vector<std::string> wanted;
        {
            std::lock_guard<std::mutex> g(m_lock);
            for (const Registration& r : m_regs) wanted.push_back(FolderOf(r.request.hive->File()));
        }
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
                inotify_rm_watch(m_inotify, it->second);
                it = m_folders.erase(it);
            } else {
                ++it;
            }
        }
        for (const std::string& folder : wanted) {
            if (m_folders.count(folder)) continue;
            const int wd = inotify_add_watch(m_inotify, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
            // A folder that could not be watched is not recorded, so the next round tries it
            // again.
            if (wd >= 0) m_folders[folder] = wd;
        }
    }

    void Check() {
        struct Pending {
            uint64_t id;
            int64_t baseline;
        };
        // The shared_ptr beside the raw key keeps a hive alive while its log is read without
        // m_lock.
        std::map<CHive*, std::pair<std::shared_ptr<CHive>, std::vector<Pending>>> byHive;
        {
            std::lock_guard<std::mutex> g(m_lock);
            for (const Registration& r : m_regs) {
                auto& entry = byHive[r.request.hive.get()];
                entry.first = r.request.hive;
                entry.second.push_back(Pending{r.id, r.baseline});
            }
        }
        std::vector<ChangeCallback> fire;
        for (auto& [raw, entry] : byHive) {
            // One read serves every watch of the hive. With baselines 5 and 9 the log is read
            // after 5, and change 7 then counts for the first watch only.
            int64_t from = INT64_MAX;
            for (const Pending& p : entry.second) from = std::min(from, p.baseline);
            bool complete = true;
            const std::vector<Change> changes = entry.first->ChangesSince(from, &complete);
            if (changes.empty()) continue;
            const int64_t newest = changes.back().seq;
            std::lock_guard<std::mutex> g(m_lock);
            for (auto it = m_regs.begin(); it != m_regs.end();) {
                // The list may have changed since the snapshot: a watch added meanwhile has an id
                // that is not among the pending ones and waits for the next round.
                const bool checked = it->request.hive.get() == raw &&
                                     std::any_of(entry.second.begin(), entry.second.end(),
                                                 [&](const Pending& p) { return p.id == it->id; });
                if (!checked) {
                    ++it;
                    continue;
                }
                // Changes lost from the log may have been ours: better a spurious signal than none.
                bool hit = !complete;
                for (const Change& c : changes)
                    if (c.seq > it->baseline && Matches(it->request, c)) hit = true;
                if (hit) {
                    fire.push_back(std::move(it->callback));
                    it = m_regs.erase(it);
                } else {
                    // Moves past what was examined, but never back, so the next read is shorter.
                    it->baseline = std::max(it->baseline, newest);
                    ++it;
                }
            }
        }
        for (ChangeCallback& cb : fire) cb();
    }

    std::mutex m_lock;
    std::vector<Registration> m_regs;
    uint64_t m_nextId = 0;
    bool m_started = false;
    int m_wake = -1;
    int m_inotify = -1;
    std::map<std::string, int> m_folders;  // watched folder -> inotify watch; watcher thread only
};

CWatcher& GetWatcher() {
    static CWatcher* watcher = new CWatcher;  // its thread runs until the process ends
    return *watcher;
}

}  // namespace

void Watch(const WatchRequest& request, ChangeCallback callback) { GetWatcher().Add(request, std::move(callback)); }

void EndWatches(const void* owner) { GetWatcher().End(owner); }

void ChangeMade() { GetWatcher().Wake(); }

}  // namespace platform::registry
