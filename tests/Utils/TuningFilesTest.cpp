/*
 * Checks how tuning values are loaded from embedded resources and disk files and how they are
 * saved. The loaders treat bad lines differently: LoadControlFile and LoadFileOrResource stop
 * silently at the first one, while LoadFile logs it and goes on. Save goes through a temporary
 * file and numbered backups, and a failed save must leave the earlier files as they were.
 * Resources are faked through platform::testing, and messages are read back from the log.
 */
#include <gmock/gmock.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "TuningTestSupport.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

using ::testing::HasSubstr;

class TuningFilesTest : public TuningTest {
protected:
    std::string PathOf(const std::string& name) const { return Home() + "/" + name; }
    bool FileExists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }
    std::string Read(const std::string& name) const { return ReadFileBytes(PathOf(name)); }
    // A name of "#" and a decimal number stands for an integer resource id, so "#300" is what a
    // load with id 300 finds.
    static void AddControlFile(const std::string& text, const char* name = "#108") {
        platform::testing::AddResource("CONTROLFILE", name, text);
    }
    TuningControl m_control;
};

TEST_F(TuningFilesTest, ControlFileWithCrLfLoadsLikeLf) {
    const std::string lf = "A.B 1 0.01 <0, 5>\nX.Y[] 1; 2\n\n%X.Y[] \n%A \n(X.Y) \n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string written[2], cursor[2];
    for (int i = 0; i < 2; ++i) {
        // Drops the LF text of the first round, so the second round can only load the CRLF one.
        platform::testing::ClearResources();
        AddControlFile(i == 0 ? lf : crlf);
        TuningControl control;
        EXPECT_TRUE(control.LoadControlFile());
        written[i] = WriteTree(control.GetRoot());
        cursor[i] = control.GetCursorPath();
        EXPECT_TRUE(control.GetRoot().expanded);
    }
    EXPECT_EQ(written[0], written[1]);
    EXPECT_EQ(cursor[0], "X.Y");
    EXPECT_EQ(cursor[1], "X.Y");
    // The input has no "%X" line: placing the cursor on X.Y expands X, and the writer then records
    // it.
    EXPECT_THAT(written[0], HasSubstr("%A \n%X \n%X.Y[] \n"));
    EXPECT_EQ(NewLog(), "");
}

TEST_F(TuningFilesTest, ControlFileStopsAtTheFirstRejectedLine) {
    // In the first text the line of blanks is rejected, though an empty line would pass. The
    // cursor line before it still counts. In the second the bad value comes before the cursor
    // line, so the cursor stays on the root.
    const struct {
        const char* text;
        const char* cursor;
    } cases[] = {
        {"A.B 1\n(A.B) \n   \nC.D 2\n(C.D) \n", "A.B"},
        {"A.B 1\nA.B x\n(A.B) \nC.D 2\n", ""},
    };
    for (const auto& c : cases) {
        platform::testing::ClearResources();
        AddControlFile(c.text);
        TuningControl control;
        EXPECT_FALSE(control.LoadControlFile());
        EXPECT_TRUE(control.Exists("A.B"));
        EXPECT_FALSE(control.Exists("C.D"));
        EXPECT_EQ(control.GetCursorPath(), c.cursor);
    }
    EXPECT_EQ(NewLog(), "");
}

TEST_F(TuningFilesTest, MissingControlFileStillExpandsTheRoot) {
    platform::testing::HideResource("CONTROLFILE", "#108");  // the suite embeds the shipped one
    EXPECT_FALSE(m_control.LoadControlFile());
    EXPECT_TRUE(m_control.GetRoot().expanded);
    EXPECT_TRUE(m_control.GetRoot().branches.empty());
    EXPECT_EQ(m_control.GetCursorNode(), &m_control.GetRoot());
}

TEST_F(TuningFilesTest, LoadFileReportsEveryBadPieceAndGoesOn) {
    EXPECT_FALSE(m_control.LoadFile(PathOf("missing.txt"), 2));
    EXPECT_THAT(NewLog(), HasSubstr("ERROR: File '" + PathOf("missing.txt") + "' not found\n"));

    // A 2000-character line is read as two pieces of 1023 and 977 characters.
    std::string first = "A.B 1", second = "C.D 2";
    // Both pieces are padded with blanks to a valid line of their own, so a wrong split point
    // would show up as a bad line or a missing key.
    first.resize(1023, ' ');
    second.resize(977, ' ');
    TempDir dir;
    const std::string file = dir.Write("values.txt", first + second + "\nbad\nE.F 3\r\n");
    SkipLog();
    // The message counts pieces, not lines of the file: "bad" stands on the second line but is the
    // third piece read.
    EXPECT_FALSE(m_control.LoadFile(file, 2));
    EXPECT_TRUE(m_control.Exists("A.B"));
    EXPECT_TRUE(m_control.Exists("C.D"));
    EXPECT_TRUE(m_control.Exists("E.F"));
    // The piece keeps its line break, so the message runs over two log lines.
    EXPECT_THAT(NewLog(), HasSubstr("ошибка описания параметра в строке 3 'bad\n"));
    // The log is read a second time and must still hold the message, so NewLog does not consume
    // what it returns.
    EXPECT_EQ(Count(NewLog(), "ошибка описания"), 1u);
}

TEST_F(TuningFilesTest, LoadFileOrResourcePrefersTheFile) {
    // With neither file nor resource the load still succeeds and leaves an empty, expanded root.
    EXPECT_TRUE(m_control.LoadFileOrResource(PathOf("none.txt"), 300, 2));
    EXPECT_TRUE(m_control.GetRoot().expanded);
    EXPECT_TRUE(m_control.GetRoot().branches.empty());

    std::string longLine = "L.M 1";
    longLine.resize(1100, ' ');
    AddControlFile("R.S 1\r\n" + longLine + "\nR.T 2\n", "#300");
    EXPECT_TRUE(m_control.LoadFileOrResource(PathOf("none.txt"), 300, 2));
    EXPECT_TRUE(m_control.Exists("R.S"));
    EXPECT_FALSE(m_control.Exists("R.T"));  // a line too long for the buffer ends the reading
    // 300 + 65536 has the same low 16 bits as 300. Like -1, it is outside the range of integer
    // resource ids, and the call still returns true.
    EXPECT_TRUE(m_control.LoadFileOrResource(PathOf("none.txt"), 300 + 65536, 2));
    EXPECT_TRUE(m_control.LoadFileOrResource(PathOf("none.txt"), -1, 2));

    TempDir dir;
    const std::string file = dir.Write("v.txt", "F.G 1\nbad\nF.H 2\n");
    // The file exists, so its bad line fails the load; the resource with id 300 does not step in.
    EXPECT_FALSE(m_control.LoadFileOrResource(file, 300, 0));
    EXPECT_TRUE(m_control.Exists("F.G"));
    EXPECT_FALSE(m_control.Exists("F.H"));
    EXPECT_EQ(NewLog(), "");
}

TEST_F(TuningFilesTest, SaveRotatesFiveBackups) {
    const std::string name = PathOf("values.txt");
    float* value = m_control.GetValue(0.0f, "A.B");
    *value = 1.0f;
    ASSERT_TRUE(m_control.Save(name));
    EXPECT_TRUE(FileExists("values.txt"));
    EXPECT_FALSE(FileExists("values.txt.bak1"));
    EXPECT_FALSE(FileExists("values.txt.tmp"));
    // With the first save this makes six. Each one moves the older files up by a number, so 6 ends
    // in values.txt, 5 in .bak1 and the first value, 1, in .bak5.
    for (int i = 2; i <= 6; ++i) {
        *value = float(i);
        ASSERT_TRUE(m_control.Save(name));
    }
    const struct {
        const char* file;
        const char* line;
    } expected[] = {{"values.txt", "A.B 6.0000000000\r\n"},      {"values.txt.bak1", "A.B 5.0000000000\r\n"},
                    {"values.txt.bak2", "A.B 4.0000000000\r\n"}, {"values.txt.bak3", "A.B 3.0000000000\r\n"},
                    {"values.txt.bak4", "A.B 2.0000000000\r\n"}, {"values.txt.bak5", "A.B 1.0000000000\r\n"}};
    for (const auto& e : expected) EXPECT_EQ(Read(e.file), e.line) << e.file;
    EXPECT_FALSE(FileExists("values.txt.bak6"));
    EXPECT_TRUE(m_control.GetRoot().HasChanges());  // saving does not move the reference values
}

TEST_F(TuningFilesTest, SavedTextIsCrLfWithTagsAndCursorAndLoadsBack) {
    // The cursor line names a shown key; a hidden one would leave the cursor on the root.
    AddControlFile("A.B 1 0.1 (int)\n#A.C 2\nD[] 1; 2\n%A \n%D[] \n(A.B) \n");
    ASSERT_TRUE(m_control.LoadControlFile());
    // Reading the key marks it as used. D is not read, so it is saved with a "#" although its line
    // in the control file had none.
    m_control.GetValuePtr("A.B");
    ASSERT_TRUE(m_control.Save(PathOf("values.txt")));
    const std::string text = Read("values.txt");
    EXPECT_EQ(text,
              "A.B 1.0000000000 (int)\r\n#A.C 2.0000000000\r\n#D[] 1.0000000000; 2.0000000000\r\n"
              "%A \r\n%D[] \r\n(A.B) \r\n");

    TuningControl again;
    EXPECT_TRUE(again.LoadFile(PathOf("values.txt"), 2));
    EXPECT_EQ(again.GetCursorPath(), "A.B");
    // The key must be read here too, or the second tree would be written with "#A.B" and the
    // comparison would fail.
    again.GetValuePtr("A.B");
    EXPECT_EQ(WriteTree(again.GetRoot()), WriteTree(m_control.GetRoot()));
}

TEST_F(TuningFilesTest, FailedWriteKeepsTheFileAndItsBackups) {
    const std::string name = PathOf("values.txt");
    m_control.GetValue(1.0f, "A.B");
    ASSERT_TRUE(m_control.Save(name));
    ASSERT_TRUE(m_control.Save(name));
    const std::string good = Read("values.txt");
    // Makes the text far longer than the 512 bytes allowed below, so the write has to fail
    // partway.
    for (int i = 0; i < 200; ++i) m_control.GetValue(float(i), "Big.Key" + std::to_string(i));

    // A full disk: writes beyond a small size limit fail.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. Ignoring it makes the write return an error
    // that Save can report.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit is lowered, which lets the process raise it again afterwards without
    // extra rights.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved6 = m_control.Save(name);
    // The limit holds for the whole process, so it is lifted before the checks, whose output might
    // also go to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved6);
    EXPECT_EQ(Read("values.txt"), good);
    EXPECT_EQ(Read("values.txt.bak1"), good);
    // A .bak2 would mean that the backups were rotated before the new text was completely written.
    EXPECT_FALSE(FileExists("values.txt.bak2"));
    EXPECT_FALSE(FileExists("values.txt.tmp"));

    // A temporary file that cannot be created leaves everything alone too.
    std::filesystem::create_directory(PathOf("values.txt.tmp"));
    // The directory takes the name of the temporary file, so the save fails at its first step.
    EXPECT_FALSE(m_control.Save(name));
    EXPECT_EQ(Read("values.txt"), good);
    EXPECT_FALSE(FileExists("values.txt.bak2"));
}

}  // namespace
}  // namespace pelagor::test
