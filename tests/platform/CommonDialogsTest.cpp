// The open-file dialog: the request it reads, the buffer layout of one and of several chosen
// files, a buffer too small, cancels and failures, and who answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "platform/CommonDialogs.h"
#include "platform/FileChooser.h"
#include "platform/Paths.h"
#include "platform/Testing.h"

namespace pt = platform::testing;
using pelagor::test::PelagorTest;

namespace {

// "Z:" and the POSIX path with backslashes: a file outside the drive folders as Windows names it.
std::string OutsideDrives(std::string posix) {
    for (char& c : posix)
        if (c == '/') c = '\\';
    return "Z:" + posix;
}

// A text with NULs inside, written as a literal.
template <size_t N>
std::string WithNuls(const char (&text)[N]) {
    return std::string(text, N - 1);
}

class CommonDialogsTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        pt::ResetFileDialogs();
        m_file.assign(kBuffer, 'x');
        m_title.assign(64, 'x');
        m_ofn.lStructSize = sizeof m_ofn;
        m_ofn.lpstrFilter = "Music (*.mp3;*.ogg)\0*.mp3;*.ogg\0Everything\0*.*\0";
        m_ofn.nFilterIndex = 1;
        m_ofn.lpstrFile = m_file.data();
        m_ofn.lpstrFile[0] = 0;
        m_ofn.nMaxFile = kBuffer;
        m_ofn.lpstrFileTitle = m_title.data();
        m_ofn.nMaxFileTitle = DWORD(m_title.size());
        m_ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT;
        m_ofn.lpstrDefExt = "*.*";
    }
    void TearDown() override {
        pt::ResetFileDialogs();
        platform::SetFileChooser(nullptr);
        PelagorTest::TearDown();
    }
    // A file under the test's music folder; its POSIX path.
    std::string Music(const std::string& name) { return m_music.Write(name, "sound"); }
    // The buffer up to the two NULs that end a multi-selection.
    std::string Buffer() const {
        const std::string text(m_file.data(), m_file.size());
        return text.substr(0, text.find(std::string("\0\0", 2)) + 2);
    }

    static constexpr DWORD kBuffer = 1024;
    pelagor::test::TempDir m_music;
    std::vector<char> m_file, m_title;
    OPENFILENAMEA m_ofn = {};
};

TEST_F(CommonDialogsTest, OneFileIsItsFullPathWithOffsetsAndTitle) {
    const std::string song = Music("album/song.mp3");
    pt::AnswerNextFileDialog({song}, 2);
    ASSERT_TRUE(GetOpenFileNameA(&m_ofn));
    const std::string path = OutsideDrives(song);
    EXPECT_EQ(std::string(m_file.data()), path);
    EXPECT_EQ(m_ofn.nFileOffset, path.size() - 8);
    EXPECT_NE(m_file[m_ofn.nFileOffset - 1], 0) << "one file: no NUL before its name";
    EXPECT_STREQ(&m_file[m_ofn.nFileExtension], "mp3");
    EXPECT_STREQ(m_title.data(), "song.mp3");
    EXPECT_EQ(m_ofn.nFilterIndex, 2u);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(CommonDialogsTest, SeveralFilesAreTheFolderThenTheirNames) {
    const std::string a = Music("a.mp3"), b = Music("b b.ogg"), c = Music("c.wav");
    pt::AnswerNextFileDialog({a, b, c});
    ASSERT_TRUE(GetOpenFileNameA(&m_ofn));
    const std::string folder = OutsideDrives(m_music.Path());
    EXPECT_EQ(Buffer(), folder + WithNuls("\0a.mp3\0b b.ogg\0c.wav\0\0"));
    EXPECT_EQ(m_ofn.nFileOffset, folder.size() + 1);
    EXPECT_EQ(m_file[m_ofn.nFileOffset - 1], 0) << "several files: a NUL before the first name";
    EXPECT_EQ(m_ofn.nFilterIndex, 1u);
    // Files in a drive folder come back on their drive; those of different folders as names
    // relative to the folder that holds them all.
    const std::string drive = Home() + "/drive_c/Music";
    ASSERT_TRUE(platform::MakeFolders(drive + "/Jazz") && platform::MakeFolders(drive + "/Pop"));
    for (const char* name : {"/Jazz/x.mp3", "/Pop/y.mp3"}) fclose(fopen((drive + name).c_str(), "w"));
    pt::AnswerNextFileDialog({drive + "/Jazz/x.mp3", "C:\\Music\\Pop\\y.mp3"});
    ASSERT_TRUE(GetOpenFileNameA(&m_ofn));
    EXPECT_EQ(Buffer(), WithNuls("C:\\Music\0Jazz\\x.mp3\0Pop\\y.mp3\0\0"));
    EXPECT_EQ(m_ofn.nFileOffset, 9);
}

TEST_F(CommonDialogsTest, AChoiceLongerThanTheBufferFailsAndTellsTheSizeNeeded) {
    const std::vector<std::string> files = {Music("one.mp3"), Music("two.mp3")};
    const size_t needed = OutsideDrives(m_music.Path()).size() + 1 + 8 + 8 + 1;
    m_ofn.nMaxFile = DWORD(needed - 1);
    pt::AnswerNextFileDialog(files);
    EXPECT_FALSE(GetOpenFileNameA(&m_ofn));
    EXPECT_EQ(CommDlgExtendedError(), DWORD(FNERR_BUFFERTOOSMALL));
    WORD told = 0;
    memcpy(&told, m_file.data(), sizeof told);
    EXPECT_EQ(told, needed);
    m_ofn.nMaxFile = DWORD(needed);
    pt::AnswerNextFileDialog(files);
    EXPECT_TRUE(GetOpenFileNameA(&m_ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(CommonDialogsTest, CancelsAndFailuresChooseNothing) {
    // The user cancels; nobody answers; a missing file; a wrong structure size.
    pt::AnswerNextFileDialog({});
    EXPECT_FALSE(GetOpenFileNameA(&m_ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_FALSE(GetOpenFileNameA(&m_ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    pt::AnswerNextFileDialog({m_music.Path() + "/gone.mp3"});
    EXPECT_FALSE(GetOpenFileNameA(&m_ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    m_ofn.lStructSize = sizeof m_ofn - 1;
    pt::AnswerNextFileDialog({Music("a.mp3")});
    EXPECT_FALSE(GetOpenFileNameA(&m_ofn));
    EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_STRUCTSIZE));
    // The older, shorter structure is accepted.
    m_ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    EXPECT_TRUE(GetOpenFileNameA(&m_ofn));
    EXPECT_EQ(pt::FileDialogRequests().size(), 4u) << "a wrong size asks nobody";
}

// A desktop chooser: answers what no test answered, and sees the request.
class FakeChooser : public platform::IFileChooser {
public:
    bool Choose(const platform::FileChooserRequest& request, platform::FileChooserAnswer* answer) override {
        seen.push_back(request);
        answer->paths = paths;
        return true;
    }
    std::vector<platform::FileChooserRequest> seen;
    std::vector<std::string> paths;
};

TEST_F(CommonDialogsTest, TheChooserAnswersAfterQueuedAnswersAndSeesTheRequest) {
    FakeChooser chooser;
    chooser.paths = {Music("from chooser.ogg")};
    platform::SetFileChooser(&chooser);
    pt::AnswerNextFileDialog({Music("queued.mp3")});
    m_ofn.lpstrTitle = "Pick";
    ASSERT_TRUE(GetOpenFileNameA(&m_ofn));
    EXPECT_STREQ(m_title.data(), "queued.mp3");
    EXPECT_TRUE(chooser.seen.empty());
    ASSERT_TRUE(GetOpenFileNameA(&m_ofn));
    EXPECT_STREQ(m_title.data(), "from chooser.ogg");
    ASSERT_EQ(chooser.seen.size(), 1u);
    const platform::FileChooserRequest& r = chooser.seen[0];
    EXPECT_EQ(r.filters, (std::vector<platform::FileFilter>{{"Music (*.mp3;*.ogg)", "*.mp3;*.ogg"},
                                                             {"Everything", "*.*"}}));
    EXPECT_EQ(r.title, "Pick");
    EXPECT_EQ(r.filterIndex, 1);
    EXPECT_TRUE(r.multiSelect);
    EXPECT_TRUE(r.mustExist);
    EXPECT_EQ(r.defaultExtension, "*.*");
    EXPECT_EQ(r.flags, 0x00081A00u);
    EXPECT_EQ(r.maxFile, kBuffer);
}

}  // namespace
