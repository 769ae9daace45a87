// Settings defaults and reading, the language, translation and the install lookups.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ScreensaverTestSupport.h"
#include "platform/Paths.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// The tree in its text form (a text file: CR LF line ends): every leaf's path, type and value.
std::string TreeText(const Node& tree, const TempDir& dir) {
    const std::string file = dir.Path() + "/tree.txt";
    tree.SaveToFile(file);
    return ReadFileBytes(file);
}

// One integer leaf is three lines with 2 as its type: Leaf("ModeWidth", 1024) gives "ModeWidth",
// "2" and "1024", each ended by CR LF.
std::string Leaf(const char* name, int value) {
    return std::string(name) + "\r\n2\r\n" + std::to_string(value) + "\r\n";
}

TEST_F(ScreensaverTest, EmptyKeyGivesExactlyTheDefaultsAndStoredValuesWin) {
    TempDir dir;
    CTestScreensaver& app = MakeApp();
    HKEY key = nullptr;
    // Creating the key sets this apart from MissingKeyKeepsTheDefaultsAndWarns: an empty key
    // counts as loaded, so ReadSettings returns 0 and logs no warning.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(app.ReadSettings(), 0);
    // In name order, as the tree keeps them.
    const std::string defaults = Leaf("DisableMusic", 0) + Leaf("DisableOnMouseActivate", 1) +
                                 Leaf("DisableSound", 0) + Leaf("EnableMultiMonitorMode", 1) +
                                 Leaf("GammaControl", 50) + Leaf("GraphicsQuality", 2) +
                                 Leaf("HighQualityTextures", 1) + Leaf("ModeFormat", D3DFMT_X8R8G8B8) +
                                 Leaf("ModeHeight", 768) + Leaf("ModeWidth", 1024) + Leaf("MonitorAspectRatio", 4) +
                                 Leaf("MusicVolumePercentage", 50) + Leaf("ShowBlackScreens", 1) +
                                 Leaf("ShowFPS", 0) + Leaf("SoundsVolumePercentage", 80) + Leaf("UseDesktopRes", 1) +
                                 Leaf("WidescreenMode", 0);
    // Comparing the whole text, rather than leaf by leaf, also catches a default that was added,
    // dropped, renamed or given another type. A new setting needs its Leaf above, in name order.
    EXPECT_EQ(TreeText(app.m_Settings, dir), defaults);
    EXPECT_NE(NewLog().find("Reading m_Settings\n"), std::string::npos);
    EXPECT_NE(NewLog().find("Autodetected graphics quality: 2\n"), std::string::npos);
    EXPECT_EQ(NewLog().find("Warning: Can't load m_Settings!\n"), std::string::npos);

    // A stored value is its type, a colon, a space and the value, so "2: 75" is the integer 75.
    // Hexadecimal is read as well.
    WriteSetting(kProductKey, "GammaControl", "2: 75");
    WriteSetting(kProductKey, "ShowFPS", "2: 0x1");
    WriteSetting(kProductKey, "CurMonitor", "2: 1");
    // Values of the wrong form are skipped.
    WriteSetting(kProductKey, "DisableSound", "2:1");
    WriteSetting(kProductKey, "DisableMusic", "4: 1");
    WriteSetting(kProductKey, "WidescreenMode", "yes");
    // Changed in memory only: the next read must give the stored 75, neither this 10 nor the
    // default 50.
    app.m_Settings.Get("GammaControl") = Node::Value(10);
    app.ReadSettings();
    EXPECT_EQ(app.m_Settings.Get("GammaControl").AsInt(), 75);
    EXPECT_EQ(app.m_Settings.Get("ShowFPS").AsInt(), 1);
    EXPECT_EQ(app.m_Settings.Get("CurMonitor").AsInt(), 1);
    // The type is checked besides the value, because AsInt alone would also give 0 for a text.
    EXPECT_EQ(app.m_Settings.Get("DisableSound").GetType(), Node::Value::TypeInt);
    EXPECT_EQ(app.m_Settings.Get("DisableSound").AsInt(), 0);
    EXPECT_EQ(app.m_Settings.Get("DisableMusic").AsInt(), 0);
    EXPECT_EQ(app.m_Settings.Get("WidescreenMode").AsInt(), 0);
}

TEST_F(ScreensaverTest, MissingKeyKeepsTheDefaultsAndWarns) {
    CTestScreensaver& app = MakeApp();
    app.ReadSettings();
    EXPECT_NE(NewLog().find("Warning: Can't load m_Settings!\n"), std::string::npos);
    EXPECT_EQ(app.m_Settings.Get("GammaControl").AsInt(), 50);
    EXPECT_EQ(app.m_Settings.Get("SoundsVolumePercentage").AsInt(), 80);
}

TEST_F(ScreensaverTest, LongNameReadsItsOwnWholeKey) {
    CTestScreensaver& app = MakeApp();
    app.m_strFullName = "Pelagor " + std::string(220, 'x');
    // The key is 246 characters long: 18 for the maker's part, 8 for "Pelagor " and 220 for the
    // x's. Cut to 199, it would lose the last 47.
    const std::string key = "Software\\Quorvane\\" + app.m_strFullName;
    WriteSetting(key.c_str(), "GammaControl", "2: 75");
    // The key of a name cut to fit 199 characters belongs to someone else.
    WriteSetting(key.substr(0, 199).c_str(), "GammaControl", "2: 33");
    app.ReadSettings();
    EXPECT_EQ(app.m_Settings.Get("GammaControl").AsInt(), 75);
    EXPECT_EQ(NewLog().find("Warning: Can't load m_Settings!\n"), std::string::npos);
}

// The three known tags count only in this exact form. Another case, a trailing space, an unlisted
// language, an integer or a value without a type falls back to "en".
TEST_F(ScreensaverTest, LanguageIsTheExactStoredTag) {
    struct Case {
        const char* stored;  // null: absent
        const char* language;
    } cases[] = {
        {"3: de", "de"}, {"3: fr", "fr"},  {"3: ru", "ru"},     {"3: DE", "en"}, {"3: de ", "en"},
        {"3: es", "en"}, {"2: 1", "en"},   {"de", "en"},        {nullptr, "en"},
    };
    CTestScreensaver& app = MakeApp();
    for (const Case& c : cases) {
        // Clears what the row before stored; otherwise the absent row would still read that row's
        // "de".
        DeleteRegistryValue(kProductKey, "Language");
        if (c.stored) WriteSetting(kProductKey, "Language", c.stored);
        // One application serves the whole table, so GetLanguage has to look at the registry again
        // on each call.
        EXPECT_EQ(app.GetLanguage(), c.language) << (c.stored ? c.stored : "absent");
    }
}

TEST_F(ScreensaverTest, TranslateBindsTheLanguageOncePerProcess) {
    CTestScreensaver& app = MakeApp();
    WriteSetting(kProductKey, "Language", "3: de");
    // This first call fixes German for the process, so storing "fr" below changes nothing until
    // the binding is forgotten.
    EXPECT_EQ(app.Translate("- Help"), "- Hilfe");
    WriteSetting(kProductKey, "Language", "3: fr");
    EXPECT_EQ(app.Translate("- Help"), "- Hilfe");
    EXPECT_EQ(app.Translate("no such text"), "no such text");
    screensaver_testing::ForgetTranslationBinding();
    EXPECT_EQ(app.Translate("- Help"), "- Aide");
}

class InstallPathTest : public ScreensaverTest {
protected:
    // Creates the pack file in a Windows folder; returns the file's Windows path.
    static std::string PlacePack(const std::string& folder) {
        std::filesystem::create_directories(platform::MapPath(folder));
        const std::string path = folder + "\\pelagor.sss";
        FILE* f = fopen(platform::MapPath(path).c_str(), "wb");
        if (f) fclose(f);
        return path;
    }
    static void RemovePack(const std::string& path) { std::filesystem::remove(platform::MapPath(path)); }
};

TEST_F(InstallPathTest, CandidatesInOrder) {
    TempDir current;
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder belongs to the whole process and is put back in the last line. An ASSERT
    // on the way would return early and skip that, so the checks here are EXPECTs.
    std::filesystem::current_path(current.Path());
    pt::SetModuleFileName("C:\\Bin\\renderer.exe");
    CTestScreensaver& app = MakeApp();
    WriteSetting("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pelagor 3D Screensaver_is1",
                 "InstallLocation", "C:\\First");
    WriteSetting("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                 "Pelagor 3D Screensaver and Animated Wallpaper_is1",
                 "InstallLocation", "C:\\Second");
    const std::string inCurrent = platform::ToWindowsPath(current.Path()) + "\\pelagor.sss";
    // Listed in the order of the search: the program's folder, the two uninstall entries, Program
    // Files and the current folder. All five files exist before the first lookup.
    const std::string candidates[] = {
        PlacePack("C:\\Bin"),
        PlacePack("C:\\First"),
        PlacePack("C:\\Second"),
        PlacePack("C:\\Program Files\\pelagor"),
        PlacePack(platform::ToWindowsPath(current.Path())),
    };
    EXPECT_EQ(candidates[4], inCurrent);
    for (const std::string& candidate : candidates) {
        // Each pack found is removed, so the next lookup has to fall through to the next
        // candidate.
        EXPECT_EQ(app.FindInstallPath("pelagor.sss"), candidate);
        RemovePack(candidate);
    }
    EXPECT_EQ(app.FindInstallPath("pelagor.sss"), "");

    // An install folder of its own replaces the uninstall entries, even when it lacks the file.
    PlacePack("C:\\First");
    // C:\First holds the pack and is still registered, so it is this value that keeps it from
    // being found.
    WriteSetting(kProductKey, "AppPath", "C:\\App");
    EXPECT_EQ(app.FindInstallPath("pelagor.sss"), "");
    EXPECT_EQ(app.FindInstallPath("pelagor.sss"), "");
    // The failed lookups must not stick: once the file is there, the same application finds it.
    const std::string inApp = PlacePack("C:\\App");
    EXPECT_EQ(app.FindInstallPath("pelagor.sss"), inApp);
    std::filesystem::current_path(before);
}

TEST_F(InstallPathTest, ExternalPackFolder) {
    pt::SetModuleFileName("C:\\Bin\\renderer.exe");
    CTestScreensaver& app = MakeApp();
    PlacePack("C:\\Bin");
    EXPECT_EQ(app.CheckExternalScenePack(), "C:\\Bin\\");
    // installPath is used as it is set, without a new search that would find C:\Bin again. A bare
    // file name has no folder part, so the result is empty.
    app.installPath = "pelagor.sss";
    EXPECT_EQ(app.CheckExternalScenePack(), "");
}

TEST_F(InstallPathTest, MissingPackRestartsTheProgramToSayResourcesAreMissing) {
    ShareTestFoldersWithCopies();  // the restart is recorded where the test reads
    TempDir dir;
    const std::string record = dir.Path() + "/restart.txt";
    const std::string helper = platform::ToWindowsPath(TestHelperProgram());
    CTestScreensaver& app = MakeApp();
    // The check ends its process with code 1, so it runs in a child, and the changed environment
    // and module name stay there.
    EXPECT_EXIT(
        {
            setenv("PELAGOR_HELPER_ARGS_FILE", record.c_str(), 1);
            pt::SetModuleFileName(helper);
            app.CheckExternalScenePack();
        },
        ::testing::ExitedWithCode(1), "");
    // The restarted program runs on after the process that started it has ended, so its record is
    // polled for, up to 500 times 20 ms, which is 10 seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The record starts with the raw command line, where the path is quoted, followed by each
    // argument on its own line without quotes.
    EXPECT_EQ(ReadFileBytes(record), "\"" + helper + "\" /SHOWNORES\n" + helper + "\n/SHOWNORES\n");
}

TEST_F(InstallPathTest, RestartThatCannotStartKeepsLogging) {
    TempDir dir;
    const std::string logFile = dir.Path() + "/Pelagor.log";
    ASSERT_TRUE(GetMainLog()->Open(logFile.c_str()));
    LogMessage(GetMainLog(), "before the check\n");
    // No program is there, so the restart fails and the check returns instead of ending the
    // process.
    pt::SetModuleFileName("C:\\Missing\\renderer.exe");
    CTestScreensaver& app = MakeApp();
    EXPECT_EQ(app.CheckExternalScenePack(), "");
    LogMessage(GetMainLog(), "after the check\n");
    GetMainLog()->Close();
    const std::string text = ReadFileBytes(logFile);
    const size_t before = text.find("before the check"), error = text.find("ERROR: Can't find external SSS file"),
                 after = text.find("after the check");
    // A text not found gives npos, the largest size_t, so the two comparisons also fail when an
    // earlier message is absent; only the last one needs a check of its own.
    ASSERT_NE(after, std::string::npos) << text;
    EXPECT_LT(before, error);
    EXPECT_LT(error, after);
}

}  // namespace
}  // namespace pelagor::test
