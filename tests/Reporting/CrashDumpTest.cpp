// Crashes in a child process: the filter writes "minidump.dmp" into the temporary folder and
// hands over to the crash hook; the dump is read back as a debugger would.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/ChildProcess.h"
#include "common/SuiteFolders.h"
#include "MinidumpReader.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"

namespace pelagor::test {
namespace {

struct Ending {
    bool exited = false;
    int code = -1;    // exit status when exited
    int signal = 0;   // the signal that ended it otherwise
};

class CrashDumpTest : public PelagorTest {
protected:
    static std::string Program() {
        char path[PATH_MAX];
        return realpath(pelagor::test::CrashingProgram(), path) ? path : pelagor::test::CrashingProgram();
    }
    std::string DumpPath() const { return platform::MapPath("C:\\Windows\\Temp\\minidump.dmp"); }
    std::string Marker() const { return Home() + "/hook-ran"; }

    // Runs the crashing program without core files. The sanitizers' own handlers of the crash
    // signals are switched off in it, so that the program's filter gets them.
    // `extra` goes after the arguments, as one more the program ignores.
    Ending Crash(const std::string& mode, bool hook, const char* extra = nullptr) {
        const std::string program = Program(), marker = Marker();
        // Made before the fork: the child makes only system calls before its exec.
        std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
        asan += ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
        ChildEnvironment environment({{"ASAN_OPTIONS", asan}});
        std::vector<const char*> arguments = {program.c_str(), mode.c_str()};
        if (hook) arguments.insert(arguments.end(), {marker.c_str(), extra});
        arguments.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
            execve(program.c_str(), const_cast<char* const*>(arguments.data()), environment.Get());
            _exit(127);
        }
        Ending ending;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << mode << " did not end";
                return ending;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_lastPid = pid;
        if (WIFEXITED(status)) {
            ending.exited = true;
            ending.code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            ending.signal = WTERMSIG(status);
        }
        return ending;
    }

    Minidump ReadDump() {
        Minidump dump;
        const std::string error = ReadMinidump(ReadFileBytes(DumpPath()), dump);
        EXPECT_EQ(error, "");
        return dump;
    }

    pid_t m_lastPid = 0;
};

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct CrashCase {
    const char* mode;
    uint32_t code;    // the exception code the filter sees
    uint32_t signal;  // what the dump says instead, as Linux readers expect
    bool inProgram;  // the faulting instruction is the program's own (not the C library's)
};

const CrashCase kCrashes[] = {
    {"null", 0xC0000005, SIGSEGV, true},
    {"abort", 0x40000015, SIGABRT, false},
    {"throw", 0x40000015, SIGABRT, false},
    {"overflow", 0xC00000FD, SIGSEGV, true},
    {"divide", 0xC0000094, SIGFPE, true},
};

TEST_F(CrashDumpTest, EachCrashLeavesADumpADebuggerCanFollowAndEndsThroughTheHook) {
    const std::string program = Program();
    const std::string buildId = ElfBuildId(ReadFileBytes(program));
    ASSERT_FALSE(buildId.empty()) << "the program has no build id";
    for (const CrashCase& c : kCrashes) {
        SCOPED_TRACE(c.mode);
        unlink(DumpPath().c_str());
        unlink(Marker().c_str());
        const Ending ending = Crash(c.mode, true);
        EXPECT_TRUE(ending.exited) << "signal " << ending.signal;
        EXPECT_EQ(ending.code, 1);
        EXPECT_EQ(ReadFileBytes(Marker()), "hook");
        ASSERT_TRUE(Exists(DumpPath()));
        const Minidump dump = ReadDump();

        EXPECT_EQ(dump.architecture, 9);  // AMD64
        EXPECT_EQ(dump.platformId, 0x8201u);  // Linux
        EXPECT_EQ(dump.osText.rfind("Linux ", 0), 0u) << dump.osText;
        EXPECT_EQ(dump.processId, uint32_t(m_lastPid));
        EXPECT_NE(dump.maps.find(program), std::string::npos);

        ASSERT_TRUE(dump.hasException);
        EXPECT_EQ(dump.exception.code, c.signal);
        EXPECT_EQ(dump.exception.address, dump.exception.rip);
        ASSERT_EQ(dump.threads.size(), 1u);
        const MinidumpThread& thread = dump.threads[0];
        EXPECT_EQ(thread.id, dump.exception.threadId);
        EXPECT_EQ(thread.id, uint32_t(m_lastPid));  // the main thread crashed
        EXPECT_EQ(thread.rip, dump.exception.rip);
        EXPECT_EQ(thread.contextFlags & 0x100000u, 0x100000u);
        const MinidumpModule* module = dump.ModuleAt(thread.rip);
        ASSERT_NE(module, nullptr) << "the instruction pointer is in no module";
        if (c.inProgram) {
            EXPECT_EQ(module->name, program);
        }
        // The stack memory covers the stack pointer (for an overflow, the last page the stack had).
        EXPECT_LE(thread.stackStart, thread.rsp + (c.code == 0xC00000FD ? 4096 : 0));
        // ... and goes up past the crashing function's frame (a shallow main thread's stack may
        // end a few kilobytes above it).
        EXPECT_GT(thread.stackStart + thread.stack.size(), thread.rsp + 64);
        bool listed = false;
        for (const auto& [start, size] : dump.memory) listed |= start == thread.stackStart && size == thread.stack.size();
        EXPECT_TRUE(listed) << "the stack is not in the memory list";

        const MinidumpModule* own = nullptr;
        for (const MinidumpModule& m : dump.modules)
            if (m.name == program) own = &m;
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->buildId, buildId);
    }
}

// The filter runs on the crashed thread: a lock that thread held stays held, and a filter that
// allocated or mapped a path there would wait for ever.
TEST_F(CrashDumpTest, ACrashHoldingTheAllocatorOrFolderLockStillLeavesADumpAndReachesTheHook) {
    const std::string program = Program();
    for (const char* mode : {"in-allocator", "holding-folders"}) {
        SCOPED_TRACE(mode);
        unlink(DumpPath().c_str());
        unlink(Marker().c_str());
        const Ending ending = Crash(mode, true);
        EXPECT_TRUE(ending.exited) << "signal " << ending.signal;
        EXPECT_EQ(ending.code, 1);
        EXPECT_EQ(ReadFileBytes(Marker()), "hook");
        if (!Exists(DumpPath())) {
            ADD_FAILURE() << "no dump";
            continue;
        }
        const Minidump dump = ReadDump();
        EXPECT_TRUE(dump.hasException);
        EXPECT_EQ(dump.exception.code, uint32_t(SIGSEGV));
        EXPECT_EQ(dump.processId, uint32_t(m_lastPid));
        EXPECT_EQ(dump.threads.size(), 1u);
        for (const MinidumpThread& thread : dump.threads) {
            EXPECT_EQ(thread.rip, dump.exception.rip);
            const MinidumpModule* module = dump.ModuleAt(thread.rip);
            EXPECT_TRUE(module && module->name == program) << "the fault is not in the program";
            EXPECT_GT(thread.stack.size(), 64u);
        }
    }
}

TEST_F(CrashDumpTest, AccessViolationsTellTheKindAndAddressOfTheAccess) {
    Crash("null", true);
    const Minidump dump = ReadDump();
    ASSERT_EQ(dump.exception.parameters.size(), 2u);
    EXPECT_EQ(dump.exception.parameters[0], 1u);  // a write
    EXPECT_EQ(dump.exception.parameters[1], 0u);  // through a null pointer
}

TEST_F(CrashDumpTest, WithoutAHookTheProcessEndsWithTheExceptionCode) {
    for (const CrashCase& c : {kCrashes[0], kCrashes[1], kCrashes[3]}) {
        SCOPED_TRACE(c.mode);
        unlink(DumpPath().c_str());
        const Ending ending = Crash(c.mode, false);
        EXPECT_TRUE(ending.exited) << "signal " << ending.signal;
        EXPECT_EQ(ending.code, int(c.code & 0xFF));  // the low byte is all a Linux status holds
        EXPECT_EQ(ReadDump().exception.code, c.signal);
    }
}

TEST_F(CrashDumpTest, ASecondCrashOverwritesTheDump) {
    Crash("abort", true);
    const pid_t first = m_lastPid;
    const size_t firstSize = ReadFileBytes(DumpPath()).size();
    // Longer than any dump: a dump written over it without truncation would keep its tail.
    std::string junk(8 << 20, 'x');
    {
        FILE* f = fopen(DumpPath().c_str(), "ab");
        ASSERT_NE(f, nullptr);
        fwrite(junk.data(), 1, junk.size(), f);
        fclose(f);
    }
    Crash("null", true);
    ASSERT_NE(m_lastPid, first);
    const std::string second = ReadFileBytes(DumpPath());
    EXPECT_LT(second.size(), firstSize + junk.size() / 2);
    const Minidump dump = ReadDump();
    EXPECT_EQ(dump.processId, uint32_t(m_lastPid));
    EXPECT_EQ(dump.exception.code, uint32_t(SIGSEGV));
}

TEST_F(CrashDumpTest, ADumpThatCannotBeWrittenStillCallsTheHook) {
    // A folder where the file should go: it cannot be created.
    ASSERT_TRUE(platform::MakeFolders(DumpPath(), 0755));
    const Ending ending = Crash("null", true);
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(ending.code, 1);
    EXPECT_EQ(ReadFileBytes(Marker()), "hook");
    // Without a hook the filter leaves the signal to its default action.
    const Ending unhooked = Crash("null", false);
    EXPECT_FALSE(unhooked.exited);
    EXPECT_EQ(unhooked.signal, SIGSEGV);
}

// The stack is kept from the stack pointer to the thread's outermost frame: the arguments and
// the environment above it, and memory made executable at run time, never reach the dump.
TEST_F(CrashDumpTest, TheDumpHoldsNothingOfTheEnvironmentOrTheArguments) {
    const std::string secret = "h90-private-" + std::to_string(getpid()) + "-tokentokentokentokentoken";
    setenv("PELAGOR_TEST_SECRET", secret.c_str(), 1);
    const std::string argument = "--secret=" + secret;
    for (const char* mode : {"null", "overflow", "abort"}) {
        SCOPED_TRACE(mode);
        unlink(DumpPath().c_str());
        Crash(mode, true, argument.c_str());
        const std::string bytes = ReadFileBytes(DumpPath());
        ASSERT_GT(bytes.size(), 1000u);
        std::string wide;
        for (char c : secret) wide += std::string{c, '\0'};
        EXPECT_EQ(bytes.find(secret), std::string::npos);
        EXPECT_EQ(bytes.find(wide), std::string::npos);
        EXPECT_EQ(bytes.find("PELAGOR_TEST_SECRET"), std::string::npos);
        EXPECT_EQ(bytes.find("PATH="), std::string::npos);
        const Minidump dump = ReadDump();
        ASSERT_EQ(dump.threads.size(), 1u);
        // Still the frames from the stack pointer up to main's.
        EXPECT_GT(dump.threads[0].stack.size(), 64u);
    }
    unsetenv("PELAGOR_TEST_SECRET");
}

// Debian's debugger reads Linux minidumps; it is a large install, so only where it is present.
TEST_F(CrashDumpTest, ADebuggerNamesTheCrashingFunction) {
    std::string debugger;
    for (const char* name : {"/usr/bin/lldb", "/usr/bin/lldb-14", "/usr/bin/lldb-15", "/usr/bin/lldb-16"})
        if (access(name, X_OK) == 0) debugger = name;
    if (debugger.empty()) GTEST_SKIP() << "no debugger that reads minidumps";
    for (const char* mode : {"null", "in-allocator", "holding-folders"}) {
        SCOPED_TRACE(mode);
        unlink(DumpPath().c_str());
        Crash(mode, true);
        const std::string command =
            debugger + " --batch -c '" + DumpPath() + "' -o 'thread backtrace' 2>/dev/null";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
            pclose(pipe);
        }
        EXPECT_NE(output.find("stop reason = signal SIGSEGV"), std::string::npos) << output;
        EXPECT_NE(output.find("CrashThroughNullPointer"), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace pelagor::test
