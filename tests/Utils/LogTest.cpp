/*
 * Checks the log that stamps each line with the time, keeps its text in memory and copies it to a
 * file while one is open. Formatted messages pass through the prefixing first and then reach both
 * places, each with a limit of its own. The fixture freezes the clock, so every expected prefix is
 * the same 16 characters. The main log is shared by the whole process, while most tests use a log
 * of their own. The last tests cover the formatting helpers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Utils/Log.h"
#include "common/TempFolders.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

using pelagor::test::PelagorTest;
using pelagor::test::ReadFileBytes;

namespace {

// Logging from a static initialiser, before main, must already work.
struct LogsBeforeMain {
    // The order of static initialisers across source files is unspecified, so GetMainLog has to
    // return a usable log whoever calls it first.
    LogsBeforeMain() { LogMessage(GetMainLog(), "logged by a static initialiser\n"); }
} g_logsBeforeMain;

// Sixteen characters without the terminating zero. The concurrency test steps over prefixes by
// that number, and the file size check uses sizeof kP - 1.
const char kP[] = "09:05:07:0042 - ";  // the prefix at the fixed test time

std::string Prefixed(const std::string& lines) {
    // Each '|' in `lines` stands for the prefix.
    std::string out;
    for (char c : lines) out += c == '|' ? std::string(kP) : std::string(1, c);
    return out;
}

// Gives the bytes a log file holds for a text, since each line feed is written there as two
// characters.
std::string WithCRLF(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

}  // namespace

class LogTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        platform::testing::UseFakeClock(true);
        // The fields are year, month, day of week, day, hour, minute, second and milliseconds. The
        // prefix pads the 42 milliseconds to four digits.
        platform::testing::SetFakeLocalTime(SYSTEMTIME{2022, 8, 1, 1, 9, 5, 7, 42});
    }
};

TEST_F(LogTest, PrefixGoesAtLineStartsOnly) {
    struct Case {
        std::vector<const char*> messages;
        const char* expected;  // '|' marks the prefix
        bool atLineStart;
    };
    // A prefix is written with the first character of a line, not with the line feed before it. So
    // "a" followed by "b\n" gets one prefix, an empty line gets its own, and a text ending in a
    // line feed leaves the next prefix pending.
    const Case cases[] = {
        {{"a\nb\n"}, "|a\n|b\n", true},
        {{"a", "b\n"}, "|ab\n", true},
        {{"\n"}, "|\n", true},
        {{"a\n\nb"}, "|a\n|\n|b", false},
        {{"a", "\n", "b\n"}, "|a\n|b\n", true},
    };
    for (const Case& c : cases) {
        CLogFile log;
        for (const char* m : c.messages) LogMessage(&log, "%s", m);
        EXPECT_EQ(log.GetText(), Prefixed(c.expected)) << c.expected;
        EXPECT_EQ(log.m_atLineStart, c.atLineStart) << c.expected;
    }
}

TEST_F(LogTest, ManyShortLinesKeepEveryPrefixAndLongTextsAreCut) {
    CLogFile log;
    std::string lines;
    // Each two-character line grows to 18 with its prefix, and 7000 * 18 = 126000. Room for the
    // result therefore cannot be sized by the length of the message.
    for (int i = 0; i < 7000; ++i) lines += "x\n";  // 14000 characters grow to 126000
    LogMessage(&log, "%s", lines.c_str());
    std::string expected;
    for (int i = 0; i < 7000; ++i) expected += std::string(kP) + "x\n";
    EXPECT_EQ(log.GetText(), expected);

    CLogFile cut;
    LogMessage(&cut, "%s", std::string(20000, 'y').c_str());
    // The limit applies to the message itself; the prefix comes on top of it.
    EXPECT_EQ(cut.GetText(), std::string(kP) + std::string(14997, 'y'));
}

TEST_F(LogTest, BudgetWarnsAndHoldsBackTheLastTen) {
    CLogFile log;
    ASSERT_TRUE(log.Open((Home() + "/test.log").c_str()));
    log.SetLinesLimit(3);
    for (int i = 1; i <= 15; ++i) LogMessage(&log, "m%d\n", i);
    const std::string warning = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
    // The warning stands in the log without a prefix, and only once, although twelve messages
    // arrive after the budget is spent.
    std::string expected = Prefixed("|m1\n|m2\n|m3\n") + warning;
    EXPECT_EQ(log.GetText(), expected);
    log.SetLinesLimit(-1);
    // Lifting the limit releases what was held back. Of m4 to m15 the last ten survive, so the
    // text goes on with m6, and m4 and m5 are lost.
    for (int i = 6; i <= 15; ++i) expected += Prefixed("|m") + std::to_string(i) + '\n';
    EXPECT_EQ(log.GetText(), expected);
    EXPECT_EQ(ReadFileBytes(Home() + "/test.log"), WithCRLF(expected));  // text mode, flushed at once
}

TEST_F(LogTest, FileGetsOnlyWhatFollowsOpen) {
    CLogFile log;
    LogMessage(&log, "before\n");
    const std::string path = Home() + "/drive_c/app.log";
    // Drive C: is the drive_c folder under the test's home. It has to exist first, as Open does
    // not create folders.
    std::filesystem::create_directories(Home() + "/drive_c");
    EXPECT_FALSE(log.Open("C:\\no\\such\\folder\\app.log"));
    ASSERT_TRUE(log.Open("C:\\app.log"));
    EXPECT_EQ(log.GetFileName(), "C:\\app.log");
    LogMessage(&log, "after\n");
    EXPECT_EQ(log.GetText(), Prefixed("|before\n|after\n"));
    EXPECT_EQ(ReadFileBytes(path), WithCRLF(Prefixed("|after\n")));
    // Close ends the copying to the file only; memory goes on taking lines, as the last check
    // shows.
    log.Close();
    LogMessage(&log, "closed\n");
    EXPECT_EQ(ReadFileBytes(path), WithCRLF(Prefixed("|after\n")));
    EXPECT_EQ(log.GetText(), Prefixed("|before\n|after\n|closed\n"));
}

// A second renderer that may not start adds its reason to the running one's log: the line stays,
// and the running renderer's next lines follow it rather than overwrite it.
TEST_F(LogTest, AnotherWritersLinesStayAndOursFollowThem) {
    const std::string path = Home() + "/drive_c/shared.log";
    std::filesystem::create_directories(Home() + "/drive_c");
    // Open empties the file, so this earlier line must be missing from the final contents.
    std::ofstream(path, std::ios::binary) << "an earlier run's line\r\n";
    CLogFile holder;
    ASSERT_TRUE(holder.Open("C:\\shared.log"));
    LogMessage(&holder, "holder's first\n");
    const std::string other = "12:00:00:0000 - a refused start's reason, longer than the holder's next line\r\n";
    // The temporary stream closes at the end of the statement, so these bytes are in the file
    // before the holder writes again. The holder's file stays open meanwhile, so it must not lock
    // others out.
    std::ofstream(path, std::ios::binary | std::ios::app) << other;
    LogMessage(&holder, "holder's second\n");
    LogMessage(&holder, "holder's third\n");
    EXPECT_EQ(ReadFileBytes(path), WithCRLF(Prefixed("|holder's first\n")) + other +
                                       WithCRLF(Prefixed("|holder's second\n|holder's third\n")));
}

// A renderer left running for days must not grow without bound: memory keeps the newest lines.
TEST_F(LogTest, MemoryKeepsTheNewestLinesAndTheFileKeepsAll) {
    CLogFile log;
    const std::string path = Home() + "/drive_c/long.log";
    std::filesystem::create_directories(Home() + "/drive_c");
    ASSERT_TRUE(log.Open("C:\\long.log"));
    const std::string filler(200, 'x');
    // The filler alone comes to about twice the memory limit, so old lines have to be dropped
    // whatever the prefixes add.
    const int lines = int(CLogFile::kKeptTextLimit / filler.size()) * 2;
    for (int i = 0; i < lines; ++i) LogMessage(&log, "%06d %s\n", i, filler.c_str());
    const std::string kept = log.GetText();
    EXPECT_LE(kept.size(), CLogFile::kKeptTextLimit);
    EXPECT_GE(kept.size(), CLogFile::kKeptTextLimit / 2);
    // rfind with position 0 tests for a leading prefix: trimming has to cut between lines, not
    // inside one.
    EXPECT_EQ(kept.rfind(kP, 0), 0u) << "the kept text starts at a line";
    EXPECT_NE(kept.find(FormatString("%06d ", lines - 1)), std::string::npos);
    EXPECT_EQ(kept.find("000000 "), std::string::npos);
    log.Close();
    const std::string file = ReadFileBytes(path);
    EXPECT_NE(file.find("000000 "), std::string::npos);
    // Each line takes 16 bytes of prefix, 7 of number and space, 200 of filler and 2 of line end,
    // 225 in all.
    EXPECT_EQ(file.size(), size_t(lines) * (sizeof kP - 1 + 7 + filler.size() + 2));
}

// A script that logs every frame must not fill the disk: the file stops at its cap, keeps its
// start (the start-up facts) and says once why it ends; memory keeps the newest lines.
TEST_F(LogTest, FileStopsAtItsCapAndSaysSoOnce) {
    CLogFile log;
    const std::string path = Home() + "/drive_c/capped.log";
    std::filesystem::create_directories(Home() + "/drive_c");
    ASSERT_TRUE(log.Open("C:\\capped.log"));
    const std::string filler(1000, 'x');
    // The filler alone amounts to about five quarters of the cap, so the file is full well before
    // the loop ends.
    const int lines = int(CLogFile::kFileLimit / filler.size()) * 5 / 4;
    LogMessage(&log, "start-up facts\n");
    for (int i = 0; i < lines; ++i) LogMessage(&log, "%06d %s\n", i, filler.c_str());
    // A line in two parts after the cap: neither part may reach the file or repeat the notice, and
    // in memory the parts must still join without a second prefix.
    LogMessage(&log, "unfinished line ");
    LogMessage(&log, "the last line\n");
    log.Close();
    const std::string file = ReadFileBytes(path);
    // Each line end is two bytes in the file.
    EXPECT_LE(file.size(), CLogFile::kFileLimit + CLogFile::kFileLimit / filler.size() * 2 + 200);
    // The file may fall short of the cap by no more than about two lines, which rules out stopping
    // early.
    EXPECT_GE(file.size(), CLogFile::kFileLimit - 2 * filler.size());
    EXPECT_EQ(file.rfind(WithCRLF(Prefixed("|start-up facts\n")), 0), 0u);
    const std::string notice = "WARNING! Maximum log file size was reached. Further lines are left out of the file.\r\n";
    ASSERT_NE(file.find(notice), std::string::npos);
    // find returns the first occurrence, so finding it exactly at the end rules out an earlier
    // one.
    EXPECT_EQ(file.find(notice), file.size() - notice.size()) << "said once, at the end";
    EXPECT_EQ(file.find("the last line"), std::string::npos);
    EXPECT_NE(log.GetText().find(FormatString("%06d ", lines - 1)), std::string::npos);
    EXPECT_NE(log.GetText().find("unfinished line the last line\n"), std::string::npos);
    // A new run's file starts empty and takes lines again.
    ASSERT_TRUE(log.Open("C:\\capped.log"));
    LogMessage(&log, "next run\n");
    EXPECT_EQ(ReadFileBytes(path), WithCRLF(Prefixed("|next run\n")));
}

TEST_F(LogTest, ConcurrentWritersNeverInterleave) {
    CLogFile log;
    constexpr int kThreads = 8, kMessages = 300;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Threads spin on the flag until all eight exist, so their writes really overlap.
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kMessages; ++i) {
                if (i % 2) {
                    LogMessage(&log, "t%d m%d first\nt%d m%d second\n", t, i, t, i);
                } else {  // other logs and readers at the same time
                    LogMessage(GetMainLog(), "t%d m%d\n", t, i);
                    // GetText runs on each even turn, since it is the first operand. From turn 4
                    // on, this thread has itself logged in turns 1 and 3, so the text cannot be
                    // empty.
                    EXPECT_FALSE(log.GetText().empty() && i > 2);
                }
            }
        });
    }
    go = true;
    for (std::thread& th : threads) th.join();

    // Every message is two whole lines, each with its prefix, one right after the other.
    const std::string text = log.GetText();
    size_t pos = 0, messages = 0;
    while (pos < text.size()) {
        int t, i, t2, i2, used = 0;
        ASSERT_EQ(text.compare(pos, 16, kP), 0) << pos;
        // %n stores the characters consumed and is not counted in sscanf's result, so 2 means that
        // both numbers were read. The stored length moves pos to the next prefix.
        ASSERT_EQ(sscanf(text.c_str() + pos + 16, "t%d m%d first\n%n", &t, &i, &used), 2);
        pos += 16 + size_t(used);
        ASSERT_EQ(text.compare(pos, 16, kP), 0) << pos;
        ASSERT_EQ(sscanf(text.c_str() + pos + 16, "t%d m%d second\n%n", &t2, &i2, &used), 2);
        EXPECT_EQ(t, t2);
        EXPECT_EQ(i, i2);
        pos += 16 + size_t(used);
        ++messages;
    }
    // Only odd turns write to this log: 8 * 300 / 2 = 1200 messages.
    EXPECT_EQ(messages, size_t(kThreads * kMessages / 2));
}

TEST(Log, MainAndExternLogs) {
    EXPECT_EQ(GetMainLog(), GetMainLog());
    EXPECT_EQ(GetExternLog()->GetMainLog(), GetMainLog());
    EXPECT_NE(GetMainLog()->GetText().find("logged by a static initialiser\n"), std::string::npos);
}

TEST(FormatString, WholeUpTo4090CharactersElseEmpty) {
    EXPECT_EQ(FormatString("%d-%s-%.2f", 7, "x", 0.5), "7-x-0.50");
    EXPECT_EQ(FormatString("%s", std::string(4090, 'a').c_str()), std::string(4090, 'a'));
    // One character past the limit gives an empty string, not a shortened one, so callers cannot
    // rely on getting a cut text.
    EXPECT_EQ(FormatString("%s", std::string(4091, 'a').c_str()), "");
    EXPECT_EQ(FormatString("%s", ""), "");
}

TEST(FormatString, TenRotatingBuffers) {
    // The returned pointers stay valid for nine further calls; callers that need a text longer
    // must copy it.
    std::vector<const char*> results;
    for (int i = 0; i < 10; ++i) results.push_back(FormatStringBuffer("n%d", i));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(std::string(results[i]), FormatString("n%d", i));
        for (int j = 0; j < i; ++j) EXPECT_NE(results[i], results[j]);
    }
    // The eleventh call wraps round to the first buffer and overwrites its text, so the contents
    // are compared before it.
    EXPECT_EQ(FormatStringBuffer("again"), results[0]);
    EXPECT_EQ(std::string(FormatStringBuffer("%s", std::string(20000, 'z').c_str())), std::string(14999, 'z'));
}
