#pragma once
// Runs a check in a child process that sees a small filesystem of its own mounted over a folder,
// so that a test can fill a disk without touching the machine's: the mount lives in the child's
// private mount namespace (as root, or in a user namespace where the kernel allows one) and goes
// with it. The check returns "" when it holds, else what went wrong.
//
// The child is a fresh copy of the test program, never a plain fork: the test process may have
// other threads, and a forked child could wait for good on a lock one of them held. Between the
// fork and the exec the child makes only system calls (the namespace and the mount, which the copy
// inherits). The copy runs the test again, in the test's own folders (common/TempFolders.h), up to
// this call, runs the check and sends its answer on a pipe.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/TempFolders.h"

namespace pelagor::test {

struct TinyFilesystemResult {
    bool mounted = false;
    std::string failure;  // why it could not be mounted, or what the check found
};

namespace tiny_filesystem_detail {

// Where the child's set-up stopped, sent with errno when it does.
enum Stage : int { kNoNamespace = 1, kNoIdMap, kNotPrivate, kNoTmpfs, kNoExec };

inline std::string StageText(int stage, int error) {
    const std::string why = std::strerror(error);
    switch (stage) {
        case kNoNamespace: return "no private mount namespace: " + why;
        case kNoIdMap: return "the user namespace's ids cannot be mapped";
        case kNotPrivate: return "mounts cannot be made private: " + why;
        case kNoTmpfs: return "a tmpfs cannot be mounted: " + why;
        default: return "the test program cannot be run again: " + why;
    }
}

// Only system calls: this runs between fork and exec.
inline bool WriteAll(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    const size_t size = std::strlen(text);
    const bool ok = write(fd, text, size) == ssize_t(size);
    close(fd);
    return ok;
}

[[noreturn]] inline void Stop(int channel, int stage) {
    char report[1 + 2 * sizeof(int)] = {'U'};
    const int why[2] = {stage, errno};
    std::memcpy(report + 1, why, sizeof why);
    if (write(channel, report, sizeof report) != ssize_t(sizeof report)) _exit(2);
    _exit(1);
}

// The copy's answer fits the pipe, so that it never waits for the reader.
constexpr size_t kLongestAnswer = 16384;

// The calls of the running test, counted from 0.
inline int NextCall() {
    static unsigned serial = 0;
    static int calls = 0;
    if (serial != TestRunSerial()) {
        serial = TestRunSerial();
        calls = 0;
    }
    return calls++;
}

}  // namespace tiny_filesystem_detail

// `folder` must exist; `bytes` is the filesystem's size.
inline TinyFilesystemResult InTinyFilesystem(const std::string& folder, size_t bytes,
                                             const std::function<std::string()>& check) {
    namespace d = tiny_filesystem_detail;
    const int call = d::NextCall();
    if (const char* copy = std::getenv(kTestCopyVariable)) {
        // The copy: the filesystem is mounted; an earlier call of the test had its answer.
        int wanted = -1, channel = -1;
        if (std::sscanf(copy, "%d %d", &wanted, &channel) != 2 || wanted != call) return {true, ""};
        const std::string answer = ("M" + check()).substr(0, d::kLongestAnswer);
        const bool sent = write(channel, answer.data(), answer.size()) == ssize_t(answer.size());
        _exit(sent ? 0 : 1);
    }

    // Everything the child needs, made before the fork.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return {false, "no test is running"};
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) return {false, "no pipe"};
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string copyVariable = std::string(kTestCopyVariable) + "=" + std::to_string(call) + " " +
                                     std::to_string(channel[1]);
    ShareTestFoldersWithCopies();
    const std::string uidMap = "0 " + std::to_string(getuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(getgid()) + " 1";
    const std::string options = "size=" + std::to_string(bytes);
    char program[] = "/proc/self/exe";
    char repeatOnce[] = "--gtest_repeat=1";
    std::vector<char*> arguments{program, const_cast<char*>(filter.c_str()), repeatOnce, nullptr};
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    environment.push_back(const_cast<char*>(copyVariable.c_str()));
    environment.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        if (quiet >= 0) close(quiet);
        return {false, "no child process"};
    }
    if (child == 0) {
        const int out = channel[1];
        fcntl(out, F_SETFD, 0);  // the copy's, and no other child's
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) d::Stop(out, d::kNoNamespace);
            d::WriteAll("/proc/self/setgroups", "deny");
            if (!d::WriteAll("/proc/self/uid_map", uidMap.c_str()) || !d::WriteAll("/proc/self/gid_map", gidMap.c_str()))
                d::Stop(out, d::kNoIdMap);
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) d::Stop(out, d::kNotPrivate);
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) d::Stop(out, d::kNoTmpfs);
        if (quiet >= 0) dup2(quiet, STDOUT_FILENO);  // the copy's own test report
        execve(program, arguments.data(), environment.data());
        d::Stop(out, d::kNoExec);
    }
    close(channel[1]);
    if (quiet >= 0) close(quiet);
    // The end of the copy, not of the pipe: programs the copy started may hold the pipe on.
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    fcntl(channel[0], F_SETFL, O_NONBLOCK);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(n));
    close(channel[0]);
    if (answer.empty()) return {true, "the check ended without an answer (status " + std::to_string(status) + ")"};
    if (answer[0] == 'U') {
        int report[2] = {0, 0};
        if (answer.size() != 1 + sizeof report) return {true, "the child's set-up failed"};
        std::memcpy(report, answer.data() + 1, sizeof report);
        // Only a machine that cannot mount is a reason to skip.
        return {report[0] == d::kNoExec, d::StageText(report[0], report[1])};
    }
    return {true, answer.substr(1)};
}

}  // namespace pelagor::test
