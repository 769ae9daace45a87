// The report mail end to end: a renderer crashes, writes its dump and log and relaunches itself;
// the relaunched renderer's dialog is answered "Send" by the dialog script and the report reaches
// a loopback SMTP sink. A second crash on the same day stays quiet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <string>

#include "AppCommon/RegistryUtils.h"
#include "MailDecoding.h"
#include "Reporting/ReportingConfig.h"
#include "Reporting/SmtpMailer.h"
#include "SmtpSink.h"
#include "common/SuiteFolders.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Win32.h"

namespace pelagor::test {
namespace {

constexpr DWORD kWait = 120000;  // a renderer under the sanitizers on a loaded machine

class ReportMailRunTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        setenv("PELAGOR_DRAW_BACKEND", "counting", 1);
        setenv("PELAGOR_MAIL_SERVER", m_sink.Address().c_str(), 1);
        setenv("PELAGOR_DIALOG_SCRIPT", m_dir.Write("answers.txt", "199 click 202\n").c_str(), 1);
        m_asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
        // The renderer's own filter must get the fault, not the sanitizer's handler.
        setenv("ASAN_OPTIONS", (m_asan + ":handle_segv=0:handle_sigbus=0").c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : {"PELAGOR_DRAW_BACKEND", "PELAGOR_MAIL_SERVER", "PELAGOR_DIALOG_SCRIPT"})
            unsetenv(name);
        setenv("ASAN_OPTIONS", m_asan.c_str(), 1);
        PelagorTest::TearDown();
    }
    // Runs the renderer (or a copy of it) with "--crash" and returns its exit code; `extra` is one
    // more argument.
    DWORD Crash(const std::string& extra = "", std::string program = "") {
        char path[PATH_MAX];
        if (program.empty())
            program = realpath(pelagor::test::ReportingRendererProgram(), path) ? path : pelagor::test::ReportingRendererProgram();
        std::string commandLine = "\"" + platform::ToWindowsPath(program) + "\" --crash" + extra;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        EXPECT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process));
        CloseHandle(process.hThread);
        DWORD code = 0;
        if (WaitForSingleObject(process.hProcess, kWait) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 9);
            ADD_FAILURE() << "the renderer did not end";
        }
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        return code;
    }

    TempDir m_dir;
    SmtpSink m_sink;
    std::string m_asan;
};

TEST_F(ReportMailRunTest, ACrashIsReportedOnceADayWithTheLogAndTheDump) {
    // Nothing of the environment or the arguments is mailed.
    const std::string secret = "h90-mail-secret-" + std::to_string(getpid()) + "-tokentokentokentoken";
    setenv("PELAGOR_TEST_SECRET", secret.c_str(), 1);
    EXPECT_EQ(Crash(" --secret=" + secret), 1u);
    unsetenv("PELAGOR_TEST_SECRET");
    const auto mails = m_sink.WaitForMails(1, kWait);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, kSupportMailbox);
    EXPECT_EQ(mails[0].to, kSupportMailbox);
    const auto parts = MailParts(mails[0].data, CSmtpMailer::kBoundary);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NE(parts[0].headers.find("filename=\"Pelagor.txt\""), std::string::npos);
    EXPECT_NE(parts[1].headers.find("filename=\"minidump.dmp\""), std::string::npos);
    const std::string log = ReadFileBytes(platform::MapPath("C:\\Windows\\System32\\Pelagor.log"));
    const std::string dump = ReadFileBytes(platform::MapPath("C:\\Windows\\Temp\\minidump.dmp"));
    EXPECT_NE(log.find("About to crash"), std::string::npos);
    EXPECT_EQ(parts[0].body, log);
    EXPECT_GT(dump.size(), 1000u);
    EXPECT_EQ(parts[1].body, dump);
    for (const std::string& text : {mails[0].data, parts[0].body, parts[1].body})
        EXPECT_EQ(text.find(secret), std::string::npos);

    char today[16] = {};
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", today, sizeof today);
    std::string recorded;
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Pelagor 3D Screensaver",
                                 "LastErrorReportTime", recorded, true),
              S_OK);
    EXPECT_EQ(recorded, today);

    // The same day: no relaunch, no dialog, no mail.
    EXPECT_EQ(Crash(), 1u);
    EXPECT_EQ(m_sink.WaitForMails(2, 3000).size(), 1u);
    EXPECT_EQ(m_sink.Connections(), 1);
}

// The crashed renderer may hold a lock that reading the registry or starting a process takes: the
// relaunch still happens and the report still goes.
TEST_F(ReportMailRunTest, ACrashHoldingTheFolderLockIsStillReported) {
    EXPECT_EQ(Crash("-holding-folders"), 1u);
    const auto mails = m_sink.WaitForMails(1, kWait);
    ASSERT_EQ(mails.size(), 1u) << "no report";
    const auto parts = MailParts(mails[0].data, CSmtpMailer::kBoundary);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NE(parts[0].body.find("About to crash"), std::string::npos);
    EXPECT_EQ(parts[1].body, ReadFileBytes(platform::MapPath("C:\\Windows\\Temp\\minidump.dmp")));
    EXPECT_EQ(parts[1].body.substr(0, 4), "MDMP");
}

// A report copy that cannot start leaves the crashed renderer no safe way to send: it says so in
// its log and on the terminal, naming the dump, which is kept.
TEST_F(ReportMailRunTest, ACopyThatCannotStartLeavesALineNamingTheDump) {
    const struct {
        const char* how;
        const char* error;
    } cases[] = {{"-without-program", "(error 2)"}, {"-unexecutable-program", "(error 13)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // A copy of its own, since the crash removes it or changes its mode.
        const std::string program = m_dir.Path() + "/Report 3D Screensaver.exe";
        std::filesystem::remove(program);
        std::filesystem::copy_file(pelagor::test::ReportingRendererProgram(), program);
        ::testing::internal::CaptureStderr();
        const DWORD code = Crash(c.how, program);
        const std::string terminal = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1u);
        const std::string dump = "C:\\Windows\\Temp\\minidump.dmp";
        const std::string line = "The crash report could not be started: " + program + " cannot be run; the dump is " +
                                 dump + " (" + platform::MapPath(dump) + ") " + c.error;
        const std::string log = ReadFileBytes(platform::MapPath("C:\\Windows\\System32\\Pelagor.log"));
        EXPECT_NE(log.find("About to crash"), std::string::npos);
        EXPECT_NE(log.find(" - " + line + "\r\n"), std::string::npos) << log;
        EXPECT_NE(terminal.find("pelagor: " + line + "\n"), std::string::npos) << terminal;
        EXPECT_EQ(ReadFileBytes(platform::MapPath(dump)).substr(0, 4), "MDMP");
    }
    EXPECT_EQ(m_sink.Connections(), 0);
}

// The report copy writes a log of its own beside the crashed run's; a send the server refuses
// leaves there the step and the server's answer.
TEST_F(ReportMailRunTest, ARefusedReportIsInTheCopysLog) {
    SmtpSink refusing(false, "RCPT", "550 5.1.1 no such mailbox here");
    setenv("PELAGOR_MAIL_SERVER", refusing.Address().c_str(), 1);
    EXPECT_EQ(Crash(), 1u);
    // The copy has connected once the dialogue is over; its log is whole once it has ended.
    ASSERT_TRUE(refusing.WaitForEndedConnections(1, kWait));
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (strcmp(entry.szExeFile, "Report 3D Screensaver.exe") != 0) continue;
        if (HANDLE copy = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            EXPECT_EQ(WaitForSingleObject(copy, kWait), WAIT_OBJECT_0);
            CloseHandle(copy);
        }
    }
    CloseHandle(snapshot);
    const std::string log = ReadFileBytes(platform::MapPath("C:\\Windows\\System32\\Pelagor Report.log"));
    EXPECT_NE(log.find("Crash report mail not sent to " + refusing.Address() + ": "), std::string::npos) << log;
    EXPECT_NE(log.find("at RCPT; the server answered \"550 5.1.1 no such mailbox here\"\r\n"), std::string::npos) << log;
    EXPECT_NE(ReadFileBytes(platform::MapPath("C:\\Windows\\System32\\Pelagor.log")).find("About to crash"),
              std::string::npos);
}

}  // namespace
}  // namespace pelagor::test
