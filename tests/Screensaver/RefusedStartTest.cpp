// Starts of the test renderer program that cannot go on: another renderer of the mode holds the
// single instance and never quits, or the runtime folder's disk is full. Each ends with an exit
// code of its own and says why on the terminal and in the log, which keeps what was there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Screensaver/ScreensaverApp.h"
#include "common/SuiteFolders.h"
#include "common/TempFolders.h"
#include "common/TinyFilesystem.h"
#include "platform/Paths.h"
#include "platform/Win32.h"

extern char** environ;

namespace pelagor::test {
namespace {

using ::testing::HasSubstr;

// Generous: a renderer under the sanitizers on a loaded machine; a passing test waits far less.
constexpr int kRefusedStartWaitMs = 120000;
const char kEarlierLogLine[] = "a line the running renderer wrote\n";

class RefusedStartTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        setenv("PELAGOR_DRAW_BACKEND", "counting", 1);
        m_renderer = m_dir.Path() + "/Test 3D Screensaver.exe";
        // Its own copy, so that no other test's renderer counts as one of this test's (placed
        // already in the copy of the program that runs a check on a tiny filesystem).
        std::error_code linked;
        if (!std::filesystem::exists(m_renderer))
            std::filesystem::create_hard_link(TestRendererProgram(), m_renderer, linked);
        if (linked) std::filesystem::copy_file(TestRendererProgram(), m_renderer);
        std::filesystem::create_directories(LogFile().parent_path());
        std::ofstream(LogFile()) << kEarlierLogLine;
    }
    void TearDown() override {
        unsetenv("PELAGOR_DRAW_BACKEND");
        PelagorTest::TearDown();
    }
    static std::filesystem::path LogFile() { return platform::MapPath("C:\\Windows\\System32\\Pelagor.log"); }

    // Runs the renderer with the environment as it is but the runtime folder given; its
    // terminal's error output goes to a file. The wait status, or -1 when it did not end in time.
    int RunRenderer(const std::string& runtime, std::string* terminal) {
        const std::string errors = m_dir.Path() + "/stderr.txt";
        const std::string runtimeVariable = "PELAGOR_RUNTIME=" + runtime;
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "PELAGOR_RUNTIME=", 16) != 0) env.push_back(*e);
        env.push_back(const_cast<char*>(runtimeVariable.c_str()));
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char* argv[] = {m_renderer.data(), nullptr};
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, m_renderer.c_str(), &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        // Waits on the process's end, bounded.
        const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        pollfd ended = {pidfd, POLLIN, 0};
        const bool inTime = pidfd >= 0 && poll(&ended, 1, kRefusedStartWaitMs) == 1;
        if (pidfd >= 0) close(pidfd);
        if (!inTime) kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        *terminal = ReadFileBytes(errors);
        return inTime ? status : -1;
    }

    TempDir m_dir;
    std::string m_renderer;
};

// A line as the log's text mode writes it.
std::string InLog(const std::string& line) { return line.substr(0, line.size() - 1) + "\r\n"; }

std::string RefusedStartStatus(int status) {
    if (status == -1) return "did not end";
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

TEST_F(RefusedStartTest, AHolderThatNeverQuitsEndsTheNewRendererWithItsCodeAndWhy) {
    // It holds the instance mutex and has no window to be found by.
    const char kHeld[] = "Pelagor test instance held", kRelease[] = "Pelagor test instance release";
    HANDLE held = CreateEventA(nullptr, FALSE, FALSE, kHeld);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, kRelease);
    std::string commandLine = "\"" + platform::ToWindowsPath(TestHelperProgram()) +
                              "\" hold-mutex \"Quorvane Screensaver mutex\" \"" + kHeld + "\" \"" + kRelease + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION holder = {};
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &holder));
    CloseHandle(holder.hThread);
    ASSERT_EQ(WaitForSingleObject(held, kRefusedStartWaitMs), WAIT_OBJECT_0);

    std::string terminal;
    const int status = RunRenderer(Runtime(), &terminal);
    SetEvent(release);
    WaitForSingleObject(holder.hProcess, kRefusedStartWaitMs);
    CloseHandle(holder.hProcess);
    CloseHandle(held);
    CloseHandle(release);

    const char reason[] =
        "Pelagor 3D Screensaver cannot start: another one holds \"Quorvane Screensaver mutex\" and did not quit "
        "when asked\n";
    EXPECT_EQ(RefusedStartStatus(status), "exit code " + std::to_string(CScreensaverApp::kExitInstanceHeld));
    EXPECT_EQ(terminal, std::string("pelagor: ") + reason);
    const std::string log = ReadFileBytes(LogFile());
    EXPECT_THAT(log, ::testing::StartsWith(kEarlierLogLine)) << "the running renderer's log was emptied";
    // The log's text mode ends its lines with CR LF.
    EXPECT_THAT(log, ::testing::MatchesRegex(std::string(kEarlierLogLine) + "[0-9:]+ - " + InLog(reason)));
}

TEST_F(RefusedStartTest, AFullRuntimeFolderEndsTheRendererWithItsCodeAndWhy) {
    const std::string runtime = m_dir.Path() + "/runtime";
    std::filesystem::create_directories(runtime);
    const std::string reason = "Pelagor 3D Screensaver cannot start: the named object \"Quorvane Screensaver mutex\" "
                               "cannot be made in the runtime folder " + runtime + " (error 112: no space is left there)\n";
    const std::string exited = "exit code " + std::to_string(CScreensaverApp::kExitNoNamedObjects);
    const TinyFilesystemResult result = InTinyFilesystem(runtime, 64 << 10, [&]() -> std::string {
        {
            std::ofstream filler(runtime + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
            }
        }
        std::string terminal;
        const std::string ended = RefusedStartStatus(RunRenderer(runtime, &terminal));
        if (ended != exited || terminal != "pelagor: " + reason) return ended + ", on the terminal: " + terminal;
        return std::string();
    });
    if (!result.mounted) GTEST_SKIP() << "this machine cannot mount a small filesystem: " << result.failure;
    EXPECT_EQ(result.failure, "");
    const std::string log = ReadFileBytes(LogFile());
    EXPECT_THAT(log, ::testing::StartsWith(kEarlierLogLine));
    EXPECT_THAT(log, HasSubstr(InLog(reason)));
}

}  // namespace
}  // namespace pelagor::test
