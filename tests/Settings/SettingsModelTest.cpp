// The settings dialog's tree: defaults with the hardware autodetect, stored values over them,
// writing back, the language and the video memory of the stored monitor.
#include <filesystem>
#include <fstream>

#include "SettingsTestSupport.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

TEST_F(SettingsTest, AFreshSystemGetsTheDialogsDefaultsAndTheAutodetectedMode) {
    struct Case {
        const char* displays;
        DWORD pixelShader;
        int quality, useDesktop, width, height, format;
    };
    const Case cases[] = {
        // Pixel shader 3.0 counts as capable for any vendor; 512 MiB and 8192-wide textures: the top.
        {"1920x1080@512", D3DPS_VERSION(3, 0), 4, 1, 1024, 768, 22},
        {"1920x1080@96", D3DPS_VERSION(3, 0), 2, 0, 1024, 768, 22},
        // Pixel shader 2.0 of an unknown vendor is not capable; under 16 MiB the format is R5G6B5.
        {"1920x1080@8", D3DPS_VERSION(2, 0), 0, 0, 800, 600, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displays);
        ASSERT_TRUE(pt::SetDisplays(c.displays));
        pt::SetShaderVersions(D3DVS_VERSION(3, 0), c.pixelShader);
        auto dialog = NewDialog();
        EXPECT_EQ(dialog->LoadSettings(), 0);
        Node& s = dialog->m_Settings;
        const std::pair<const char*, int> expected[] = {
            {"MusicVolumePercentage", 60}, {"SoundsVolumePercentage", 80}, {"GammaControl", 50},
            {"MonitorAspectRatio", 4},     {"EnableMultiMonitorMode", 1},  {"DisableOnMouseActivate", 1},
            {"ShowBlackScreens", 1},       {"ShowFPS", 0},                 {"DisableSound", 0},
            {"DisableMusic", 0},           {"WidescreenMode", 0},          {"CameraRockingPercentage", 100},
            {"CameraRockingPercentageWallpaper", 100}, {"UseStaticCamera", 0}, {"UseStaticCameraWallpaper", 1},
            {"GraphicsQuality", c.quality}, {"UseDesktopRes", c.useDesktop}, {"ModeWidth", c.width},
            {"ModeHeight", c.height},      {"ModeFormat", c.format},
        };
        for (const auto& [name, value] : expected) {
            EXPECT_TRUE(s.HasValue(name, Node::Value::TypeInt)) << name;
            EXPECT_EQ(s.Get(name).AsInt(), value) << name;
        }
        EXPECT_FALSE(s.HasValue("HighQualityTextures", Node::Value::TypeInt));
    }
}

TEST_F(SettingsTest, StoredValuesReplaceTheDefaultsWhateverTheirType) {
    StoreSetting("MusicVolumePercentage", "2: 75");
    StoreSetting("GammaControl", "3: bright");
    StoreSetting("AppPath", "C:\\Program Files\\Pelagor");
    auto dialog = NewDialog();
    dialog->LoadSettings();
    EXPECT_EQ(dialog->m_Settings.Get("MusicVolumePercentage").AsInt(), 75);
    EXPECT_EQ(dialog->m_Settings.Get("GammaControl").AsString(), "bright");
    EXPECT_EQ(dialog->m_Settings.Get("SoundsVolumePercentage").AsInt(), 80);
    EXPECT_FALSE(dialog->m_Settings.HasValue("AppPath", Node::Value::TypeString));
}

TEST_F(SettingsTest, SavingWritesTheWholeTreeAndLeavesOtherValuesAlone) {
    StoreSetting("RendererOwnSetting", "2: 5");
    StoreSetting("PlayList", "C:\\Music\\list.m3u");
    StoreSetting("AppPath", "C:\\Program Files\\Pelagor");
    auto dialog = NewDialog();
    dialog->LoadSettings();
    dialog->m_Settings.Get("GammaControl") = Node::Value(70);
    EXPECT_EQ(dialog->SaveSettings(), 0);
    for (const auto& box : pt::MessageBoxCalls()) ADD_FAILURE() << box.text;
    const std::pair<const char*, const char*> stored[] = {
        {"GammaControl", "2: 70"},        {"MusicVolumePercentage", "2: 60"}, {"SoundsVolumePercentage", "2: 80"},
        {"EnableMultiMonitorMode", "2: 1"}, {"ModeFormat", "2: 22"},        {"UseStaticCameraWallpaper", "2: 1"},
        {"RendererOwnSetting", "2: 5"}, {"PlayList", "C:\\Music\\list.m3u"},
        {"AppPath", "C:\\Program Files\\Pelagor"},
    };
    for (const auto& [name, text] : stored) EXPECT_EQ(StoredSetting(name), text) << name;
}

// Closes the registry and removes the machine hive's files, so that a test can put something else
// in their place; gives the hive's path.
std::string DroppedMachineHive() {
    pt::ResetRegistry();
    const std::string hive = pt::RegistryFile(HKEY_LOCAL_MACHINE);
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((hive + suffix).c_str());
    return hive;
}

TEST_F(SettingsTest, AFailedSaveShowsTheRegistryMessageAndKeepsTheTree) {
    auto dialog = NewDialog();
    dialog->LoadSettings();
    dialog->m_Settings.Get("GammaControl") = Node::Value(70);
    // The machine hive becomes unusable, as without the rights to write it: a folder stands in
    // its place.
    const std::string hive = DroppedMachineHive();
    ASSERT_TRUE(std::filesystem::create_directory(hive));
    pt::ScriptMessageBoxAnswers({IDOK});
    EXPECT_EQ(dialog->SaveSettings(), 0);
    const auto boxes = pt::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Error writing to the system registry. Please NOTE: You need to have sufficient administrative rights "
              "to run this program successfully.");
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_EQ(boxes[0].type & 0xF0, UINT(MB_ICONERROR));
    EXPECT_EQ(dialog->m_Settings.Get("GammaControl").AsInt(), 70);
    pt::ResetRegistry();
}

// A damaged machine hive is kept aside and the settings are saved into a new one.
TEST_F(SettingsTest, ASaveOverADamagedHiveSucceedsAndKeepsTheDamagedFile) {
    auto dialog = NewDialog();
    dialog->LoadSettings();
    dialog->m_Settings.Get("GammaControl") = Node::Value(70);
    const std::string hive = DroppedMachineHive();
    const std::string garbage(4096, 'x');
    std::ofstream(hive, std::ios::binary) << garbage;
    const size_t boxes = pt::MessageBoxCalls().size();
    EXPECT_EQ(dialog->SaveSettings(), 0);
    EXPECT_EQ(pt::MessageBoxCalls().size(), boxes);
    EXPECT_EQ(StoredSetting("GammaControl"), "2: 70");
    EXPECT_EQ(ReadFileBytes(hive + ".damaged"), garbage);
    pt::ResetRegistry();
}

TEST_F(SettingsTest, OnlyTheExactStoredLanguageCodesCount) {
    const std::pair<const char*, const char*> cases[] = {
        {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: de ", "en"}, {"3: DE", "en"},
        {"3: es", "en"}, {"de", "en"},    {"2: 1", "en"},
    };
    EXPECT_EQ(ReadLanguageSetting(), "en");
    for (const auto& [stored, language] : cases) {
        StoreSetting("Language", stored);
        EXPECT_EQ(ReadLanguageSetting(), language) << '"' << stored << '"';
    }
}

TEST_F(SettingsTest, VideoMemoryIsMeasuredOnTheStoredMonitorsAdapterElseOnAdapterZero) {
    // Two different cards: the management service tells them apart by their device ids.
    std::vector<platform::VirtualDisplay> displays(2);
    displays[0].videoMemoryMiB = 256;
    displays[1].videoMemoryMiB = 1024;
    displays[1].deviceId = 0x000A;
    pt::SetDisplays(SideBySide(displays));
    constexpr UINT kFirst = 256u << 20, kSecond = 1024u << 20;
    EXPECT_EQ(GetAdapterVideoMemory(), kFirst);
    const std::pair<const char*, UINT> cases[] = {
        {"2: 1", kSecond}, {"2: 0", kFirst}, {"2: 7", kFirst}, {"2: -1", kFirst}, {"2: x", kFirst},
        {"2", kFirst},     {"2: 1junk", kSecond},
        // 2^32 + 1 would wrap to adapter 1: a number past 32 bits names no adapter.
        {"2: 4294967297", kFirst},
    };
    for (const auto& [stored, bytes] : cases) {
        StoreSetting("CurMonitor", stored);
        EXPECT_EQ(GetAdapterVideoMemory(), bytes) << stored;
    }
}

}  // namespace
}  // namespace pelagor::test
