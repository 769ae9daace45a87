#pragma once
// Runs a check in a child process that sees a small filesystem of its own mounted over a folder,
// so that a test can fill a disk without touching the machine's: the mount lives in the child's
// private mount namespace (as root, or in a user namespace where the kernel allows one) and goes
// with it. The check returns "" when it holds, else what went wrong.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace pelagor::test {

struct TinyFilesystemResult {
    bool mounted = false;
    std::string failure;  // why it could not be mounted, or what the check found
};

namespace tiny_filesystem_detail {

inline bool WriteAll(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// Into a mount namespace of our own, in a user namespace when plain root is not at hand.
inline std::string EnterPrivateMounts() {
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no private mount namespace: ") + std::strerror(errno);
        WriteAll("/proc/self/setgroups", "deny");
        if (!WriteAll("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteAll("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "the user namespace's ids cannot be mapped";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    return std::string();
}

}  // namespace tiny_filesystem_detail

// `folder` must exist; `bytes` is the filesystem's size.
inline TinyFilesystemResult InTinyFilesystem(const std::string& folder, size_t bytes,
                                             const std::function<std::string()>& check) {
    namespace d = tiny_filesystem_detail;
    int channel[2];
    if (pipe(channel) != 0) return {false, "no pipe"};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return {false, "no child process"};
    if (child == 0) {
        close(channel[0]);
        std::string answer = d::EnterPrivateMounts();
        const std::string options = "size=" + std::to_string(bytes);
        if (answer.empty() && mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            answer = std::string("a tmpfs cannot be mounted: ") + std::strerror(errno);
        answer = (answer.empty() ? "M" + check() : "U" + answer);
        const bool sent = write(channel[1], answer.data(), answer.size()) == ssize_t(answer.size());
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (answer.empty()) return {true, "the check ended without an answer (status " + std::to_string(status) + ")"};
    return {answer[0] == 'M', answer.substr(1)};
}

}  // namespace pelagor::test
