// Named objects and processes with a real second process (tests/procs).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "HelperProcess.h"
#include "platform/Paths.h"
#include "platform/Win32.h"
#include "common/SuiteFolders.h"

using pelagor::test::kPatience;
using pelagor::test::TwoProcessTest;

TEST_F(TwoProcessTest, SecondHolderOfANamedMutexGetsAlreadyExists) {
    HANDLE mine = CreateMutexA(nullptr, TRUE, "Quorvane Screensaver mutex");
    ASSERT_TRUE(mine);
    // CreateMutexA also succeeds for a name that exists, so only the last error tells the two
    // apart. It must be read before another call changes it.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // The helper passes the outcome on as its exit code: ERROR_ALREADY_EXISTS here, 0 when it made
    // the mutex itself.
    EXPECT_EQ(ExitCodeOf(Start("create-mutex \"Quorvane Screensaver mutex\"")), DWORD(ERROR_ALREADY_EXISTS));
    CloseHandle(mine);
    // Gone with the last handle: the next one creates it anew.
    EXPECT_EQ(ExitCodeOf(Start("create-mutex \"Quorvane Screensaver mutex\"")), 0u);
}

// The parameter is true when the holder is killed and false when it ends by itself. In both cases
// it still owns the mutex at its end.
class MutexHolderEnds : public TwoProcessTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MutexHolderEnds, WaiterGetsTheAbandonedMutexWithinItsTimeOut) {
    const bool killed = GetParam();
    HANDLE ready = ReadyEvent("helper ready");
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, "helper release");
    auto pi = Start("hold-mutex \"Pelagor held\" \"helper ready\" \"helper release\"");
    // The helper must own the mutex before this process asks for it. Otherwise the CreateMutexA
    // below could create it and take ownership.
    WaitReady(ready, pi);

    HANDLE mutex = CreateMutexA(nullptr, TRUE, "Pelagor held");
    ASSERT_TRUE(mutex);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));  // opened, not owned
    // A wait of zero only probes: the time-out shows that the helper is still the owner.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_TIMEOUT));
    HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, "Pelagor held");
    EXPECT_TRUE(opened);
    // This drops one of two handles here, so the mutex stays open through the other.
    CloseHandle(opened);

    if (killed) {
        // The process is opened by its id with only the right to terminate, so the kill does not
        // depend on the creator's own handle.
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pi.dwProcessId);
        ASSERT_TRUE(process);
        EXPECT_TRUE(TerminateProcess(process, 9));
        CloseHandle(process);
    } else {
        SetEvent(release);
    }
    // This wait comes before ExitCodeOf, so it has to notice the holder's end by itself.
    // WAIT_ABANDONED still makes this process the owner, which is why ReleaseMutex succeeds below.
    EXPECT_EQ(WaitForSingleObject(mutex, kPatience), DWORD(WAIT_ABANDONED));
    EXPECT_EQ(ExitCodeOf(pi), killed ? 9u : 0u);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_OBJECT_0));  // abandoned only once
    // The probe above took the mutex again, so it needs a release of its own.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    CloseHandle(release);
    CloseHandle(ready);
}

INSTANTIATE_TEST_SUITE_P(ExitsOrIsKilled, MutexHolderEnds, ::testing::Bool());

// A process that ends leaves the runtime folder as it found it: the named objects it kept open to
// its end (a mutex it still owns, an event) and the table of registered messages go with it when
// no other process has them.
TEST_F(TwoProcessTest, AnEndedProcessTakesItsNamedObjectsAndTheMessageTableAway) {
    const std::string runtime = platform::RuntimeFolder();
    // Lists the object files and adds "messages" if that table exists. A missing objects folder
    // sets the error code and gives an empty loop, so it counts as nothing left. Directory order
    // is unspecified, so the comparisons rely on at most one object being there.
    auto leftBehind = [&] {
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(runtime + "/objects", error))
            files.push_back(entry.path().filename().string());
        if (std::filesystem::exists(runtime + "/messages")) files.push_back("messages");
        return files;
    };
    {
        HANDLE ready = ReadyEvent("helper ready");
        HANDLE release = CreateEventA(nullptr, TRUE, FALSE, "helper release");
        auto pi = Start("hold-mutex \"Quorvane Screensaver mutex\" \"helper ready\" \"helper release\"");
        WaitReady(ready, pi);
        SetEvent(release);
        // This process's own events would count as left behind too, so both handles are closed
        // before the folder is listed.
        CloseHandle(release);
        CloseHandle(ready);
        EXPECT_EQ(ExitCodeOf(pi), 0u);
        EXPECT_EQ(leftBehind(), std::vector<std::string>{});
    }
    // A window that registered a message, closed.
    auto windowThatRegisters = [&] {
        HANDLE ready = ReadyEvent("helper ready");
        auto pi = Start("window PelagorEndingWindow 0 PelagorEndingMessage \"helper ready\"");
        WaitReady(ready, pi);
        CloseHandle(ready);
        // The helper is ready only once its window can be found by class, so WaitReady must come
        // before this lookup. WM_CLOSE lets it end normally, with code 0.
        PostMessageA(FindWindowA("PelagorEndingWindow", nullptr), WM_CLOSE, 0, 0);
        EXPECT_EQ(ExitCodeOf(pi), 0u);
    };
    windowThatRegisters();
    EXPECT_EQ(leftBehind(), std::vector<std::string>{});
    // Still in use by another process: the names stay.
    HANDLE mine = CreateMutexA(nullptr, FALSE, "Quorvane Screensaver mutex");
    // Registering the message here makes this process a user of the table too, so "messages" must
    // outlast the helpers that end below.
    const UINT message = RegisterWindowMessageA("PelagorEndingMessage");
    EXPECT_EQ(ExitCodeOf(Start("create-mutex \"Quorvane Screensaver mutex\"")), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(leftBehind(), (std::vector<std::string>{"Quorvane Screensaver mutex", "messages"}));
    // A helper that registers the same message and ends must not take the table away from this
    // process.
    windowThatRegisters();
    EXPECT_EQ(leftBehind(), (std::vector<std::string>{"Quorvane Screensaver mutex", "messages"}));
    EXPECT_NE(message, 0u);
    CloseHandle(mine);
}

TEST_F(TwoProcessTest, AnEventSetInOneProcessWakesAWaiterInTheOther) {
    // The helper waits, this process sets.
    HANDLE ready = ReadyEvent("waiter ready");
    // The event is auto-reset and starts unset, so each SetEvent lets exactly one wait through.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "Quorvane Screensaver event");
    auto waiter = Start("wait-event \"Quorvane Screensaver event\" \"waiter ready\" 60000");
    WaitReady(ready, waiter);
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(ExitCodeOf(waiter), 0u);

    // This process waits, the helper sets.
    auto setter = Start("set-event \"Quorvane Screensaver event\"");
    // The helper's wait has used up the first set, so only the second helper's set can end this
    // one.
    EXPECT_EQ(WaitForSingleObject(event, kPatience), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(ExitCodeOf(setter), 0u);
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));  // auto-reset across processes

    // Without the event, opening it fails and nothing is set.
    CloseHandle(event);
    // Both helpers have ended and the handle here was the last, so the name no longer exists and
    // the helper reports failure with code 1.
    EXPECT_EQ(ExitCodeOf(Start("set-event \"Quorvane Screensaver event\"")), 1u);
    CloseHandle(ready);
}

TEST_F(TwoProcessTest, SnapshotListsTheHelperAndTerminateGivesItsCode) {
    HANDLE ready = ReadyEvent("sleeper ready");
    auto pi = Start("sleep \"sleeper ready\"");
    WaitReady(ready, pi);

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 e = {};
    // Process32First refuses an entry whose dwSize has not been filled in.
    e.dwSize = sizeof e;
    bool found = false, self = false;
    for (BOOL ok = Process32First(snapshot, &e); ok; ok = Process32Next(snapshot, &e)) {
        if (e.th32ProcessID == pi.dwProcessId) {
            found = true;
            EXPECT_STREQ(e.szExeFile, "pelagor_test_helper");
            EXPECT_EQ(e.th32ParentProcessID, GetCurrentProcessId());
        }
        // The result is gathered over the whole list, since this process may come before or after
        // the helper.
        self |= e.th32ProcessID == GetCurrentProcessId();
    }
    // The loop stops on any FALSE. This error shows that the list was read to its end and did not
    // break off.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(found);
    EXPECT_TRUE(self);
    CloseHandle(snapshot);

    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    // A running process reports STILL_ACTIVE as its code, so this must be asked before the process
    // is terminated.
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), DWORD(WAIT_TIMEOUT));
    // The query right is for reading the image name, the terminate right for ending the process.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pi.dwProcessId);
    ASSERT_TRUE(process);
    // The program file, whole, as a Windows path; a buffer too small is refused.
    char image[MAX_PATH * 4];
    // The size goes in as the room in the buffer and comes back as the length without the
    // terminator. That is why it is set anew before the second call.
    DWORD size = sizeof image;
    ASSERT_TRUE(QueryFullProcessImageNameA(process, 0, image, &size));
    EXPECT_EQ(std::string(image), platform::ToWindowsPath(pelagor::test::TestHelperProgram()));
    EXPECT_EQ(size, DWORD(strlen(image)));
    size = 4;
    EXPECT_FALSE(QueryFullProcessImageNameA(process, 0, image, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(TerminateProcess(process, 9));
    // Both the opened handle and the creator's see the end and the code.
    EXPECT_EQ(WaitForSingleObject(process, kPatience), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(pi.hThread, kPatience), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(ExitCodeOf(pi), 9u);
    // The open handle keeps the ended process known, so the call fails because there is nothing
    // left to end, not because the handle is bad.
    EXPECT_FALSE(TerminateProcess(process, 9));  // already gone
    CloseHandle(process);
    CloseHandle(ready);
}

TEST_F(TwoProcessTest, CommandLinesWithBlanksAndQuotesReachTheProgramWhole) {
    // The program in a folder with blanks, started by its Windows path.
    const std::string folder = platform::MapPath("C:\\Program Files") + "/Pelagor Test";
    std::filesystem::create_directories(folder);
    // The link gives the helper a name with blanks without copying it. The child still finds its
    // real file, as the check of its module path expects.
    std::filesystem::create_symlink(pelagor::test::TestHelperProgram(), folder + "/helper copy.exe");
    const std::string program = "C:\\Program Files\\Pelagor Test\\helper copy.exe";
    const std::string out = "C:\\Windows\\Temp\\args.txt";

    // In the unquoted line "C:\Program" is tried first and names no file, so words are added until
    // "helper copy.exe" is complete. In the last line a backslash before a quote makes the quote
    // literal, other backslashes stand for themselves, "" is an empty argument, and two
    // backslashes before the closing quote give one.
    struct Case {
        std::string line;
        std::vector<std::string> args;
    } cases[] = {
        {"\"" + program + "\" args " + out + " /SHOWEXCEPTION", {"/SHOWEXCEPTION"}},
        // Unquoted: the shortest run of words that names a file is the program.
        {program + " args " + out + " /c:4711 -s", {"/c:4711", "-s"}},
        {"\"" + program + "\" args " + out + " \"a b\" \"q\\\"x\" C:\\dir\\ \"\" \"tail\\\\\"",
         {"a b", "q\"x", "C:\\dir\\", "", "tail\\"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(ExitCodeOf(StartLine(c.line)), 0u);
        std::ifstream in(platform::MapPath(out));
        // The helper writes its command line first, then its module path, then one argument per
        // line. An empty argument is an empty line, which getline still delivers.
        std::string commandLine, module, line;
        std::getline(in, commandLine);
        std::getline(in, module);
        std::vector<std::string> got;
        while (std::getline(in, line)) got.push_back(line);
        EXPECT_EQ(got, c.args);
        // The child's own command line starts with the quoted program and keeps the switches.
        EXPECT_EQ(commandLine.rfind("\"" + program + "\" args ", 0), 0u) << commandLine;
        for (const auto& a : c.args) {
            // Arguments with blanks or quotes stand in the command line in escaped form, and an
            // empty one would be found anywhere, so neither is searched for.
            if (a.find_first_of(" \"") == std::string::npos && !a.empty()) {
                EXPECT_NE(commandLine.find(a), std::string::npos) << a;
            }
        }
        EXPECT_EQ(module, platform::ToWindowsPath(std::filesystem::canonical(pelagor::test::TestHelperProgram()).string()));
    }

    // Exit codes and the current folder.
    STARTUPINFOA si = {};
    si.cb = 68;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA takes a writable command line, so it is given the buffer of a non-const
    // string.
    std::string line = "\"" + program + "\" exit 3";
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\Windows", &si, &pi));
    EXPECT_EQ(ExitCodeOf(pi), 3u);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);

    // The folder exists and only the file is missing. The quotes fix where the program name ends,
    // so no shorter or longer run of words is tried.
    std::string missing = "\"C:\\Program Files\\Pelagor Test\\missing.exe\" /s";
    EXPECT_FALSE(CreateProcessA(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(TwoProcessTest, ThisProcessKnowsItsCommandLineAndModule) {
    const std::string commandLine = GetCommandLineA();
    char module[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, module, MAX_PATH);
    ASSERT_GT(n, 0u);
    // The returned length leaves out the terminator, so n is the exact length of the path.
    EXPECT_EQ(std::string(module, n), platform::ToWindowsPath(std::filesystem::canonical("/proc/self/exe").string()));
    EXPECT_EQ(commandLine.rfind("\"" + std::string(module) + "\"", 0), 0u) << commandLine;
    char small[8];
    // A path that does not fit is cut to seven characters and a terminator, and the answer is then
    // the buffer size, 8, not a length.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), DWORD(sizeof small));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(small), std::string(module, 7));
}
