// The playlist dialog run as the settings dialog runs it, answered through the dialog automation:
// the stored list it shows, files added through the open-file dialog, rows removed, and what OK,
// Cancel and the close box leave in "PlayList".
#include <sys/stat.h>

#include <functional>

#include "PlaylistDlg.h"
#include "Settings/SettingsLanguageTable.h"
#include "SettingsTestSupport.h"
#include "Utils/Log.h"
#include "platform/CommonControls.h"
#include "platform/Paths.h"
#include "common/DialogScript.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// What the dialog showed, read before it closed.
struct PlaylistSeen {
    std::vector<std::string> rows;
    // Width in pixels of the list's first column.
    int columnWidth = 0;
    std::string caption, add, remove;
    HWND parent = nullptr;
    // Stays true when the dialog has no parent, so a test expecting false also needs a parent that
    // was really disabled.
    bool parentEnabled = true;
};

// Each test prepares "PlayList" and files on disk, queues any file choices, and calls Run, which
// returns what the dialog showed. What the dialog stored is checked separately through StoredList.
class PlaylistDialogTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        pt::ResetDialogs();
        pt::ResetFileDialogs();
        // Song opens its files in this folder and does not create it.
        ASSERT_TRUE(platform::MakeFolders(Home() + "/drive_c/Music"));
    }
    void TearDown() override {
        pt::ResetDialogs();
        pt::ResetFileDialogs();
        // The language table is shared by the whole process, and some tests switch it to German;
        // later tests expect the English texts.
        GetSettingsLanguageTable().SetLanguage("en");
        SettingsTest::TearDown();
    }
    // A file in C:\Music; its Windows path.
    std::string Song(const std::string& name, const std::string& bytes = "sound") {
        FILE* f = fopen((Home() + "/drive_c/Music/" + name).c_str(), "w");
        EXPECT_NE(f, nullptr);
        if (f) {
            fputs(bytes.c_str(), f);
            fclose(f);
        }
        return "C:\\Music\\" + name;
    }
    // Runs the dialog as "Edit Playlist..." does; `steps` act as the user, then the dialog's state
    // is read and `finish` (a click or the close box) ends it.
    PlaylistSeen Run(std::function<void(HWND)> steps, std::function<void(HWND)> finish) {
        // The answer below captures this by reference. That holds because RunPlaylistDialog calls
        // it before returning, while this frame still exists.
        PlaylistSeen seen;
        pt::AnswerNextDialog([&](HWND dialog) {
            steps(dialog);
            seen.rows = pt::ControlRows(dialog, kPlaylistList);
            seen.columnWidth = int(SendDlgItemMessageA(dialog, kPlaylistList, LVM_GETCOLUMNWIDTH, 0, 0));
            char caption[256] = {};
            GetWindowTextA(dialog, caption, sizeof caption);
            seen.caption = caption;
            seen.add = pt::ControlText(dialog, kPlaylistAddButton);
            seen.remove = pt::ControlText(dialog, kPlaylistRemoveButton);
            seen.parent = GetParent(dialog);
            if (seen.parent) seen.parentEnabled = IsWindowEnabled(seen.parent) != FALSE;
            // Has to be the last step: it ends the dialog, and its controls can no longer be read
            // afterwards.
            finish(dialog);
        });
        // The result is 0 for OK, Cancel and the close box alike, so only the stored list tells
        // them apart.
        EXPECT_EQ(RunPlaylistDialog(), 0);
        return seen;
    }
    static void Nothing(HWND) {}
    static void Ok(HWND dialog) { pt::ClickControl(dialog, IDOK); }
    static void Cancel(HWND dialog) { pt::ClickControl(dialog, IDCANCEL); }
    static void Add(HWND dialog) { pt::ClickControl(dialog, kPlaylistAddButton); }
    // Optional, so a setting that is missing differs from one that is stored empty.
    static std::optional<std::string> StoredList() { return StoredSetting("PlayList"); }
};

// The note, the blank line and the deleted file give no rows, yet Cancel keeps them in the stored
// text: showing the list does not tidy the setting.
TEST_F(PlaylistDialogTest, TheStoredListShowsOnlyItsExistingFilesTranslated) {
    const std::string a = Song("a.mp3"), b = Song("b.ogg");
    const std::string stored = "# my music\n" + a + "\n\nC:\\Music\\deleted.mp3\n" + b + "\n";
    StoreSetting("PlayList", stored);
    PlaylistSeen seen = Run(Nothing, Cancel);
    EXPECT_EQ(seen.rows, (std::vector<std::string>{a, b}));
    // "FileName" and 98 blanks, measured (6 pixels a character headless), and 15 more.
    EXPECT_EQ(seen.columnWidth, 106 * 6 + 15);
    EXPECT_EQ(seen.caption, "Playlist");
    EXPECT_EQ(seen.add, "Add...");
    EXPECT_EQ(StoredList(), stored);
    // The language the settings dialog made current.
    GetSettingsLanguageTable().SetLanguage("de");
    seen = Run(Nothing, Cancel);
    EXPECT_EQ(seen.caption, "Wiedergabeliste");
    EXPECT_EQ(seen.remove, "Entfernen");
}

// An .m3u list is replaced by its entries: "a.mp3" is resolved against the list's folder, b is
// taken as it stands, and the note and the missing file are dropped, which leaves {a, b}.
TEST_F(PlaylistDialogTest, ChosenFilesAddRowsAndOkWritesThem) {
    const std::string a = Song("a.mp3"), b = Song("b.ogg"), c = Song("c.wav");
    // The list's lines: relative to its folder, absolute, a note, a missing file.
    const std::string mix = Song("mix.m3u", "a.mp3\n# note\n" + b + "\nmissing.mp3\n");
    // The extension is compared with its case: LOUD.M3U names a.mp3 but becomes a row itself, as
    // the .pls file does.
    const std::string pls = Song("radio.pls"), upper = Song("LOUD.M3U", "a.mp3\n");
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> choices;  // one open-file dialog each
        std::vector<std::string> rows;
    } cases[] = {
        {"an .m3u list adds the files it names", {{mix}}, {a, b}},
        {"a .pls list adds itself", {{pls}}, {pls}},
        {"an upper-case .M3U list adds itself", {{upper}}, {upper}},
        {"three files of one folder", {{a, b, c}}, {a, b, c}},
        {"a file added twice is there twice", {{a}, {a}}, {a, a}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The previous case's OK wrote its rows here; without the reset they would be shown again
        // in this case.
        StoreSetting("PlayList", "");
        // The choices are queued before the dialog runs, and each click on Add below uses up one
        // of them, so clicks and choices must be equal in number.
        for (const auto& files : test.choices) pt::AnswerNextFileDialog(files);
        const PlaylistSeen seen = Run(
            [&](HWND dialog) {
                for (size_t i = 0; i < test.choices.size(); ++i) Add(dialog);
            },
            Ok);
        EXPECT_EQ(seen.rows, test.rows);
        std::string written;
        // Every row ends in a line feed, the last one too. A file added twice is written as two
        // equal lines.
        for (const std::string& row : test.rows) written += row + "\n";
        EXPECT_EQ(StoredList(), written);
    }
}

TEST_F(PlaylistDialogTest, TheOpenFileDialogOffersTheTenFiltersAndSeveralFiles) {
    GetSettingsLanguageTable().SetLanguage("de");
    LRESULT added = -1;
    Run(
        [&](HWND dialog) {
            pt::AnswerNextFileDialog({});  // cancelled
            // Sent by hand instead of through ClickControl so that the message's result can be
            // checked. It is 0 even though the file dialog was cancelled.
            added = SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kPlaylistAddButton, BN_CLICKED),
                                 LPARAM(GetDlgItem(dialog, kPlaylistAddButton)));
        },
        Ok);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(StoredList(), "");
    // The request is recorded although the dialog was cancelled, so its contents can be examined
    // after the run.
    const std::vector<platform::FileChooserRequest> requests = pt::FileDialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    const platform::FileChooserRequest& r = requests[0];
    // Stops the test here on a wrong count, since the lines below index up to filters[9].
    ASSERT_EQ(r.filters.size(), 10u);
    EXPECT_EQ(r.filters[0].description, GetSettingsLanguageTable().GetText("All supported files") +
                                            " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)");
    EXPECT_EQ(r.filters[0].patterns, "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid");
    EXPECT_EQ(r.filters[1], (platform::FileFilter{"Wiedergabelisten (*.m3u,*.pls)", "*.m3u;*.pls"}));
    EXPECT_EQ(r.filters[6], (platform::FileFilter{"Advanced Audio Coding (*.m4a)", "*.m4a"}));
    EXPECT_EQ(r.filters[9], (platform::FileFilter{"MIDI File (*.mid)", "*.mid"}));
    // Windows counts file filters from 1, so this preselects filters[0], all supported files.
    EXPECT_EQ(r.filterIndex, 1);
    EXPECT_EQ(r.flags, 0x00081A00u);
    EXPECT_EQ(r.maxFile, 65535u);
    EXPECT_EQ(r.maxFileTitle, 261u);
    EXPECT_EQ(r.defaultExtension, "*.*");
    EXPECT_TRUE(r.title.empty() && r.initialFolder.empty());
    EXPECT_NE(r.owner, nullptr);
}

// Removing a row moves those below it up by one. After row 1 goes, the old row 2 is the new row 1,
// and a plain forward walk would skip it; the adjacent rows 1 and 2 test for that.
TEST_F(PlaylistDialogTest, RemoveTakesEverySelectedRowAdjacentOnesToo) {
    std::vector<std::string> songs;
    std::string stored;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"}) {
        songs.push_back(Song(name));
        stored += songs.back() + "\n";
    }
    StoreSetting("PlayList", stored);
    // Nothing selected removes nothing; then rows 1, 2 and 4.
    const PlaylistSeen seen = Run(
        [](HWND dialog) {
            pt::ClickControl(dialog, kPlaylistRemoveButton);
            pt::SelectControlRows(dialog, kPlaylistList, {1, 2, 4});
            pt::ClickControl(dialog, kPlaylistRemoveButton);
        },
        Ok);
    // Of a to e, rows 1, 2 and 4 are b, c and e, so a and d remain in their order.
    EXPECT_EQ(seen.rows, (std::vector<std::string>{songs[0], songs[3]}));
    EXPECT_EQ(StoredList(), songs[0] + "\n" + songs[3] + "\n");
}

TEST_F(PlaylistDialogTest, CancelAndTheCloseBoxLeaveTheStoredList) {
    const std::string stored = Song("a.mp3") + "\n" + Song("b.mp3") + "\n";
    // The element type is spelled out because a braced list in a range loop needs one common type.
    for (const auto& finish : {std::function<void(HWND)>(Cancel), std::function<void(HWND)>(pt::CloseDialog)}) {
        StoreSetting("PlayList", stored);
        const PlaylistSeen seen = Run(
            [](HWND dialog) {
                pt::SelectControlRows(dialog, kPlaylistList, {0});
                pt::ClickControl(dialog, kPlaylistRemoveButton);
            },
            finish);
        // One of the two rows was removed in the dialog, which proves that there was a change for
        // Cancel or the close box to discard.
        EXPECT_EQ(seen.rows.size(), 1u);
        EXPECT_EQ(StoredList(), stored);
    }
}

// The stored file does not exist, so no row is shown, and OK writes only the rows: the old entry
// is replaced by an empty text, not kept.
TEST_F(PlaylistDialogTest, OkWithNoRowsWritesAnEmptyList) {
    StoreSetting("PlayList", "C:\\Music\\deleted.mp3\n");
    EXPECT_TRUE(Run(Nothing, Ok).rows.empty());
    EXPECT_EQ(StoredList(), "");
}

TEST_F(PlaylistDialogTest, AFileWhoseNameHoldsALineFeedIsNotAdded) {
    // Possible on Linux: stored, it would read back as two wrong entries.
    const std::string split = Song("two\nlines.mp3"), good = Song("good.mp3");
    // Both files come from one choice: the refused name must not stop the one after it from being
    // added.
    pt::AnswerNextFileDialog({split, good});
    const PlaylistSeen seen = Run(Add, Ok);
    EXPECT_EQ(seen.rows, std::vector<std::string>{good});
    EXPECT_EQ(StoredList(), good + "\n");
    EXPECT_NE(GetMainLog()->GetText().find("not added: its name holds a line feed"), std::string::npos);
}

// No answer is queued here; the script alone drives the dialog. It adds two files separated by
// "|", selects row 0 and removes it, so b is what OK writes. The blank in b's name shows that a
// path with blanks stays whole.
TEST_F(PlaylistDialogTest, AScriptLineAnswersItAsForASpawnedProgram) {
    const std::string a = Song("a.mp3"), b = Song("b b.mp3");
    {
        const DialogScript script("162 files " + a + "|" + b + "; click 1054; select 1053 0; click 1055; click 1\n");
        EXPECT_EQ(RunPlaylistDialog(), 0);
    }
    EXPECT_EQ(StoredList(), b + "\n");
}

// Stands in for the settings dialog as a bare owner window: it fills no lists, so it needs no
// settings object in lParam.
INT_PTR CALLBACK SettingsStandInProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

TEST_F(PlaylistDialogTest, ItRunsModallyOverTheActiveWindow) {
    HWND settings = CreateDialogParamA(nullptr, "DISPLAYLISTS", nullptr, SettingsStandInProc, 0);
    ASSERT_NE(settings, nullptr);
    // RunPlaylistDialog is given no owner, so the window to run over has to be the active one
    // before the call.
    SetActiveWindow(settings);
    const PlaylistSeen seen = Run(Nothing, Cancel);
    EXPECT_EQ(seen.parent, settings);
    EXPECT_FALSE(seen.parentEnabled);
    // The owner is disabled only while the dialog runs; afterwards it must be enabled again and
    // active, or the user could not go on in it.
    EXPECT_TRUE(IsWindowEnabled(settings));
    EXPECT_EQ(GetActiveWindow(), settings);
    // The fixture does not know this window, so the test destroys it itself.
    DestroyWindow(settings);
}

}  // namespace
}  // namespace pelagor::test
