// The settings dialog's "Edit Playlist..." runs the playlist dialog over it, answered through the
// dialog automation: what the playlist's OK writes stays when the settings dialog is cancelled.
#include "PlaylistDlg.h"
#include "SettingsTestSupport.h"
#include "platform/CommonControls.h"
#include "platform/Paths.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// The queued answers live outside the fixture, so they are reset on both sides of a test. An
// answer left unused would otherwise be given to a later test's dialog.
class EditPlaylistTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        pt::ResetDialogs();
        pt::ResetFileDialogs();
    }
    void TearDown() override {
        pt::ResetDialogs();
        pt::ResetFileDialogs();
        SettingsTest::TearDown();
    }
};

TEST_F(EditPlaylistTest, EditPlaylistOpensThePlaylistDialogOverTheSettingsDialog) {
    StoreSetting("UsePlaylist", "2: 1");
    ASSERT_TRUE(platform::MakeFolders(Home() + "/drive_c/Music"));
    FILE* song = fopen((Home() + "/drive_c/Music/song.mp3").c_str(), "w");
    ASSERT_NE(song, nullptr);
    fclose(song);
    HWND settings = nullptr, playlistParent = nullptr;
    bool settingsEnabled = true;
    // Answers are taken in the order queued: this one for the settings dialog, the next for the
    // playlist dialog that the click on control 4 opens. That click returns only when the playlist
    // dialog has ended, so Cancel comes after its OK.
    pt::AnswerNextDialog([&](HWND dialog) {
        settings = dialog;
        pt::ClickControl(dialog, 4);
        pt::ClickControl(dialog, IDCANCEL);
    });
    pt::AnswerNextDialog([&](HWND dialog) {
        playlistParent = GetParent(dialog);
        // Read while the playlist dialog is open, as its owner is disabled only for that time.
        settingsEnabled = IsWindowEnabled(settings) != FALSE;
        pt::AnswerNextFileDialog({"C:\\Music\\song.mp3"});
        pt::ClickControl(dialog, kPlaylistAddButton);
        pt::ClickControl(dialog, IDOK);
    });
    auto dialog = NewDialog();
    EXPECT_EQ(dialog->DoModal(nullptr), 0);
    EXPECT_EQ(playlistParent, settings);
    EXPECT_FALSE(settingsEnabled);
    EXPECT_EQ(StoredSetting("PlayList"), "C:\\Music\\song.mp3\n");
    MSG msg;
    // Empties the thread's message queue so that nothing is left for the next test. A WM_QUIT is
    // taken out but not dispatched.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message != WM_QUIT) DispatchMessageA(&msg);
}

}  // namespace
}  // namespace pelagor::test
