// The crash report: base64, the message text, the attachment names, dialog 199 and what each
// answer does (in a child process, since the report ends the process).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>
#include <functional>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "Reporting/ReportingServices.h"
#include "MailDecoding.h"
#include "Reporting/CrashReport.h"
#include "Reporting/ReportingConfig.h"
#include "Reporting/SmtpMailer.h"
#include "SmtpSink.h"
#include "Utils/Log.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// The whole message as libcurl reads it, in pieces of at most `buffer` bytes.
std::string ReadReportMessage(CSmtpMailer& mailer, size_t buffer = 16384) {
    std::string text;
    std::vector<char> piece(buffer);
    // A return of 0 is libcurl's end of data and ends the loop. The last argument is the
    // callback's user pointer, here the mailer, which keeps the reading position between the
    // calls.
    while (size_t n = CSmtpMailer::ReadCallback(piece.data(), 1, buffer, &mailer)) {
        EXPECT_LE(n, buffer);
        text.append(piece.data(), n);
    }
    return text;
}

// The message with its Date and Message-ID lines (which differ per mail) checked and taken out.
std::string WithoutDateAndId(const std::string& text, std::string* id = nullptr) {
    const size_t date = text.find("\r\nDate: ");
    const size_t idLine = text.find("\r\nMessage-ID: <");
    EXPECT_NE(date, std::string::npos) << text;
    // Searching from date + 2 passes over the line break in front of "Date:", so the result is the
    // end of the Date line, which has to be where the Message-ID line begins.
    EXPECT_EQ(idLine, text.find("\r\n", date + 2)) << "the id right after the date";
    if (date == std::string::npos || idLine == std::string::npos) return text;
    const size_t end = text.find("\r\n", idLine + 2);
    struct tm when {};
    // The 8 is the length of the line break plus "Date: "; the 15 used for the id below is the
    // line break plus "Message-ID: <".
    const std::string dateText = text.substr(date + 8, idLine - date - 8);
    // strptime returns the first character it did not read, so a null result means a mismatch and
    // a character other than the terminator means text left over.
    const char* rest = strptime(dateText.c_str(), "%a, %d %b %Y %H:%M:%S +0000", &when);
    EXPECT_TRUE(rest && !*rest) << dateText;
    EXPECT_LT(std::abs(double(timegm(&when) - time(nullptr))), 600.0) << dateText;
    const std::string idText = text.substr(idLine + 15, end - idLine - 15);
    EXPECT_EQ(idText.find_first_not_of("0123456789abcdef.", 1), idText.find('@')) << idText;
    EXPECT_THAT(idText, ::testing::EndsWith("@quorvane.com>"));
    if (id) *id = idText;
    // The text from `end` on starts with the line break that closed the id line, so the line
    // before the date still has an ending after the cut.
    return text.substr(0, date) + text.substr(end);
}

// The address of the mail sink of a test whose death tests run in copies of this program.
constexpr char kParentSinkVariable[] = "PELAGOR_TEST_PARENT_MAIL_SINK";

// Prepared dialog answers, ReportHook and the mail variables belong to the process and would
// outlive a test. SetUp clears the first two and TearDown clears all of them, so that no test
// works with another's hook, answer or sink.
class CrashReportTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        pt::ResetDialogs();
        ReportHook = nullptr;
    }
    void TearDown() override {
        pt::ResetDialogs();
        ReportHook = nullptr;
        unsetenv("PELAGOR_MAIL_SERVER");
        unsetenv(kParentSinkVariable);
        PelagorTest::TearDown();
    }
    // A file in the drive folder under the Windows path given.
    std::string ReportFile(const std::string& windowsPath, const std::string& bytes) {
        // The bytes go to the mapped path, but the Windows path is what the caller gets back,
        // since the report code takes that form and names attachments by its backslashes.
        const std::string posix = platform::MapPath(windowsPath);
        std::filesystem::create_directories(std::filesystem::path(posix).parent_path());
        FILE* f = fopen(posix.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return windowsPath;
    }
};

TEST(Base64EncodeTest, EncodesAsRfc4648WithPadding) {
    // A zero byte counts as data: the length is passed separately and the std::string is built
    // with an explicit 3, so 0xff 0xfe 0x00 gives "//4A" and not the encoding of two bytes.
    struct Case {
        std::string bytes, encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.encoded);
}

TEST_F(CrashReportTest, TheMessageReadsByteForByteWithNoneOneOrTwoAttachments) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += char(i * 7);
    const std::string dump = ReportFile("C:\\Windows\\Temp\\minidump.dmp", hundred);
    const std::string log = ReportFile("C:\\Windows\\System32\\Pelagor.log", "abc");
    const std::string head =
        "To: <support@quorvane.com>\r\n"
        "From: Pelagor_3D_Screensaver <Pelagor_3D_Screensaver@quorvane.com>\r\n"
        "Subject: Crash report data\r\n"
        "MIME-Version: 1.0\r\n";
    const std::string encodedDump = Base64Encode(reinterpret_cast<const unsigned char*>(hundred.data()), 100);
    // 100 bytes make 34 groups of three, the last one padded, and 34 * 4 = 136. A line holds 72
    // characters, so the expected part has one line of 72 and one of 64.
    ASSERT_EQ(encodedDump.size(), 136u);
    auto part = [&](const std::string& name, const std::string& data) {
        return "Content-Type: application/x-msdownload; name=\"" + name + "\"\r\n" +
               "Content-Transfer-Encoding: base64\r\n" + "Content-Disposition: attachment; filename=\"" + name +
               "\"\r\n\r\n" + data + "\r\n\r\n";
    };
    const std::string dumpLines = encodedDump.substr(0, 72) + "\r\n" + encodedDump.substr(72) + "\r\n";
    {
        CSmtpMailer mailer;
        // A file that does not exist is passed over: with nothing else listed, the message is the
        // header block alone. The spaces in the name become underscores in the From line.
        PrepareCrashReport(mailer, {"C:\\Windows\\Temp\\missing.log"}, "Pelagor 3D Screensaver");
        std::string id;
        EXPECT_EQ(WithoutDateAndId(ReadReportMessage(mailer), &id), head);
        // Every mail has its own id.
        CSmtpMailer another;
        PrepareCrashReport(another, {}, "Pelagor 3D Screensaver");
        std::string anotherId;
        WithoutDateAndId(ReadReportMessage(another), &anotherId);
        EXPECT_NE(id, anotherId);
    }
    {
        CSmtpMailer mailer;
        // A single attachment forms the content of the message itself, without a multipart
        // wrapper, and the missing file leaves no trace.
        PrepareCrashReport(mailer, {"C:\\Windows\\Temp\\missing.log", dump}, "Pelagor 3D Screensaver");
        EXPECT_EQ(WithoutDateAndId(ReadReportMessage(mailer)), head + part("minidump.dmp", dumpLines));
        ASSERT_EQ(mailer.Attachments().size(), 1u);
        EXPECT_EQ(mailer.Attachments().front().bytes, hundred);
    }
    {
        CSmtpMailer mailer;
        PrepareCrashReport(mailer, {log, dump}, "Pelagor 3D Screensaver");
        const std::string b = "==cd42448edf10bca4640bc7d6365e1961==";
        // Two attachments bring in the multipart form: each part follows a line of "--" and the
        // boundary, and the closing line has a further "--" at its end. "abc" encodes to "YWJj",
        // and the log travels as "Pelagor.txt".
        EXPECT_EQ(WithoutDateAndId(ReadReportMessage(mailer)), head + "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n" +
                                           "--" + b + "\r\n" + part("Pelagor.txt", "YWJj\r\n") + "--" + b + "\r\n" +
                                           part("minidump.dmp", dumpLines) + "--" + b + "--\r\n");
    }
}

TEST_F(CrashReportTest, AttachmentsAreNamedAfterTheLastBackslashWithLogBecomingTxt) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\Windows\\System32\\Pelagor.log", "Pelagor.txt"},
        {"C:\\Logs\\x.log.1", "x.log.1"},
        {"C:\\Logs\\x.LOG", "x.LOG"},
        {"C:\\Logs\\.log", ".txt"},
        {"plain.dmp", "plain.dmp"},
        {"C:\\a.log\\b", "b"},
    };
    // Only a final, lower-case ".log" is changed, and only in the last part of the path: "x.log.1"
    // and "x.LOG" stay, and a folder named "a.log" has no effect. A path without a backslash is
    // taken whole.
    for (const auto& c : cases) EXPECT_EQ(ReportAttachmentName(c.path), c.name) << c.path;
    // An empty file gives a part without data lines; an empty name falls back to the path's last part.
    CSmtpMailer mailer;
    mailer.AttachFile(ReportFile("C:\\Windows\\Temp\\empty.bin", ""), "");
    ASSERT_EQ(mailer.Attachments().size(), 1u);
    EXPECT_EQ(mailer.Attachments().front().name, "empty.bin");
    EXPECT_TRUE(mailer.Attachments().front().bytes.empty());
    EXPECT_THAT(ReadReportMessage(mailer), ::testing::EndsWith("filename=\"empty.bin\"\r\n\r\n\r\n\r\n"));
}

TEST_F(CrashReportTest, TheReadCallbackNeverCopiesMoreThanTheBufferHolds) {
    std::string bytes(300, 'x');
    const std::string dump = ReportFile("C:\\Windows\\Temp\\minidump.dmp", bytes);
    CSmtpMailer whole, pieces;
    PrepareCrashReport(whole, {dump, dump}, "A B");
    PrepareCrashReport(pieces, {dump, dump}, "A B");
    const std::string expected = WithoutDateAndId(ReadReportMessage(whole));
    // Pieces of 1 and 5 bytes cut inside the lines, and 73 is one more than the 72 characters of a
    // base64 line, so the cuts drift against the line breaks. The joined text must not depend on
    // that.
    for (size_t buffer : {1u, 5u, 73u}) {
        CSmtpMailer mailer;
        PrepareCrashReport(mailer, {dump, dump}, "A B");
        EXPECT_EQ(WithoutDateAndId(ReadReportMessage(mailer, buffer)), expected) << buffer;
    }
    char none[8];
    EXPECT_EQ(CSmtpMailer::ReadCallback(none, 0, 8, &pieces), 0u);
    EXPECT_EQ(CSmtpMailer::ReadCallback(none, 8, 0, &pieces), 0u);
}

// A large attachment is held once, as the file's bytes, and its base64 lines are made as the
// message is read: every line but the last has 72 characters and they decode to the file.
TEST_F(CrashReportTest, ALargeAttachmentIsHeldOnceAndEncodedAsItIsRead) {
    // 3 MiB divides evenly by three, so the 7 extra bytes leave one over and the last base64 group
    // is padded.
    std::string bytes(3 * 1024 * 1024 + 7, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
    const std::string dump = ReportFile("C:\\Windows\\Temp\\large.dmp", bytes);
    for (size_t buffer : {size_t(1000), size_t(65536)}) {
        CSmtpMailer mailer;
        PrepareCrashReport(mailer, {dump}, "A B");
        ASSERT_EQ(mailer.Attachments().size(), 1u);
        // The capacity counts the memory held and not just the bytes used; one eighth on top
        // leaves no room for a second copy or for the base64 form, which is a third longer.
        EXPECT_LT(mailer.Attachments().front().bytes.capacity(), bytes.size() + bytes.size() / 8) << "one copy";
        const std::string text = ReadReportMessage(mailer, buffer);
        const size_t start = text.find("\r\n\r\n", text.find("filename=\"large.dmp\"")) + 4;
        // The last data line's own break is followed by the two that close the part, so three in a
        // row mark the end. Adding 2 keeps the first of them inside the range, because the loop
        // looks for a break after every line.
        const size_t end = text.rfind("\r\n\r\n\r\n") + 2;
        ASSERT_LT(start, end);
        std::string base64;
        size_t longest = 0, lines = 0;
        for (size_t at = start; at < end;) {
            const size_t eol = text.find("\r\n", at);
            longest = std::max(longest, eol - at);
            base64 += text.substr(at, eol - at);
            at = eol + 2;
            ++lines;
        }
        EXPECT_EQ(longest, 72u);
        // Division rounded up: there must be no more lines than 72 characters on each require.
        EXPECT_EQ(lines, (base64.size() + 71) / 72);
        EXPECT_TRUE(Base64Decode(base64) == bytes);
    }
}

TEST_F(CrashReportTest, DialogCarriesItsTextsAndIsCentredOnThePrimaryScreen) {
    // This makes a modeless dialog and returns at once, so its controls can be read without
    // anybody answering; the test must then destroy the window itself.
    HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(199), nullptr, ErrorReportDlgProc, 0);
    ASSERT_NE(dialog, nullptr);
    char caption[32] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    EXPECT_STREQ(caption, "Error");
    EXPECT_EQ(pt::ControlText(dialog, 202), "Send Error Report");
    EXPECT_EQ(pt::ControlText(dialog, 200), "Don't send");
    EXPECT_EQ(pt::ControlText(dialog, 201),
              "This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the inconvenience.");
    EXPECT_EQ(pt::ControlText(dialog, 203),
              "We have created an error report that you can send to us.\nWe will treat this report as confidencial "
              "and anonymous.\nPlease tell Quorvane about this problem.");
    // The low word is the default button, so Enter stands for 202, the one that sends; the high
    // word says that there is a default. The test of the answers relies on this for its "Enter"
    // case.
    EXPECT_EQ(SendMessageA(dialog, DM_GETDEFID, 0, 0), MAKELONG(202, DC_HASDEFID));
    RECT r = {};
    GetWindowRect(dialog, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    EXPECT_EQ(width, 317);  // 211 dialog units
    // Half the width is an integer division: 317 / 2 = 158, so the left edge is 960 - 158 = 802.
    EXPECT_EQ(r.left, int(1920 * 0.5 - width / 2));
    EXPECT_EQ(r.top, int(1080 * 0.5 - height / 2));
    DestroyWindow(dialog);
}

void NoteReportHook() { fprintf(stderr, "report hook ran\n"); }

// Each answer runs in a fresh copy of this program (the thread-safe death test style): a fork
// while the sink's thread or the window mailbox's reader runs could leave the child waiting for
// good on a lock one of them held. The copy runs this test again up to its case and mails to the
// sink of the test that started it, whose address it inherits.
TEST_F(CrashReportTest, OnlySendErrorReportMailsAndEveryAnswerEndsWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Filled only in the process that starts the copies; in a copy it stays empty, which also
    // tells the two apart further down.
    std::optional<SmtpSink> sink;
    if (const char* parentSink = getenv(kParentSinkVariable)) {
        setenv("PELAGOR_MAIL_SERVER", parentSink, 1);
    } else {
        sink.emplace();
        setenv("PELAGOR_MAIL_SERVER", sink->Address().c_str(), 1);
        setenv(kParentSinkVariable, sink->Address().c_str(), 1);
    }
    const std::string dump = ReportFile("C:\\Windows\\Temp\\minidump.dmp", "dump bytes");
    SetCrashReporterName("Pelagor 3D Screensaver");
    ReportHook = NoteReportHook;
    const struct {
        const char* answer;
        std::function<void(HWND)> act;  // null: nobody answers
        bool mails;
    } cases[] = {
        {"Send Error Report", [](HWND d) { pt::ClickControl(d, 202); }, true},
        {"Enter", [](HWND d) { pt::PressDialogKey(d, VK_RETURN); }, true},
        {"Don't send", [](HWND d) { pt::ClickControl(d, 200); }, false},
        {"Escape", [](HWND d) { pt::PressDialogKey(d, VK_ESCAPE); }, false},
        {"close box", [](HWND d) { pt::CloseDialog(d); }, false},
        {"nobody", nullptr, false},
    };
    size_t mails = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // This runs in the starting process and again in each copy, and the copy is where the
        // dialog is shown. The answer therefore has to be registered before EXPECT_EXIT, and
        // afresh for each case.
        pt::ResetDialogs();
        if (c.act) pt::AnswerNextDialog(c.act);
        // SendCrashReport does not return, and the exit code is 1 for every answer. The empty
        // pattern matches any output, so for the answers that do not mail only the exit code is
        // checked here and the sink checks the rest.
        EXPECT_EXIT(SendCrashReport({"C:\\Windows\\System32\\missing.log", dump}), ::testing::ExitedWithCode(1),
                    c.mails ? "report hook ran" : "");
        if (!sink) continue;  // the copy running a later case
        if (c.mails) ++mails;
        // `mails` is a running total because the sink outlives the cases: an answer that must not
        // mail has to leave the size unchanged. Such a case waits at most 300 ms, as no arrival is
        // expected.
        EXPECT_EQ(sink->WaitForMails(mails, c.mails ? 20000 : 300).size(), mails);
    }
    SetCrashReporterName("");
    ASSERT_TRUE(sink);
    const auto received = sink->WaitForMails(mails, 0);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].from, kSupportMailbox);
    EXPECT_EQ(received[0].to, kSupportMailbox);
    const auto parts = MailParts(received[0].data, CSmtpMailer::kBoundary);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].body, "dump bytes");
    // Two connections for six answers: the other four did not even reach the server.
    EXPECT_EQ(sink->Connections(), 2);
}

TEST_F(CrashReportTest, AServerOfferingStartTlsGetsNothingInTheClear) {
    SmtpSink sink(true);
    setenv("PELAGOR_MAIL_SERVER", sink.Address().c_str(), 1);
    const std::string dump = ReportFile("C:\\Windows\\Temp\\minidump.dmp", "dump bytes");
    CSmtpMailer mailer;
    PrepareCrashReport(mailer, {dump}, "Pelagor");
    const MailServer server = GetMailServer();
    EXPECT_EQ(server.host, "127.0.0.1");
    mailer.Send(server.host, server.port);
    EXPECT_THAT(sink.Commands(), ::testing::Contains("STARTTLS"));
    // The client asked for TLS, and the MAIL command is not among the commands the sink received,
    // so the envelope did not go out in plain text.
    EXPECT_THAT(sink.Commands(), ::testing::Not(::testing::Contains("MAIL")));
    EXPECT_TRUE(sink.WaitForMails(1, 0).empty());
}

TEST_F(CrashReportTest, ASilentServerHoldsTheReportOnlyForTheSendTimeout) {
    // It takes the connection (the listening queue does) but never greets.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the initialisation, so the system picks a free one at bind, and
    // getsockname reads it back for the sender.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::atomic<bool> sent{false};
    const auto start = std::chrono::steady_clock::now();
    // Send blocks, so it runs on its own thread while this one watches the time. The lambda reads
    // the address by reference, which works because nothing changes it after this point and the
    // thread is joined before the test ends.
    std::thread sender([&] {
        CSmtpMailer mailer;
        PrepareCrashReport(mailer, {}, "Pelagor");
        mailer.Send("127.0.0.1", ntohs(address.sin_port));
        sent = true;
    });
    // Generous for a loaded machine; a send without a bound would wait for ever.
    while (!sent && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This must be read before the listener closes: closing lets a hanging send go, which would
    // then set `sent` and hide that it had waited too long.
    const bool gaveUp = sent;
    close(listener);  // lets a send still waiting go
    sender.join();
    EXPECT_TRUE(gaveUp) << "the report waited a minute for a silent server";
}

// The end of the log holds the crash: a log that cannot go whole within the send timeout goes
// from a line start near its end, with the other files whole, and a note says it was cut.
TEST_F(CrashReportTest, ALogTooLargeToGoInTimeGoesFromItsEndAndTheMailSaysSo) {
    std::string log;
    // The log exceeds the limit by at least 2 MiB, so it cannot go whole. Its numbered lines
    // differ from each other, so a tail taken from the wrong place would not match the end.
    for (size_t line = 0; log.size() < CSmtpMailer::kSendableBytes + (2 << 20); ++line)
        log += FormatString("%08zu 12:00:00 a line of the renderer's log\r\n", line);
    std::string dumpBytes(100000, '\0');
    for (size_t i = 0; i < dumpBytes.size(); ++i) dumpBytes[i] = char(i * 31);
    const std::string logPath = ReportFile("C:\\Windows\\System32\\Pelagor.log", log);
    const std::string dumpPath = ReportFile("C:\\Windows\\Temp\\minidump.dmp", dumpBytes);
    SmtpSink sink;
    CSmtpMailer mailer;
    PrepareCrashReport(mailer, {logPath, dumpPath}, "Pelagor");
    mailer.Send("127.0.0.1", sink.Port());
    const auto mails = sink.WaitForMails(1, 60000);
    ASSERT_EQ(mails.size(), 1u);
    const auto parts = MailParts(mails[0].data, CSmtpMailer::kBoundary);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_THAT(parts[0].headers, ::testing::HasSubstr("Content-Type: text/plain"));
    const std::string& tail = parts[1].body;
    EXPECT_THAT(parts[1].headers, ::testing::HasSubstr("filename=\"Pelagor.txt\""));
    EXPECT_EQ(parts[2].body, dumpBytes);
    // The test stops here if nothing was cut: the index of the byte before the tail, used below,
    // would otherwise wrap below zero.
    ASSERT_LT(tail.size(), log.size());
    EXPECT_EQ(log.compare(log.size() - tail.size(), tail.size(), tail), 0) << "not the log's end";
    EXPECT_EQ(log[log.size() - tail.size() - 1], '\n') << "not from a line start";
    EXPECT_LE(tail.size() + dumpBytes.size(), CSmtpMailer::kSendableBytes);
    // A line of this log is 48 bytes long, so moving the cut to a line start gives up less than
    // that. The slack of 100 bytes therefore catches a cut that drops several lines more than it
    // must.
    EXPECT_GT(tail.size() + dumpBytes.size() + 100, CSmtpMailer::kSendableBytes) << "less than can go";
    EXPECT_THAT(mails[0].data, ::testing::HasSubstr(FormatString("The log was cut to its last %zu of %zu bytes",
                                                                 tail.size(), log.size())));
}

// The dialogue goes to the log; the terminal of the program sending the report stays quiet.
TEST_F(CrashReportTest, TheMailDialogueGoesIntoTheLogAndNotOntoTheTerminal) {
    SmtpSink sink;
    const std::string dump = ReportFile("C:\\Windows\\Temp\\minidump.dmp", "dump bytes of a dialogue test");
    CSmtpMailer mailer;
    PrepareCrashReport(mailer, {dump}, "Pelagor");
    // The main log collects the text of the whole process, so only what is added after this length
    // belongs to this send.
    const size_t logged = GetMainLog()->GetText().size();
    ::testing::internal::CaptureStderr();
    mailer.Send("127.0.0.1", sink.Port());
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(sink.WaitForMails(1, 20000).size(), 1u);
    for (const char* dialogue : {"EHLO", "MAIL FROM", "RCPT TO", "250 ", "Connected to"})
        EXPECT_EQ(terminal.find(dialogue), std::string::npos) << dialogue << " in:\n" << terminal;
    const std::string log = GetMainLog()->GetText().substr(logged);
    EXPECT_THAT(log, ::testing::HasSubstr("Crash report mail > MAIL FROM:<support@quorvane.com>"));
    EXPECT_THAT(log, ::testing::HasSubstr("Crash report mail < 250"));
    EXPECT_EQ(log.find("ZHVtcCBieXRlcw"), std::string::npos) << "the mail's data is no dialogue";
}

// Each send leaves its outcome in the log: sent, or the error, the step the server refused and its
// answer.
TEST_F(CrashReportTest, EachSendsOutcomeIsInTheLog) {
    const std::string dump = ReportFile("C:\\Windows\\Temp\\minidump.dmp", "dump bytes of an outcome test");
    // The step "." is the server's answer after the mail's data, which the log names DATA just
    // like a refusal of the DATA command itself. The first row has no refusal, so its mail must
    // arrive.
    const struct {
        const char* step;
        const char* refusal;
        const char* logged;  // after "Crash report mail ", with the server's address after "to "
    } cases[] = {
        {"", "", "sent to %s\n"},
        {"GREETING", "554 5.3.2 no service here", "not sent to %s: %s at greeting; the server answered \"554 5.3.2 no service here\"\n"},
        {"MAIL", "550 5.7.1 sender refused", "not sent to %s: %s at MAIL; the server answered \"550 5.7.1 sender refused\"\n"},
        {"RCPT", "550 5.1.1 no such mailbox", "not sent to %s: %s at RCPT; the server answered \"550 5.1.1 no such mailbox\"\n"},
        {"DATA", "554 5.3.0 no data taken", "not sent to %s: %s at DATA; the server answered \"554 5.3.0 no data taken\"\n"},
        {".", "552 5.3.4 message too big", "not sent to %s: %s at DATA; the server answered \"552 5.3.4 message too big\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        SmtpSink sink(false, c.step, c.refusal);
        CSmtpMailer mailer;
        PrepareCrashReport(mailer, {dump}, "Pelagor");
        const size_t logged = GetMainLog()->GetText().size();
        mailer.Send("127.0.0.1", sink.Port());
        const std::string log = GetMainLog()->GetText().substr(logged);
        // libcurl's own words for the error stand between the address and the step.
        const size_t at = log.find("Crash report mail " + std::string(*c.step ? "not sent" : "sent"));
        ASSERT_NE(at, std::string::npos) << log;
        const std::string line = log.substr(at + strlen("Crash report mail "));
        // A failure line reads "not sent to ", the address, ": ", libcurl's error, " at " and the
        // step. The error is cut out by the lengths of the pieces before it, with the first " at "
        // as its end.
        const size_t errorEnd = line.find(" at ");
        const std::string error = *c.step && errorEnd != std::string::npos
                                      ? line.substr(sink.Address().size() + strlen("not sent to : "),
                                                    errorEnd - sink.Address().size() - strlen("not sent to : "))
                                      : std::string();
        if (*c.step) {
            EXPECT_FALSE(error.empty()) << line;
        }
        // The error is put back into the expected line, so its wording may vary with libcurl; only
        // its being there is checked above. In the first row the format has a single %s, and the
        // extra argument is ignored.
        EXPECT_EQ(line.substr(0, line.find('\n') + 1), FormatString(c.logged, sink.Address().c_str(), error.c_str()));
        EXPECT_EQ(sink.WaitForMails(1, 0).size(), *c.step ? 0u : 1u);
    }
}

// A login's secrets never reach the log, in either form of the exchange.
TEST_F(CrashReportTest, ALoginInTheDialogueIsLoggedWithoutItsSecrets) {
    const struct {
        int type;
        const char* text;
    } dialogue[] = {
        {CURLINFO_HEADER_IN, "250-AUTH PLAIN LOGIN\r\n250 OK\r\n"},
        {CURLINFO_HEADER_OUT, "AUTH PLAIN AHNcFEEOl7TwmpE5YHOvVPeb\r\n"},
        {CURLINFO_HEADER_IN, "535 no\r\n"},
        {CURLINFO_HEADER_OUT, "AUTH LOGIN\r\n"},
        {CURLINFO_HEADER_IN, "334 VXNlcm5hbWU6\r\n"},
        {CURLINFO_HEADER_OUT, "dXNlci1sb2dpbg==\r\n"},
        {CURLINFO_HEADER_IN, "334 UGFzc3dvcmQ6\r\n"},
        {CURLINFO_HEADER_OUT, "c2CuphM0KKozC5fa\r\n"},
        {CURLINFO_HEADER_IN, "235 Authenticated\r\n"},
        {CURLINFO_HEADER_OUT, "MAIL FROM:<support@quorvane.com>\r\n"},
    };
    // One mailer takes all the lines in order, because a bare reply such as the two after the 334
    // lines can be known as a secret only from what went before it.
    CSmtpMailer mailer;
    const size_t logged = GetMainLog()->GetText().size();
    for (const auto& line : dialogue) {
        std::string text = line.text;
        CSmtpMailer::DebugCallback(nullptr, line.type, text.data(), text.size(), &mailer);
    }
    const std::string log = GetMainLog()->GetText().substr(logged);
    for (const char* secret : {"AHNcFEEOl7TwmpE5YHOvVPeb", "dXNlci1sb2dpbg==", "c2CuphM0KKozC5fa"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in:\n" << log;
    // Only the secret itself is replaced: the name of the mechanism and the server's answers stay
    // readable, and after the 235 answer commands are logged in full again.
    for (const char* shown : {"> AUTH PLAIN (hidden)", "> AUTH LOGIN", "< 334 VXNlcm5hbWU6", "> (hidden)",
                              "< 235 Authenticated", "> MAIL FROM:<support@quorvane.com>"})
        EXPECT_THAT(log, ::testing::HasSubstr(std::string("Crash report mail ") + shown));
}

TEST_F(CrashReportTest, TheMailServerComesFromTheEnvironmentWhenItIsWellFormed) {
    // A bad port rejects the whole value, the host included: 0, a letter and 70000, which is above
    // 65535, all lead to the default exchanger. A missing port means 25, and an empty host counts
    // as malformed.
    const struct {
        const char* value;
        const char* host;
        unsigned port;
    } cases[] = {
        {nullptr, kMailExchanger, 25},     {"", kMailExchanger, 25},           {"relay.test", "relay.test", 25},
        {"relay.test:2525", "relay.test", 2525}, {"relay.test:0", kMailExchanger, 25}, {"relay.test:x", kMailExchanger, 25},
        {":25", kMailExchanger, 25},        {"relay.test:70000", kMailExchanger, 25},
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("PELAGOR_MAIL_SERVER", c.value, 1);
        else
            unsetenv("PELAGOR_MAIL_SERVER");
        const MailServer server = GetMailServer();
        EXPECT_EQ(server.host, c.host) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(server.port, c.port) << (c.value ? c.value : "(unset)");
    }
}

}  // namespace
}  // namespace pelagor::test
