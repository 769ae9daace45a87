// The settings dialog as the user meets it, driven through the dialog automation: what it shows
// from the registry, what OK, Cancel and the close box keep, and what each control changes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "HttpsTestServer.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Reporting/ReportingConfig.h"
#include "Settings/SettingsLanguageTable.h"
#include "Utils/Log.h"
#include "SettingsTestSupport.h"
#include "platform/CommonControls.h"
#include "platform/DialogView.h"
#include "platform/HelperProcess.h"
#include "platform/testing/Registry.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// What the user sees of the dialog at one moment.
struct Seen {
    std::string caption;
    // This map and those below are keyed by control ID. Tests read them with at(), which throws
    // for an ID the dialog does not have instead of inventing a value.
    std::map<int, std::string> text;
    std::map<int, bool> enabled;
    std::map<int, UINT> check;
    std::map<int, LRESULT> position;
    std::map<int, LRESULT> rangeMax;
    LRESULT aspectRatio = CB_ERR;  // item data of list 1058's selection
    HICON icon = nullptr;
    BITMAP iconColour = {};  // the big icon's colour bitmap, when it has one
};

// Copies what the controls hold, so that a test can compare it after the dialog is gone. The icon
// is kept as a bare handle, so its bitmap's size is read here while the handle is still valid.
Seen Look(HWND dialog) {
    Seen seen;
    char caption[512] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    seen.caption = caption;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(c);
        seen.text[id] = pt::ControlText(dialog, id);
        seen.enabled[id] = IsWindowEnabled(c) != FALSE;
        seen.check[id] = pt::ControlCheck(dialog, id);
        // Sent to each child whatever its kind, which saves a list of the sliders; the answers
        // mean something for trackbars alone.
        seen.position[id] = SendMessageA(c, TBM_GETPOS, 0, 0);
        seen.rangeMax[id] = SendMessageA(c, TBM_GETRANGEMAX, 0, 0);
    }
    HWND ratios = GetDlgItem(dialog, 1058);
    const LRESULT at = SendMessageA(ratios, CB_GETCURSEL, 0, 0);
    // With nothing selected CB_GETCURSEL gives CB_ERR, which is passed on, as it is no index to
    // ask item data for.
    seen.aspectRatio = at == CB_ERR ? CB_ERR : SendMessageA(ratios, CB_GETITEMDATA, WPARAM(at), 0);
    seen.icon = reinterpret_cast<HICON>(SendMessageA(dialog, WM_GETICON, ICON_BIG, 0));
    ICONINFO info = {};
    // GetIconInfo hands out new colour and mask bitmaps that the caller has to delete. A
    // monochrome icon has no colour bitmap, so iconColour then stays zero.
    if (seen.icon && GetIconInfo(seen.icon, &info)) {
        if (info.hbmColor) GetObjectA(info.hbmColor, sizeof seen.iconColour, &seen.iconColour);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    return seen;
}

// Takes the WM_QUIT the dialog posts as it goes; what else is queued is dispatched.
void DrainQueue() {
    MSG msg;
    // A WM_QUIT left in the queue would end the next message loop on this thread at once.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message != WM_QUIT) DispatchMessageA(&msg);
}

// Binary mode, so that two readings compare byte for byte. A file that cannot be opened reads as
// empty.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the dialog in this process with a callback in the user's place. m_dialog outlives DoModal,
// so a test can compare the dialog's own copy of the settings with what reached the registry.
class SettingsDialogTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        pt::ResetDialogs();
        pt::RecordShellExecute(true);
    }
    void TearDown() override {
        pt::RecordShellExecute(false);
        pt::ResetDialogs();
        // The language table is shared by the whole process, so a test with a German or French
        // dialog could otherwise leave its texts to the next one.
        GetSettingsLanguageTable().SetLanguage("en");
        DrainQueue();
        SettingsTest::TearDown();
    }
    // Opens the dialog, lets `act` play the user while it is open, and returns what was seen just
    // before `act` (and, in `after`, just after it). The dialog's result is always 0.
    Seen Open(const std::function<void(HWND)>& act = nullptr, Seen* after = nullptr) {
        Seen before;
        // Has to be handed over before DoModal, which returns once the dialog has closed. That is
        // also why capturing locals by reference is fine here.
        pt::AnswerNextDialog([&](HWND dialog) {
            before = Look(dialog);
            if (act) act(dialog);
            // If `act` has already destroyed the window, `after` stays as the caller passed it.
            if (after && IsWindow(dialog)) *after = Look(dialog);
        });
        // Replaces the dialog of the last Open, so Setting refers to the latest one. Being set
        // before DoModal, it can be used inside `act` too.
        m_dialog = NewDialog();
        EXPECT_EQ(m_dialog->DoModal(nullptr), 0);
        DrainQueue();
        return before;
    }
    // Reads the dialog's own copy, not the registry. It needs an Open first, as m_dialog starts
    // out null.
    int Setting(const char* name) { return m_dialog->m_Settings.Get(name).AsInt(); }

    std::unique_ptr<CSettingsDlg> m_dialog;
};

TEST_F(SettingsDialogTest, AFreshSystemShowsTheDefaults) {
    const Seen seen = Open();
    EXPECT_EQ(seen.caption, "Pelagor 3D Screensaver 1.1 Configuration");
    EXPECT_EQ(seen.text.at(1027), "More 3D screensavers are waiting for you on our web site.");
    EXPECT_EQ(seen.text.at(1045), "Music volume: 60%");
    EXPECT_EQ(seen.position.at(1044), 60);
    EXPECT_EQ(seen.text.at(1046), "Sounds volume: 80%");
    EXPECT_EQ(seen.position.at(1047), 80);
    EXPECT_EQ(seen.text.at(1042), "Gamma control: 1.00");
    EXPECT_EQ(seen.position.at(1043), 50);
    // The item data of the "Autodetect" entry, not its place in the list.
    EXPECT_EQ(seen.aspectRatio, 4);
    EXPECT_EQ(seen.text.at(1058), "Autodetect");
    // Boxes 1023, 1022 and 1032 show the opposite of their "Disable..." settings: a stored 1 is an
    // empty box.
    EXPECT_EQ(seen.check.at(1023), UINT(BST_UNCHECKED));  // "DisableOnMouseActivate" 1
    EXPECT_EQ(seen.check.at(1022), UINT(BST_CHECKED));
    EXPECT_EQ(seen.check.at(1032), UINT(BST_CHECKED));
    // The autodetected quality, with its name.
    const int quality = Setting("GraphicsQuality");
    // The detected level is not fixed by this test, so the expected position and label are made
    // from the setting the dialog holds.
    EXPECT_EQ(seen.position.at(1070), quality);
    EXPECT_EQ(seen.rangeMax.at(1070), 4);
    EXPECT_EQ(seen.text.at(1071), FormatSettingLabel("GraphicsQuality", quality));
    // Cameras: dynamic for the screen saver (its rocking greyed), static for the wallpaper.
    EXPECT_EQ(seen.check.at(1077), UINT(BST_CHECKED));
    EXPECT_EQ(seen.check.at(1076), UINT(BST_UNCHECKED));
    // Slider 1075 and label 1074 are the screen saver's rocking, 1079 and 1078 the wallpaper's.
    // Each pair is available with the static camera and greyed with the dynamic one.
    EXPECT_FALSE(seen.enabled.at(1075));
    EXPECT_FALSE(seen.enabled.at(1074));
    EXPECT_EQ(seen.check.at(1080), UINT(BST_CHECKED));
    EXPECT_TRUE(seen.enabled.at(1079));
    EXPECT_EQ(seen.text.at(1078), "Camera rocking: 100%");
    // No playlist yet, and no install folder: nothing is set to start at log-on.
    EXPECT_FALSE(seen.enabled.at(4));
    EXPECT_EQ(seen.check.at(1072), UINT(BST_UNCHECKED));
    // The desktop's mode, the only monitor; the program's icon with its pixels.
    EXPECT_EQ(seen.text.at(1001), "1920 x 1080");
    ASSERT_NE(seen.icon, nullptr);
    EXPECT_EQ(seen.iconColour.bmWidth, 32);
    EXPECT_EQ(seen.iconColour.bmBitsPixel, 32);
    // Destroyed with the dialog.
    EXPECT_FALSE(DestroyIcon(seen.icon));
}

TEST_F(SettingsDialogTest, StoredValuesAreShown) {
    // Stored before Open, because the dialog takes its values from the registry as it opens.
    StoreSetting("MusicVolumePercentage", "2: 75");
    StoreSetting("SoundsVolumePercentage", "2: 5");
    StoreSetting("DisableOnMouseActivate", "2: 0");
    StoreSetting("ShowFPS", "2: 1");
    // The two cameras are stored the other way round from their defaults, so the greyed pair of
    // rocking controls must change sides too.
    StoreSetting("UseStaticCamera", "2: 1");
    StoreSetting("CameraRockingPercentage", "2: 30");
    StoreSetting("UseStaticCameraWallpaper", "2: 0");
    StoreSetting("DisableSound", "2: 1");
    StoreSetting("UsePlaylist", "2: 1");
    StoreSetting("MonitorAspectRatio", "2: 1");
    const Seen seen = Open();
    EXPECT_EQ(seen.text.at(1045), "Music volume: 75%");
    EXPECT_EQ(seen.check.at(1023), UINT(BST_CHECKED));
    EXPECT_EQ(seen.check.at(1076), UINT(BST_CHECKED));
    EXPECT_EQ(seen.text.at(1074), "Camera rocking: 30%");
    EXPECT_TRUE(seen.enabled.at(1075));
    EXPECT_EQ(seen.check.at(1081), UINT(BST_CHECKED));
    EXPECT_FALSE(seen.enabled.at(1079));
    EXPECT_FALSE(seen.enabled.at(1078));
    // Sounds off: the volume stays shown, greyed.
    EXPECT_EQ(seen.check.at(1022), UINT(BST_UNCHECKED));
    EXPECT_EQ(seen.text.at(1046), "Sounds volume: 5%");
    EXPECT_FALSE(seen.enabled.at(1047));
    EXPECT_FALSE(seen.enabled.at(1046));
    // Button 4 needs "UsePlaylist" on and music not switched off; both hold here.
    EXPECT_TRUE(seen.enabled.at(4));
    EXPECT_EQ(seen.aspectRatio, 1);
}

// A hand-edited rocking beyond the slider's range takes the nearer end, shown and stored.
TEST_F(SettingsDialogTest, RockingBeyondItsRangeTakesTheNearerEnd) {
    // The two ends of a 32-bit int, then the first value past the slider's range. For 101 the
    // slider stands at 100, the label says 100% and OK stores "2: 100".
    const struct {
        const char* stored;
        int position;
        const char* label;
    } cases[] = {
        {"2: 2147483647", 100, "Camera rocking: 100%"},
        {"2: -2147483648", 0, "Camera rocking: 0%"},
        {"2: 101", 100, "Camera rocking: 100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        StoreSetting("CameraRockingPercentage", c.stored);
        // The wallpaper's value gets the same text, so both sliders are checked in one opening.
        StoreSetting("CameraRockingPercentageWallpaper", c.stored);
        const Seen seen = Open([](HWND dialog) { pt::ClickControl(dialog, IDOK); });
        EXPECT_EQ(seen.position.at(1075), c.position);
        EXPECT_EQ(seen.text.at(1074), c.label);
        EXPECT_EQ(seen.position.at(1079), c.position);
        EXPECT_EQ(seen.text.at(1078), c.label);
        const std::string stored = "2: " + std::to_string(c.position);
        EXPECT_EQ(StoredSetting("CameraRockingPercentage"), stored);
        EXPECT_EQ(StoredSetting("CameraRockingPercentageWallpaper"), stored);
    }
}

TEST_F(SettingsDialogTest, GammaLabelAndTheAdaptersGammaSupport) {
    D3DCAPS9 caps = pt::GetCaps();
    for (const bool gamma : {true, false}) {
        // This bit of Caps2 decides whether the gamma label and slider are enabled. The label
        // shows its value in both cases.
        caps.Caps2 = gamma ? caps.Caps2 | 0x00020000 : caps.Caps2 & ~DWORD(0x00020000);
        pt::SetCaps(caps);
        // The slider's 0 to 100 stands for 0.50 to 1.50, that is 0.5 + position / 100: 0 gives
        // 0.50, 50 gives 1.00 and 100 gives 1.50.
        for (const auto& [stored, label] :
             {std::pair{"2: 0", "Gamma control: 0.50"}, std::pair{"2: 50", "Gamma control: 1.00"},
              std::pair{"2: 100", "Gamma control: 1.50"}}) {
            SCOPED_TRACE(std::string(stored) + (gamma ? " with gamma" : " without gamma"));
            StoreSetting("GammaControl", stored);
            const Seen seen = Open();
            EXPECT_EQ(seen.text.at(1042), label);
            EXPECT_EQ(seen.enabled.at(1042), gamma);
            EXPECT_EQ(seen.enabled.at(1043), gamma);
        }
    }
}

TEST_F(SettingsDialogTest, TheWidescreenBoxFollowsTheDesktopsShape) {
    struct Case {
        const char* displays;
        bool enabled;
    };
    // With the ratio on "Autodetect" the desktop's shape decides: 1280 / 1024 = 1.25 leaves the
    // box available, while 1920 / 1080 = 1.78 and 1680 / 1050 = 1.6 grey it.
    for (const Case& c : {Case{"1280x1024", true}, Case{"1920x1080", false}, Case{"1680x1050", false}}) {
        for (const char* stored : {"2: 0", "2: 1"}) {
            SCOPED_TRACE(std::string(c.displays) + " " + stored);
            ASSERT_TRUE(pt::SetDisplays(c.displays));
            StoreSetting("WidescreenMode", stored);
            const Seen seen = Open();
            EXPECT_EQ(seen.aspectRatio, 4);
            EXPECT_EQ(seen.enabled.at(1059), c.enabled);
            // stored[3] is the digit after "2: ". The check mark follows the stored value even
            // where the box is greyed.
            EXPECT_EQ(seen.check.at(1059), stored[3] == '1' ? UINT(BST_CHECKED) : UINT(BST_UNCHECKED));
        }
    }
}

TEST_F(SettingsDialogTest, MusicOffGreysThePlaylistControls) {
    StoreSetting("DisableMusic", "2: 1");
    StoreSetting("UsePlaylist", "2: 1");
    Seen after;
    const Seen seen = Open(
        [](HWND dialog) {
            pt::ClickControl(dialog, 1032);  // music on again: the playlist button follows "Play my music"
        },
        &after);
    EXPECT_EQ(seen.check.at(1032), UINT(BST_UNCHECKED));
    // Greyed but still ticked: switching music off does not change "UsePlaylist", so the box comes
    // back as it was when music is on again.
    EXPECT_EQ(seen.check.at(1069), UINT(BST_CHECKED));
    for (int id : {1069, 4, 1044, 1045}) EXPECT_FALSE(seen.enabled.at(id)) << id;
    for (int id : {1069, 4, 1044, 1045}) EXPECT_TRUE(after.enabled.at(id)) << id;
    EXPECT_EQ(Setting("DisableMusic"), 0);
}

TEST_F(SettingsDialogTest, OkWritesTheSettingsAndKeepsThoseWithoutControls) {
    // Without a stored "ShowClock" (it has no default) and with one.
    for (const char* showClock : {static_cast<const char*>(nullptr), "2: 1"}) {
        SCOPED_TRACE(showClock ? showClock : "no ShowClock");
        StoreSetting("ShowFPS", "2: 1");
        // The round without "ShowClock" has to come first, since a stored value stays for the rest
        // of the test.
        if (showClock) StoreSetting("ShowClock", showClock);
        Open([](HWND dialog) {
            pt::SlideControl(dialog, 1047, 37);
            pt::ClickControl(dialog, IDOK);
        });
        EXPECT_EQ(StoredSetting("ShowFPS"), "2: 1");
        // A setting with neither a default nor a stored value must still be absent after OK, not
        // appear with a made-up one.
        EXPECT_EQ(StoredSetting("ShowClock"), showClock ? std::optional<std::string>(showClock) : std::nullopt);
        EXPECT_EQ(StoredSetting("SoundsVolumePercentage"), "2: 37");
        // Neither stored nor touched in this test: OK writes the default that the dialog showed.
        EXPECT_EQ(StoredSetting("MusicVolumePercentage"), "2: 60");
    }
}

// OK keeps the mode the list shows, also where the stored one is not among the monitor's modes.
TEST_F(SettingsDialogTest, OkKeepsTheVideoModeTheListShows) {
    ASSERT_TRUE(pt::SetDisplays("1024x600"));
    // In the first case 1024 x 768 is not on offer with a 1024 x 600 desktop, so the list shows
    // 1024 x 600 and OK stores the height 600. In the second the stored 800 x 600 is shown and
    // kept.
    const struct {
        const char* storedWidth;
        const char* storedHeight;
        const char* shown;
        const char* width;
        const char* height;
    } cases[] = {
        {"2: 1024", "2: 768", "1024 x 600", "2: 1024", "2: 600"},
        {"2: 800", "2: 600", "800 x 600", "2: 800", "2: 600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // With the desktop's settings switched off, the stored width and height count.
        StoreSetting("UseDesktopRes", "2: 0");
        StoreSetting("ModeWidth", c.storedWidth);
        StoreSetting("ModeHeight", c.storedHeight);
        StoreSetting("ModeFormat", "2: 22");
        const Seen seen = Open([](HWND dialog) { pt::ClickControl(dialog, IDOK); });
        EXPECT_EQ(seen.text.at(1001), c.shown);
        EXPECT_EQ(StoredSetting("ModeWidth"), c.width);
        EXPECT_EQ(StoredSetting("ModeHeight"), c.height);
        EXPECT_EQ(StoredSetting("ModeFormat"), "2: 22");
    }
    // A monitor whose desktop is not its largest mode: the renderer draws in the desktop's mode
    // for a stored one it does not offer, and so the list shows and OK keeps that one.
    pt::SetDisplays({DisplayWithModes({{1600, 900, 60, 32}, {1366, 768, 60, 32}, {1024, 768, 60, 32}}, 1366, 768)});
    // "UseDesktopRes" is still 0 from the loop above. 800 x 600 is not among the three modes, so
    // the desktop's 1366 x 768 is taken and not the larger 1600 x 900.
    StoreSetting("ModeWidth", "2: 800");
    StoreSetting("ModeHeight", "2: 600");
    const Seen seen = Open([](HWND dialog) { pt::ClickControl(dialog, IDOK); });
    EXPECT_EQ(seen.text.at(1001), "1366 x 768");
    EXPECT_EQ(StoredSetting("ModeWidth"), "2: 1366");
    EXPECT_EQ(StoredSetting("ModeHeight"), "2: 768");
}

TEST_F(SettingsDialogTest, CancelAndTheCloseBoxLeaveTheRegistryAsItWas) {
    StoreSetting("MusicVolumePercentage", "2: 75");
    // 0 stands for the close box, which has no control ID to click.
    for (const int how : {IDCANCEL, 0}) {
        SCOPED_TRACE(how ? "Cancel" : "close box");
        // Comparing the whole registry file also catches a write to a value this test does not
        // name.
        const std::string before = FileBytes(pt::RegistryFile(HKEY_LOCAL_MACHINE));
        Seen after;
        Open(
            [how](HWND dialog) {
                pt::SlideControl(dialog, 1044, 20);
                pt::ClickControl(dialog, 1023);
                pt::ChooseControlItem(dialog, 1058, 2);
                if (how) pt::ClickControl(dialog, how);
                else pt::CloseDialog(dialog);
            },
            &after);
        EXPECT_EQ(FileBytes(pt::RegistryFile(HKEY_LOCAL_MACHINE)), before);
        EXPECT_EQ(StoredSetting("MusicVolumePercentage"), "2: 75");
        // The dialog's own copy had the changes.
        EXPECT_EQ(Setting("MusicVolumePercentage"), 20);
        // Ticking box 1023 turns the default 1 into 0, as the box shows the opposite of the
        // setting.
        EXPECT_EQ(Setting("DisableOnMouseActivate"), 0);
        EXPECT_EQ(Setting("MonitorAspectRatio"), 2);
    }
}

TEST_F(SettingsDialogTest, GermanCaptionAndTexts) {
    StoreSetting("Language", "3: de");
    StoreSetting("GraphicsQuality", "2: 3");
    const Seen seen = Open();
    EXPECT_EQ(seen.caption, "Pelagor 3D Screensaver 1.1 \x96 Einstellungen");  // an en dash in code page 1252
    EXPECT_EQ(seen.text.at(1012), "Desktop-Einstellungen verwenden");
    EXPECT_EQ(seen.text.at(IDCANCEL), "Abbrechen");
    EXPECT_EQ(seen.text.at(1027), "Weitere 3D-Bildschirmschoner finden Sie auf unserer Website.");
    // The expected bytes are code page 1252, where \xe4 is an a-umlaut. A hex escape swallows the
    // hex digits that follow it, which is no trouble here because the next letter, t, is not one.
    EXPECT_EQ(seen.text.at(1071), "Grafikqualit\xe4t: Hoch");
    EXPECT_EQ(seen.text.at(1046), "Lautst\xe4rke der Kl\xe4nge: 80%");
    // The words are translated, while the number keeps its decimal point.
    EXPECT_EQ(seen.text.at(1042), "Gamma: 1.00");
    EXPECT_EQ(seen.text.at(1058), "Automatisch");
    EXPECT_EQ(seen.text.at(6), "Besuchen...");
}

TEST_F(SettingsDialogTest, AStoredQualityPastEitherEndShowsTheNearestLevel) {
    for (const auto& [stored, name] : {std::pair{"2: -3", "Minimal"}, std::pair{"2: 9", "Maximal"},
                                       std::pair{"2: 2147483647", "Maximal"}}) {
        SCOPED_TRACE(stored);
        StoreSetting("GraphicsQuality", stored);
        const Seen seen = Open();
        // The levels run from 0 to 4, so -3 is shown as level 0, "Minimal", and both 9 and the
        // largest int as level 4, "Maximal".
        EXPECT_EQ(seen.text.at(1071), std::string("Graphics quality: ") + name);
    }
}

// A plain TEST, as it needs neither a dialog nor the registry, just the shared language table.
TEST(SettingsDialogLabels, ALongTranslationIsCutAtTheLabelsBuffer) {
    CLanguageTable& table = GetSettingsLanguageTable();
    const std::string longText(5000, 'x');
    // The Var's tag is the English format string itself, which is the key FormatSettingLabel looks
    // its translation up by.
    ASSERT_TRUE(table.LoadText("<Root><Languages><Language Tag=\"zz\" Codepage=\"1252\" Name=\"Test\"/></Languages>"
                               "<TextBlock Tag=\"Long Labels\"><Var Tag=\"Music volume: %.01i%%\">"
                               "<String Lang=\"zz\" Text=\"" + longText + " %.01i%%\"/></Var></TextBlock></Root>",
                               "test"));
    ASSERT_TRUE(table.SetLanguage("zz"));
    ASSERT_TRUE(table.SetTextBlock("Long Labels"));
    const std::string label = FormatSettingLabel("MusicVolumePercentage", 60);
    // Put back before the comparison, since no fixture does it here and later tests in the process
    // use the same table.
    table.SetLanguage("en");
    // 2047 characters and the closing zero fill a buffer of 2048. The translation starts with 5000
    // times 'x', so its number falls off the end.
    EXPECT_EQ(label, std::string(2047, 'x'));
}

// The controls' handlers: each changes the dialog's copy at once.
TEST_F(SettingsDialogTest, SlidersUpdateTheirSettingAndLabelWhileDragged) {
    struct Case {
        int slider, label;
        const char* setting;
        int position;
        const char* text;
    };
    const Case cases[] = {
        {1047, 1046, "SoundsVolumePercentage", 37, "Sounds volume: 37%"},
        {1044, 1045, "MusicVolumePercentage", 12, "Music volume: 12%"},
        {1043, 1042, "GammaControl", 100, "Gamma control: 1.50"},
        {1070, 1071, "GraphicsQuality", 1, "Graphics quality: Low"},
        {1079, 1078, "CameraRockingPercentageWallpaper", 0, "Camera rocking: 0%"},
    };
    D3DCAPS9 caps = pt::GetCaps();
    // Makes the gamma slider available, as it is greyed without this bit.
    caps.Caps2 |= 0x00020000;
    pt::SetCaps(caps);
    std::map<int, std::string> dragged;
    Seen after;
    Open(
        [&](HWND dialog) {
            for (const Case& c : cases) {
                // The last argument tells dragging (false) from letting go (true). The label is
                // read in between, so it must already follow the drag and not wait for the
                // release.
                platform::SlideTrackbar(GetDlgItem(dialog, c.slider), c.position, false);
                dragged[c.label] = pt::ControlText(dialog, c.label);
                platform::SlideTrackbar(GetDlgItem(dialog, c.slider), c.position, true);
            }
            pt::ClickControl(dialog, IDCANCEL);
        },
        &after);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(dragged[c.label], c.text);
        EXPECT_EQ(Setting(c.setting), c.position);
        // The dialog was left with Cancel, so the new positions reached its own copy but not the
        // registry.
        EXPECT_EQ(StoredSetting(c.setting), std::nullopt);
    }
}

TEST_F(SettingsDialogTest, MonitorChoiceStoresTheMonitorAndRefillsTheModes) {
    pt::SetAdapterGroup(true);
    pt::SetDisplays(SideBySide({DisplayWithModes({{1920, 1080, 60, 32}}), DisplayWithModes({{1280, 1024, 60, 32}}),
                                DisplayWithModes({{1600, 900, 60, 32}, {1024, 768, 60, 32}}, 1600, 900)}));
    std::map<int, bool> blackScreensEnabled;
    std::string modes;
    Open([&](HWND dialog) {
        HWND list = GetDlgItem(dialog, 1002);
        const LRESULT count = SendMessageA(list, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // The entry is found by its item data and not by its place. This 1002 is that data,
            // while the 1002 in the calls around it is the list's control ID.
            if (SendMessageA(list, CB_GETITEMDATA, WPARAM(i), 0) != 1002) continue;
            pt::ChooseControlItem(dialog, 1002, int(i));
        }
        blackScreensEnabled[1002] = pt::ControlEnabled(dialog, 1013);
        const LRESULT modeCount = SendDlgItemMessageA(dialog, 1001, CB_GETCOUNT, 0, 0);
        // The third display has two modes and 1600 x 900 is its desktop, hence "1600 x 900/2" if
        // the list was refilled for it.
        modes = pt::ControlText(dialog, 1001) + "/" + std::to_string(modeCount);
        EXPECT_EQ(Setting("EnableMultiMonitorMode"), 1);
        EXPECT_EQ(Setting("CurMonitor"), 2);
        // Back to the first entry: the multi-monitor setting goes off again, and box 1013, the
        // black screens, becomes available.
        pt::ChooseControlItem(dialog, 1002, 0);
        blackScreensEnabled[0] = pt::ControlEnabled(dialog, 1013);
    });
    EXPECT_EQ(modes, "1600 x 900/2");
    EXPECT_FALSE(blackScreensEnabled[1002]);
    EXPECT_TRUE(blackScreensEnabled[0]);
    EXPECT_EQ(Setting("EnableMultiMonitorMode"), 0);
    EXPECT_EQ(Setting("CurMonitor"), 0);
}

TEST_F(SettingsDialogTest, ModeAndDesktopChoicesWriteTheMonitorsNames) {
    pt::SetDisplays(SideBySide({DisplayWithModes({{1920, 1080, 60, 32}, {1280, 720, 60, 32}}),
                                DisplayWithModes({{1600, 900, 60, 32}, {1024, 768, 60, 32}}, 1600, 900)}));
    std::vector<LRESULT> selections;
    std::vector<bool> listEnabled;
    Open([&](HWND dialog) {
        // A click toggles, so the box is looked at first. It has to be off, because the mode list
        // is greyed while the desktop's settings are used.
        if (pt::ControlCheck(dialog, 1012) == BST_CHECKED) pt::ClickControl(dialog, 1012);
        pt::ChooseControlItem(dialog, 1001, 1);  // monitor 0: 1280 x 720
        // From here on the choices go to the second monitor's names, which end in 1, such as
        // "ModeWidth1"; the first monitor's have no number.
        pt::ChooseControlItem(dialog, 1002, 1);  // the second monitor
        if (pt::ControlCheck(dialog, 1012) == BST_CHECKED) pt::ClickControl(dialog, 1012);
        pt::ChooseControlItem(dialog, 1001, 1);  // monitor 1: 1024 x 768
        pt::ClickControl(dialog, 1012);          // desktop settings on: the desktop's mode
        // Item 0 is the desktop's 1600 x 900 and item 1 the chosen 1024 x 768. The expected {0, 1}
        // shows that the choice outlives the desktop setting being switched on and off.
        selections.push_back(SendDlgItemMessageA(dialog, 1001, CB_GETCURSEL, 0, 0));
        listEnabled.push_back(pt::ControlEnabled(dialog, 1001));
        pt::ClickControl(dialog, 1012);  // and off: the mode chosen before
        selections.push_back(SendDlgItemMessageA(dialog, 1001, CB_GETCURSEL, 0, 0));
        listEnabled.push_back(pt::ControlEnabled(dialog, 1001));
    });
    EXPECT_EQ(Setting("ModeWidth"), 1280);
    EXPECT_EQ(Setting("ModeHeight"), 720);
    EXPECT_EQ(Setting("ModeFormat"), int(D3DFMT_X8R8G8B8));
    EXPECT_EQ(Setting("ModeWidth1"), 1024);
    EXPECT_EQ(Setting("ModeHeight1"), 768);
    EXPECT_EQ(Setting("ModeFormat1"), int(D3DFMT_X8R8G8B8));
    EXPECT_EQ(Setting("UseDesktopRes1"), 0);
    EXPECT_EQ(selections, (std::vector<LRESULT>{0, 1}));
    EXPECT_EQ(listEnabled, (std::vector<bool>{false, true}));
}

TEST_F(SettingsDialogTest, AWideRatioGreysTheWidescreenBoxWhileTheListIsOpen) {
    ASSERT_TRUE(pt::SetDisplays("1280x1024"));
    StoreSetting("WidescreenMode", "2: 1");
    std::vector<bool> enabled;
    Open([&](HWND dialog) {
        HWND list = GetDlgItem(dialog, 1058);
        SendMessageA(list, CB_SHOWDROPDOWN, TRUE, 0);
        SendMessageA(list, CB_SETCURSEL, 2, 0);  // "16:9", the user still browsing
        // CB_SETCURSEL sends no notification by itself, so CBN_SELCHANGE is sent by hand, as the
        // open list would do while the user moves through it.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(1058, CBN_SELCHANGE), LPARAM(list));
        enabled.push_back(pt::ControlEnabled(dialog, 1059));
        EXPECT_EQ(Setting("MonitorAspectRatio"), 4);  // nothing written yet
        pt::ChooseControlItem(dialog, 1058, 1);  // "4:3", chosen
        enabled.push_back(pt::ControlEnabled(dialog, 1059));
        // Greying left the tick alone: the box still shows the stored "WidescreenMode" 1.
        EXPECT_EQ(pt::ControlCheck(dialog, 1059), UINT(BST_CHECKED));
    });
    EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(Setting("MonitorAspectRatio"), 1);
}

TEST_F(SettingsDialogTest, CheckBoxesAndRadiosWriteTheirSettings) {
    // Two monitors and a 4:3 ratio, so that every box is available.
    ASSERT_TRUE(pt::SetDisplays("1920x1080;1920x1080"));
    StoreSetting("MonitorAspectRatio", "2: 1");
    StoreSetting("UsePlaylist", "2: 1");
    std::vector<bool> playlistButton;
    Open([&](HWND dialog) {
        // One click each turns the boxes over from what they showed. 1076 picks the static camera
        // for the screen saver, 1081 the dynamic one for the wallpaper.
        for (int id : {1013, 1023, 1059, 1022, 1076, 1081}) pt::ClickControl(dialog, id);
        // The clicks above also change what is available: rocking follows its camera, and the
        // sounds slider is greyed with the sounds off.
        EXPECT_TRUE(pt::ControlEnabled(dialog, 1075));
        EXPECT_FALSE(pt::ControlEnabled(dialog, 1079));
        EXPECT_FALSE(pt::ControlEnabled(dialog, 1047));
        pt::ClickControl(dialog, 1069);  // "Play my music" off
        playlistButton.push_back(pt::ControlEnabled(dialog, 4));
        pt::ClickControl(dialog, 1032);  // music off
        playlistButton.push_back(pt::ControlEnabled(dialog, 4));
        pt::ClickControl(dialog, 1032);  // music on, still without "Play my music"
        // Button 4 needs both music and "Play my music", so switching music back on is not enough
        // to enable it.
        playlistButton.push_back(pt::ControlEnabled(dialog, 4));
    });
    EXPECT_EQ(Setting("ShowBlackScreens"), 0);
    EXPECT_EQ(Setting("DisableOnMouseActivate"), 0);
    EXPECT_EQ(Setting("WidescreenMode"), 1);
    EXPECT_EQ(Setting("DisableSound"), 1);
    EXPECT_EQ(Setting("UseStaticCamera"), 1);
    EXPECT_EQ(Setting("UseStaticCameraWallpaper"), 0);
    EXPECT_EQ(Setting("UsePlaylist"), 0);
    // Two clicks on box 1032 cancel each other out.
    EXPECT_EQ(Setting("DisableMusic"), 0);
    EXPECT_EQ(playlistButton, (std::vector<bool>{false, false, false}));
}

TEST_F(SettingsDialogTest, TheAutorunCommandComesFromTheInstallFolder) {
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pelagor 3D Screensaver_is1";
    // With no install folder known there is no command, and the empty string says so.
    EXPECT_EQ(GetAutorunCommand(), "");
    Store(uninstall.c_str(), "InstallLocation", "C:\\Program Files\\Pelagor");
    EXPECT_EQ(GetAutorunCommand(), "\"C:\\Program Files\\Pelagor\\Pelagor 3D Screensaver.exe\" /w");
    // "AppPath" goes before the uninstall entry. A backslash is put in even after a closing one,
    // which gives the doubled separator below.
    StoreSetting("AppPath", "D:\\Saver\\");
    EXPECT_EQ(GetAutorunCommand(), "\"D:\\Saver\\\\Pelagor 3D Screensaver.exe\" /w");
    // A quote in the folder cannot end the program part and add arguments (mended).
    StoreSetting("AppPath", "C:\\x\" /evil \"y");
    // The quotes are taken out of the folder, so C:\x" /evil "y becomes C:\x /evil y and stays
    // inside the one quoted program path.
    EXPECT_EQ(GetAutorunCommand(), "\"C:\\x /evil y\\Pelagor 3D Screensaver.exe\" /w");
}

TEST_F(SettingsDialogTest, RunAtStartupWritesTheRunValueAtOnce) {
    StoreSetting("AppPath", "C:\\Saver");
    const std::string command = "\"C:\\Saver\\Pelagor 3D Screensaver.exe\" /w";
    std::vector<std::string> written;
    const Seen seen = Open([&](HWND dialog) {
        // The click itself writes the Run value, so it is read while the dialog is open, and
        // leaving with Cancel does not matter.
        pt::ClickControl(dialog, 1072);
        written.push_back(ReadAutorunValue());
        pt::ClickControl(dialog, 1072);
        written.push_back(ReadAutorunValue());
        pt::ClickControl(dialog, IDCANCEL);
    });
    EXPECT_EQ(seen.check.at(1072), UINT(BST_UNCHECKED));
    EXPECT_EQ(written, (std::vector<std::string>{command, ""}));
    // Unchecked leaves the value, empty; checked, the next opening shows it.
    std::string text = "untouched";
    // The S_OK tells an empty value from a missing one.
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, "QuorvaneAnimatedWallpaper", text, true), S_OK);
    Open([](HWND dialog) { pt::ClickControl(dialog, 1072); });
    // Reads what the click in the opening before has written.
    EXPECT_EQ(Open().check.at(1072), UINT(BST_CHECKED));
}

// The box shows the entry as it is: the renderer's own (written by "/w /a") counts as on once the
// install folder is recorded; with none recorded the box never shows on, and a click writes nothing
// (an empty value would take the renderer's entry away).
TEST_F(SettingsDialogTest, RunAtStartupShowsTheRealEntryAndNeverWritesAnEmptyCommand) {
    const std::string renderer = "\"C:\\Saver\\Pelagor 3D Screensaver.exe\" /w";
    const struct {
        const char* name;
        const char* installFolder;  // null: none recorded
        const char* value;          // null: no Run value
        UINT shown;
        // nullopt means there is no value, "" an empty one. The cases without a folder depend on
        // that difference.
        std::vector<std::optional<std::string>> afterClicks;
    } cases[] = {
        {"new data folder", nullptr, nullptr, BST_UNCHECKED, {std::nullopt, std::nullopt}},
        {"entry of the renderer, no folder", nullptr, renderer.c_str(), BST_UNCHECKED, {renderer, renderer}},
        {"entry of the renderer", "C:\\Saver", renderer.c_str(), BST_CHECKED, {"", renderer}},
        {"switched off before", "C:\\Saver", "", BST_UNCHECKED, {renderer, ""}},
    };
    // Any failure to read counts as no value, so an empty text here means a value that exists and
    // is empty.
    auto runValue = []() -> std::optional<std::string> {
        std::string text;
        if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, "QuorvaneAnimatedWallpaper", text, true)))
            return std::nullopt;
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HKEY run = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &run, nullptr),
                  ERROR_SUCCESS);
        // The cases share one registry, so the Run value and the install folder of the case before
        // are taken away first.
        RegDeleteValueA(run, "QuorvaneAnimatedWallpaper");
        RegCloseKey(run);
        if (c.value) {
            ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, kRunKey, "QuorvaneAnimatedWallpaper", c.value, true), S_OK);
        }
        HKEY settings = nullptr;
        // If the key cannot be opened, there is no "AppPath" to take away.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_ALL_ACCESS, &settings) == ERROR_SUCCESS) {
            RegDeleteValueA(settings, "AppPath");
            RegCloseKey(settings);
        }
        if (c.installFolder) StoreSetting("AppPath", c.installFolder);
        // The function and the dialog's box, checked further down, must agree on the same state.
        EXPECT_EQ(IsRunAtStartupOn(), c.shown == BST_CHECKED);
        std::vector<std::optional<std::string>> values;
        std::vector<UINT> checks;
        const Seen seen = Open([&](HWND dialog) {
            for (size_t i = 0; i < c.afterClicks.size(); ++i) {
                pt::ClickControl(dialog, 1072);
                values.push_back(runValue());
                checks.push_back(pt::ControlCheck(dialog, 1072));
            }
            pt::ClickControl(dialog, IDCANCEL);
        });
        EXPECT_EQ(seen.check.at(1072), c.shown);
        // With a folder the clicks alternate: an entry that is on goes to "" and back to the
        // command. Without one, both clicks leave the value as it was.
        EXPECT_EQ(values, c.afterClicks);
        // The box follows the value it wrote; with nothing to write it stays off.
        for (size_t i = 0; i < checks.size(); ++i)
            EXPECT_EQ(checks[i], UINT(c.installFolder && values[i] == renderer ? BST_CHECKED : BST_UNCHECKED)) << i;
    }
}

// The box shows what starts at log-on, the desktop's autostart entry of the Run value, as the
// wallpaper's tray menu does: an entry deleted since, or one the desktop cannot hold (a line break
// in the install folder's path), shows off, and a refused click says why in the log.
TEST_F(SettingsDialogTest, RunAtStartupShowsTheAutostartEntryOnDisk) {
    // XDG_CONFIG_HOME has to be set, as a std::string cannot be made from the null that getenv
    // gives otherwise.
    const std::string entry = std::string(getenv("XDG_CONFIG_HOME")) + "/autostart/QuorvaneAnimatedWallpaper.desktop";
    const struct {
        const char* name;
        const char* installFolder;
        bool entryDeletedSince;
        UINT afterClick, shownNextTime;
        const char* logged;  // null: nothing about the entry
    } cases[] = {
        {"entry in place", "C:\\Saver", false, BST_CHECKED, BST_CHECKED, nullptr},
        {"entry deleted since", "C:\\Saver", true, BST_CHECKED, BST_UNCHECKED, nullptr},
        {"entry refused", "C:\\Line\nBreak", false, BST_UNCHECKED, BST_UNCHECKED,
         "Autorun entry not written: its command holds a line break\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreSetting("AppPath", c.installFolder);
        // Starts each case switched off, so that the single click means switching on.
        ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, kRunKey, "QuorvaneAnimatedWallpaper", "", true), S_OK);
        // The log grows over the cases. Remembering its length keeps a message of an earlier case
        // out of the search below.
        const size_t logged = GetMainLog()->GetText().size();
        // Neither of the expected states, so a callback that did not run cannot pass.
        UINT afterClick = BST_INDETERMINATE;
        Open([&](HWND dialog) {
            pt::ClickControl(dialog, 1072);
            afterClick = pt::ControlCheck(dialog, 1072);
            pt::ClickControl(dialog, IDCANCEL);
        });
        const std::string log = GetMainLog()->GetText().substr(logged);
        EXPECT_EQ(afterClick, c.afterClick);
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("Autorun entry"), std::string::npos) << log;
        // The value holds the command either way, as the wallpaper writes it.
        EXPECT_EQ(ReadAutorunValue(), GetAutorunCommand());
        // Removed after the dialog has closed, so the value still says on while the entry is gone;
        // the next opening has to show off.
        if (c.entryDeletedSince) std::filesystem::remove(entry);
        EXPECT_EQ(std::filesystem::exists(entry), c.shownNextTime == BST_CHECKED);
        EXPECT_EQ(IsRunAtStartupOn(), c.shownNextTime == BST_CHECKED);
        EXPECT_EQ(Open().check.at(1072), c.shownNextTime);
    }
}

TEST_F(SettingsDialogTest, VisitOpensTheLanguagesPage) {
    for (const auto& [language, address] :
         {std::pair{"2: 0", "https://www.quorvane.com/?source=pelagor&url=settings_more"},
          std::pair{"3: de", "https://www.quorvane.de/?source=pelagor&url=settings_more"},
          std::pair{"3: ru", "https://www.quorvane.ru/?source=pelagor&url=settings_more"}}) {
        SCOPED_TRACE(language);
        StoreSetting("Language", language);
        // The recorded calls pile up over the loop, so the count is compared with the one before:
        // one click, one call.
        const size_t before = pt::ShellExecuteCalls().size();
        Open([](HWND dialog) { pt::ClickControl(dialog, 6); });
        const auto calls = pt::ShellExecuteCalls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().file, address);
        EXPECT_EQ(calls.back().parameters, "");
        EXPECT_EQ(calls.back().show, SW_SHOWNORMAL);
    }
}

// With usage statistics on, "Visit..." is counted at the collection host (a loopback server here).
class SettingsDialogVisitTest : public SettingsDialogTest {
protected:
    void SetUp() override {
        SettingsDialogTest::SetUp();
        // The visit is counted with this value gone, so it is deleted before the dialog opens.
        ASSERT_EQ(DeleteRegistryValue(kAnalyticsKey, "DisableAnalytics"), S_OK);
        m_server = std::make_unique<HttpsTestServer>(kAnalyticsHost);
        // In place before a dialog opens, because showing the dialog already sends the page view's
        // hits.
        m_server->Route(kAnalyticsHost);
    }
    std::unique_ptr<HttpsTestServer> m_server;
};

TEST_F(SettingsDialogVisitTest, VisitSendsItsEvent) {
    StoreSetting("Language", "3: fr");
    Open([](HWND dialog) { pt::ClickControl(dialog, 6); });
    const auto hits = m_server->Queries(3);  // the page view's two, then the click's
    ASSERT_EQ(hits.size(), 3u);
    // The first two hits belong to the page view, so the click's event is the third; "en" is the
    // parameter with the event's name.
    EXPECT_EQ(QueryValue(hits[2], "en"), "VisitWebsiteClicked");
    const auto calls = pt::ShellExecuteCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().file, "https://www.quorvane.fr/?source=pelagor&url=settings_more");
}

// OK tells a renderer in another process to read the settings again.
class SettingsDialogNoticeTest : public TwoProcessTest {};

UINT g_noticeReply = 0;
int g_noticeReplies = 0;

// Counts the answers of the helper process. Without the check for a nonzero number, WM_NULL, which
// is message 0, would count before the reply message is registered.
LRESULT CALLBACK NoticeReplyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (g_noticeReply && msg == g_noticeReply) {
        ++g_noticeReplies;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(SettingsDialogNoticeTest, OkPostsTheReloadMessageToTheRenderer) {
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane", "DisableAnalytics", "1", true), S_OK);
    g_noticeReplies = 0;
    // The helper registers the same string and so gets the same number for its answer.
    g_noticeReply = RegisterWindowMessageA("PelagorTestReply");
    WNDCLASSA wc = {};
    wc.lpfnWndProc = NoticeReplyProc;
    wc.lpszClassName = "Pelagor Dialog Notice Reply";
    RegisterClassA(&wc);
    HWND reply = CreateWindowExA(0, wc.lpszClassName, "reply", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(reply);
    // Created before the helper starts and waited for before the dialog opens, so that the
    // listener is there when OK sends its notice.
    HANDLE ready = ReadyEvent("notice listener ready");
    const PROCESS_INFORMATION pi = Start("window \"Some Other Window\" " + HwndText(reply) +
                                         " QuorvaneReloadRegInfoMessage \"notice listener ready\"");
    WaitReady(ready, pi);
    CloseHandle(ready);
    pt::AnswerNextDialog([](HWND dialog) { pt::ClickControl(dialog, IDOK); });
    // This fixture has no Open, so the dialog is run and its WM_QUIT taken from the queue by hand.
    auto dialog = std::make_unique<CSettingsDlg>();
    EXPECT_EQ(dialog->DoModal(nullptr), 0);
    DrainQueue();
    // DrainQueue dispatches what it finds besides WM_QUIT, so the answer may have been counted
    // there already. Checking the counter covers both cases.
    EXPECT_TRUE(PumpUntil([] { return g_noticeReplies == 1; }));
    // The window has to go first, since its class cannot be unregistered while it exists.
    DestroyWindow(reply);
    UnregisterClassA(wc.lpszClassName, nullptr);
    pt::ResetDialogs();
}

}  // namespace
}  // namespace pelagor::test
