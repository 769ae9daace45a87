// The screen-saver application's start-up in one process: the restart switches, the log and its
// banner, the settings it copies, the crash relaunch guard and the settings program after "S".
// The single-instance protocol between processes is in RendererProcessTest.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <fstream>

#include "Reporting/ReportingServices.h"
#include "ScreensaverTestSupport.h"
#include "platform/DesktopLayers.h"
#include "platform/Paths.h"
#include "platform/Testing.h"
#include "platform/testing/Desktop.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;
using ::testing::HasSubstr;
using ::testing::Not;

// DisableLogging and LogsRootDir are read from this key, apart from the product's own settings
// under kProductKey.
const char kStartupMakerKey[] = "Software\\Quorvane";

// Start-up leaves traces in the process: the log file, the command line, the crash reporter's name
// and the instance handles. SetUp and TearDown clear them around each test, so that one test
// cannot steer the next.
class StartupTest : public ScreensaverTest {
protected:
    void SetUp() override {
        ScreensaverTest::SetUp();
        ForgetLog();
    }
    void TearDown() override {
        // Comes first, while m_app still leads to the handles; the base class's TearDown comes
        // last.
        CloseInstanceHandles();
        pt::SetCommandLine("");
        pt::UseFakeClock(false);
        SetCrashReporterName("");
        ForgetLog();
        ScreensaverTest::TearDown();
    }
    // The handles a created application keeps until its process ends.
    void CloseInstanceHandles() {
        if (!m_app) return;
        // Pointers to the members, so that exchange can null each one as it is closed. CreateApp
        // and TearDown may then both call this without closing a handle twice.
        for (HANDLE* h : {&m_app->m_hInstanceMutex, &m_app->m_hQuitEvent, &m_app->m_hPauseEvent})
            if (*h) CloseHandle(std::exchange(*h, nullptr));
    }
    static void ForgetLog() {
        GetMainLog()->Close();
        // The name goes too, or a run with logging off could still show the last run's file in
        // GetFileName.
        GetMainLog()->m_fileName.clear();
    }
    // A created application; the frame's part included.
    CTestScreensaver& CreateApp(const std::string& commandLine = "renderer.exe") {
        // Has to come before MakeApp: afterwards m_app stands for the new application and the old
        // one's handles are out of reach.
        CloseInstanceHandles();
        CTestScreensaver& app = MakeApp(commandLine);
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        EXPECT_EQ(app.Create(nullptr), S_OK);
        return app;
    }
    // An empty text reads as a missing value.
    static void SetMakerValue(const char* name, const std::string& text) { WriteSetting(kStartupMakerKey, name, text); }
    // Sets noon, well away from a change of date, on the fake clock that TearDown switches off.
    static void SetToday(WORD year, WORD month, WORD day) {
        pt::UseFakeClock(true);
        SYSTEMTIME t = {};
        t.wYear = year;
        t.wMonth = month;
        t.wDay = day;
        t.wHour = 12;
        pt::SetFakeLocalTime(t);
    }
};

// An exact "1" turns the log off, while "1 " with a space and "0" do not. A root folder gives the
// same path with or without its closing backslash.
TEST_F(StartupTest, LogFileFollowsTheMakerValues) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Logs", nullptr));
    struct Case {
        const char* disable;
        const char* root;
        const char* file;  // empty: no log file
        const char* commandLine = "renderer.exe";
    } cases[] = {
        {"", "", "C:\\Windows\\System32\\Pelagor.log"},
        {"1", "", ""},
        {"1 ", "", "C:\\Windows\\System32\\Pelagor.log"},
        {"0", "C:\\Logs", "C:\\Logs\\Pelagor.log"},
        {"", "C:\\Logs\\", "C:\\Logs\\Pelagor.log"},
        // The wallpaper runs beside the screen saver: a file of its own, so neither empties the other's.
        {"", "", "C:\\Windows\\System32\\Pelagor Wallpaper.log", "renderer.exe /w"},
        {"", "C:\\Logs", "C:\\Logs\\Pelagor Wallpaper.log", "renderer.exe /w"},
    };
    for (const Case& c : cases) {
        SetMakerValue("DisableLogging", c.disable);
        SetMakerValue("LogsRootDir", c.root);
        ForgetLog();
        CreateApp(c.commandLine);
        EXPECT_EQ(GetMainLog()->GetFileName(), c.file) << '"' << c.disable << "\" \"" << c.root << '"';
        if (*c.file) {
            const std::string written = ReadFileBytes(platform::MapPath(c.file));
            EXPECT_THAT(written, HasSubstr("Architecture: x86")) << c.file;
        }
        // Both screen-saver names go, whatever this row expected, so a file written to the wrong
        // place cannot serve a later row. The results are ignored, since either file may not
        // exist.
        for (const char* file : {"C:\\Windows\\System32\\Pelagor.log", "C:\\Logs\\Pelagor.log"})
            DeleteFileA(file);
        if (*c.file) DeleteFileA(c.file);
    }
}

// The testing switch is read before the log file opens: a refused one is still in the file (a
// text file, CR LF).
TEST_F(StartupTest, ARefusedTestingSwitchIsInTheLogFile) {
    const std::string longNumber(300, '9');
    // The line keeps 100 characters of the switch: "/TESTINGMODE=1," is 15 of them, which leaves
    // 85 of the 300 nines.
    const struct {
        std::string commandLine;
        std::string line;
    } cases[] = {
        {"renderer.exe /TESTINGMODE=99999999999,1,1",
         "Testing mode ignored: a number in \"/TESTINGMODE=99999999999,1,1\" is too large\r\n"},
        // A long switch is cut in the line, which is still written.
        {"renderer.exe /TESTINGMODE=1," + longNumber + ",1",
         "Testing mode ignored: a number in \"/TESTINGMODE=1," + longNumber.substr(0, 100 - 15) + "\" is too large\r\n"},
    };
    const char* file = "C:\\Windows\\System32\\Pelagor.log";
    for (const auto& c : cases) {
        ForgetLog();
        CTestScreensaver& app = CreateApp(c.commandLine);
        EXPECT_EQ(app.m_bTestingMode, 0);
        const std::string written = ReadFileBytes(platform::MapPath(file));
        EXPECT_THAT(written, HasSubstr(c.line));
        // The switch is refused before the file is open, yet its line stands after the banner's
        // "Build Hash", so the message has to be kept until the banner is written.
        EXPECT_LT(written.find("Build Hash"), written.find(c.line));
        DeleteFileA(file);
    }
}

TEST_F(StartupTest, BannerTitleAndInstallationFolderOfEachMode) {
    WriteSetting(kProductKey, "AppPath", "C:\\Program Files\\Pelagor");
    // Windows 6.0 has no desktop composition: the wallpaper gets a window of its own.
    pt::SetWindowsVersion(6, 0, 6000);
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    const std::string year = std::to_string(utc.wYear);
    for (const char* mode : {"Pelagor 3D Screensaver", "Pelagor 3D Animated Wallpaper"}) {
        // The log text grows over both modes; what follows this point is the current run's own.
        const size_t start = GetMainLog()->GetText().size();
        // "Pelagor 3D " is 11 characters, so mode[11] is the S or the A of the word after it, and
        // an A starts the wallpaper.
        CTestScreensaver& app = CreateApp(mode[11] == 'A' ? "renderer.exe /w" : "renderer.exe");
        const std::string log = GetMainLog()->GetText().substr(start);
        // The pattern lets the day be padded with a space, as __DATE__ writes days below 10.
        EXPECT_THAT(log, ::testing::ContainsRegex(std::string(mode) +
                                                  " 1\\.1 \\([A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4} "
                                                  "[0-9]{2}:[0-9]{2}:[0-9]{2}\\)\n"));
        EXPECT_THAT(log, HasSubstr("Architecture: x86\n"));
        EXPECT_THAT(log, HasSubstr("Build Hash: pelagor_10\n"));
        EXPECT_THAT(log, HasSubstr("Installation directory: C:\\Program Files\\Pelagor\n"));
        EXPECT_LT(log.find("Build Hash"), log.find("Installation directory"));
        EXPECT_LT(log.find("Installation directory"), log.find("Reading m_Settings"));
        EXPECT_EQ(app.m_strWindowTitle.rfind(mode, 0), 0u) << app.m_strWindowTitle;
        EXPECT_THAT(app.m_strWindowTitle, HasSubstr(year + " Quorvane"));
        char title[256] = {};
        GetWindowTextA(app.m_hWnd, title, sizeof title);
        EXPECT_EQ(app.m_strWindowTitle, title);
        EXPECT_EQ(app.m_uReloadMessage, RegisterWindowMessageA("QuorvaneReloadRegInfoMessage"));
        // The cast matters: as a base class, the handler may lie at another address than the
        // application itself.
        EXPECT_EQ(app.m_Tuning.GetChangeHandler(), static_cast<TuningControl::CChangeHandler*>(&app));
        EXPECT_EQ(CrashHook, &CScreensaverApp::OnCrash);
        EXPECT_NE(ReportHook, nullptr);
        // The name is the same in both modes: the wallpaper reports under the screen saver's.
        EXPECT_EQ(GetCrashReporterName(), "Pelagor 3D Screensaver");
        EXPECT_EQ(GetErrorMode(), UINT(SEM_NOGPFAULTERRORBOX));
        // Setting a filter returns the one before, which is how it can be read. It also takes that
        // filter away, so the second mode has to install its own.
        EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), &WriteCrashDump);
    }
}

// A compositor's background layer that opens or not, as the test says.
struct FakeLayer : platform::WallpaperLayer {
    // Static, since the layer is made inside the code under test and the test has no object to set
    // or ask.
    static inline bool opens = false;
    static inline int made = 0;
    bool Open(const char*) override { return opens; }
    void Cover(int, int, int, int) override {}
    void Show(const uint32_t*, unsigned, unsigned, unsigned) override {}
    void SetShown(bool) override {}
};

// The desktop the platform finds, from the environment, put back with the object.
class DesktopEnvironment {
public:
    DesktopEnvironment(const char* display, const char* wayland, const char* headless) {
        // Saved before anything is changed, and as copies, because the text getenv points to may
        // not outlast a setenv.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PELAGOR_HEADLESS"})
            m_saved.emplace_back(name, std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
        for (const auto& [name, value] : {std::pair{"DISPLAY", display}, std::pair{"WAYLAND_DISPLAY", wayland},
                                          std::pair{"PELAGOR_HEADLESS", headless}})
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        // Makes the platform look at the changed variables instead of keeping a desktop it found
        // earlier.
        pt::ResetDesktop();
    }
    ~DesktopEnvironment() {
        // The test body sets the maker; clearing it here keeps one row's layer from serving the
        // next.
        platform::SetWallpaperLayerMaker(nullptr);
        pt::ResetDesktop();
        for (const auto& [name, value] : m_saved)
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
    }

private:
    // An empty optional stands for a variable that was not set, which the destructor unsets again
    // rather than leaving it as an empty text.
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// The wallpaper stays below the user's windows or does not start: on Wayland a compositor's
// background layer is below them, else only XWayland's window manager could keep a desktop window
// there (ScreensaverDesktopTest). No display is shown here: the layer is a fake, the X11 and
// headless cases decide without asking the server, and the XWayland one finds none at its $DISPLAY.
TEST_F(StartupTest, AWallpaperThatWouldCoverTheWindowsDoesNotStart) {
    // Plain X11 and the headless desktop pass without a layer. In the other rows the layer
    // decides: there has to be a maker, and the Open of what it makes has to succeed.
    const struct {
        const char* what;
        const char *display, *wayland, *headless;
        bool maker, opens, staysBelow;
    } cases[] = {
        {"X11", ":97", nullptr, "dialogs", false, false, true},
        {"headless", ":97", "wayland-97", "1", false, false, true},
        {"XWayland without a layer", ":97", "wayland-97", "dialogs", false, false, false},
        {"Wayland without a layer", nullptr, "wayland-97", nullptr, false, false, false},
        {"a compositor refusing the layer", nullptr, "wayland-97", "dialogs", true, false, false},
        {"a background layer", ":97", "wayland-97", "dialogs", true, true, true},
    };
    // The refusal names both ways that are missing.
    const std::string refusal =
        "The wallpaper cannot be placed below the other windows on this desktop (the compositor offers no "
        "background layer, and no XWayland window manager keeps desktop windows below)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopEnvironment desktop(c.display, c.wayland, c.headless);
        FakeLayer::opens = c.opens;
        FakeLayer::made = 0;
        if (c.maker)
            platform::SetWallpaperLayerMaker(+[]() -> std::unique_ptr<platform::WallpaperLayer> {
                ++FakeLayer::made;
                return std::make_unique<FakeLayer>();
            });
        CTestScreensaver& app = MakeApp("renderer.exe /w");
        ASSERT_TRUE(app.m_bWallpaperMode);
        const size_t start = GetMainLog()->GetText().size();
        ::testing::internal::CaptureStderr();
        // The call both answers and, on a no, reports: the refusal has to be on the terminal and
        // in the log in exactly the rows that refuse.
        EXPECT_EQ(app.WallpaperCanStayBelow(), c.staysBelow);
        const std::string terminal = ::testing::internal::GetCapturedStderr();
        const std::string log = GetMainLog()->GetText().substr(start);
        EXPECT_EQ(terminal.find(refusal) != std::string::npos, !c.staysBelow) << terminal;
        EXPECT_EQ(log.find(refusal) != std::string::npos, !c.staysBelow) << log;
        // Counted before Create runs below, and also when Open fails: a layer that refuses is not
        // asked for again.
        EXPECT_EQ(FakeLayer::made, c.maker ? 1 : 0) << "the layer is asked for once";
        if (!c.staysBelow) {
            EXPECT_EXIT(app.Create(nullptr), ::testing::ExitedWithCode(6), HasSubstr(refusal));
        }
    }
}

TEST_F(StartupTest, CopiesSixSettingsIntoTheFrame) {
    WriteSetting(kProductKey, "EnableMultiMonitorMode", "2: 0");
    WriteSetting(kProductKey, "ShowBlackScreens", "3: 1");  // a text counts as 0
    WriteSetting(kProductKey, "AntialiasingQualityLevel", "2: 3");
    // The flag is on or off, so this 5 arrives as 1, while the quality level above keeps its 3.
    WriteSetting(kProductKey, "DisableMonitorSleep", "2: 5");
    CTestScreensaver& app = CreateApp();
    EXPECT_EQ(app.m_bMultiMonitor, 0);
    EXPECT_EQ(app.m_bShowBlackScreens, 0);
    // A quality level alone does not turn antialiasing on. This flag and the current monitor have
    // no value stored for them here and come out as 0.
    EXPECT_EQ(app.m_bAntialiasing, 0);
    EXPECT_EQ(app.m_nAntialiasingQuality, 3u);
    EXPECT_EQ(app.m_bDisableMonitorSleep, 1);
    EXPECT_EQ(app.m_nCurMonitor, 0);
}

TEST_F(StartupTest, MissingResourcesMessageWinsOverTheCrashReport) {
    WriteSetting(kProductKey, "Language", "3: de");
    CTestScreensaver& app = MakeApp();
    // With both switches given, the resources message decides: the exit code is 0, against 1 for a
    // crash report run. Its German text shows that the stored language is already in use.
    EXPECT_EXIT(
        {
            pt::SetCommandLine("\"C:\\Bin\\renderer.exe\" /SHOWEXCEPTION /SHOWNORES");
            pt::ScriptMessageBoxAnswers({IDCANCEL});
            app.Create(nullptr);
        },
        ::testing::ExitedWithCode(0),
        "message box \"Fehler!\": Die Ressourcendatei wurde nicht gefunden! Bitte installieren Sie den Bildschirmschoner neu\\.\n");
    // The same start again: the run above looks for the message, this one makes sure that no
    // report is sent beside it.
    EXPECT_EXIT(
        {
            pt::SetCommandLine("\"C:\\Bin\\renderer.exe\" /SHOWEXCEPTION /SHOWNORES");
            app.Create(nullptr);
        },
        ::testing::ExitedWithCode(0), Not(HasSubstr("crash report")));
}

TEST_F(StartupTest, CrashReportRunSendsTheLogFromWhereTheCrashedRunWroteIt) {
    SetMakerValue("LogsRootDir", "D:\\Logs");
    CTestScreensaver& app = MakeApp();
    EXPECT_EXIT(
        {
            pt::SetCommandLine("\"C:\\Bin\\renderer.exe\" /SHOWEXCEPTION");
            Reporting().onCrashReport = [](const std::vector<std::string>&) {
                // Runs when the report is sent and answers through stderr, which is what
                // EXPECT_EXIT matches. Finding the line in the log proves that the settings were
                // read by then.
                if (GetMainLog()->GetText().find("Reading m_Settings") != std::string::npos)
                    fprintf(stderr, "settings were read\n");
            };
            app.Create(nullptr);
        },
        ::testing::ExitedWithCode(1),
        "crash report: D:\\\\Logs\\\\Pelagor\\.log \\| C:\\\\Windows\\\\Temp\\\\minidump\\.dmp\nsettings were read");
}

// The report copy keeps a log of its own beside the crashed run's (which it sends, and leaves as
// it was); with logging off it keeps none.
TEST_F(StartupTest, TheReportCopyLogsBesideTheCrashedRunsLog) {
    // The crashed runs write where the test reads; each runs this again over the folder made.
    ShareTestFoldersWithCopies();
    ASSERT_TRUE(CreateDirectoryA("C:\\Logs", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    SetMakerValue("LogsRootDir", "C:\\Logs");
    const std::string crashedLog = platform::MapPath("C:\\Logs\\Pelagor.log");
    const std::string copyLog = platform::MapPath("C:\\Logs\\Pelagor Report.log");
    for (const char* disabled : {"", "1"}) {
        SCOPED_TRACE(std::string("DisableLogging ") + disabled);
        SetMakerValue("DisableLogging", disabled);
        // Otherwise the file from the first round would still be there when the second checks that
        // none was made.
        std::filesystem::remove(copyLog);
        // Written and closed within this statement. Binary mode keeps the bare line feed, so the
        // comparison below is byte for byte.
        std::ofstream(crashedLog, std::ios::binary) << "the crashed run's log\n";
        CTestScreensaver& app = MakeApp();
        EXPECT_EXIT(
            {
                pt::SetCommandLine("\"C:\\Bin\\renderer.exe\" /SHOWEXCEPTION");
                Reporting().onCrashReport = [](const std::vector<std::string>&) {
                    LogMessage(GetMainLog(), "what became of the mail\n");
                };
                app.Create(nullptr);
            },
            ::testing::ExitedWithCode(1), "crash report: C:\\\\Logs\\\\Pelagor\\.log");
        EXPECT_EQ(ReadFileBytes(crashedLog), "the crashed run's log\n");
        if (*disabled) {
            EXPECT_FALSE(std::filesystem::exists(copyLog));
        } else {
            EXPECT_THAT(ReadFileBytes(copyLog), HasSubstr("Crash report of Pelagor 3D Screensaver 1.1, log C:\\Logs\\Pelagor.log\r\n"));
            EXPECT_THAT(ReadFileBytes(copyLog), HasSubstr(" - what became of the mail\r\n"));
        }
    }
}

TEST_F(StartupTest, CrashRelaunchGuardOffersOneReportADay) {
    // No application is created in this test, so the name that Create would set is set by hand.
    SetCrashReporterName("Pelagor 3D Screensaver");
    SetToday(2026, 12, 14);
    ASSERT_EQ(CScreensaverApp::RecordReportSent(), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
    char text[16] = {};
    DWORD type = 0, size = sizeof text;
    // The size goes in as the room, 16, and comes out as the length with the closing zero: 6
    // digits and 1 make 7.
    EXPECT_EQ(RegQueryValueExA(key, "LastErrorReportTime", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, 7u);
    // Day, month and year with two digits each: 14, 12 and 26.
    EXPECT_STREQ(text, "141226");

    // A program that cannot start: any relaunch would fall back to the report here.
    pt::SetModuleFileName("C:\\Missing\\Test 3D Screensaver.exe");
    TempDir dir;
    const std::string logFile = platform::ToWindowsPath(dir.Path() + "/Pelagor.log");
    ASSERT_TRUE(GetMainLog()->Open(logFile.c_str()));
    EXPECT_EXIT(CScreensaverApp::OnCrash(), ::testing::ExitedWithCode(1), Not(HasSubstr("crash report")));

    // This day would be stored as "151226", which differs from the text in the registry, so a
    // report is allowed again.
    SetToday(2026, 12, 15);
    EXPECT_EXIT(
        {
            LogMessage(GetMainLog(), "before the crash\n");
            Reporting().onCrashReport = [](const std::vector<std::string>& files) {
                // The log file was given up for the report: nothing more reaches it.
                LogMessage(GetMainLog(), "after the crash\n");
                // The first file of the report is the log, the second the dump. Reading it here
                // shows what it held at the moment of sending.
                const std::string written = ReadFileBytes(platform::MapPath(files[0]));
                fprintf(stderr, "before: %d after: %d\n", written.find("before the crash") != std::string::npos,
                        written.find("after the crash") != std::string::npos);
            };
            CScreensaverApp::OnCrash();
        },
        ::testing::ExitedWithCode(1),
        "crash report: .*Pelagor\\.log \\| C:\\\\Windows\\\\Temp\\\\minidump\\.dmp\nbefore: 1 after: 0\n");
}

class SettingsProgramTest : public StartupTest {
protected:
    // Runs an application whose loop ends at once, after the S key asked for the settings.
    void RunAfterSKey() {
        CTestScreensaver& app = MakeApp();
        app.m_bOpenSettingsOnExit = 1;
        // Posted before Run, so the loop finds the quit message waiting and ends.
        PostQuitMessage(0);
        app.Run();
    }
    // A recording stand-in for the settings program in the system folder.
    std::string PlaceSettingsProgram(const std::string& name) {
        // CreateDirectoryA makes one level at a time, so the parent comes first. A failure because
        // the folder is already there is ignored.
        CreateDirectoryA("C:\\Windows", nullptr);
        CreateDirectoryA("C:\\Windows\\System32", nullptr);
        const std::string path = platform::MapPath("C:\\Windows\\System32\\" + name);
        // copy_file throws when the target exists, so a test has to remove each program before it
        // places the same name again.
        std::filesystem::copy_file(TestHelperProgram(), path);
        return path;
    }
};

TEST_F(SettingsProgramTest, StartsTheSettingsProgramQuoted) {
    TempDir dir;
    const std::string record = dir.Path() + "/settings.txt";
    setenv("PELAGOR_HELPER_ARGS_FILE", record.c_str(), 1);
    // On NTFS, in either spelling, the program's name has underscores; on FAT32 it has spaces,
    // which is where the quotes count.
    struct Case {
        const char* fileSystem;
        const char* placed;
        const char* started;
    } cases[] = {
        {"NTFS", "Pelagor_3D_Screensaver.scr", "C:\\Windows\\System32\\Pelagor_3D_Screensaver.scr"},
        {"ntfs", "Pelagor_3D_Screensaver.scr", "C:\\Windows\\System32\\Pelagor_3D_Screensaver.scr"},
        {"FAT32", "Pelagor 3D Screensaver.scr", "C:\\Windows\\System32\\Pelagor 3D Screensaver.scr"},
    };
    for (const Case& c : cases) {
        pt::SetVolumeFileSystem(c.fileSystem);
        const std::string placed = PlaceSettingsProgram(c.placed);
        // A program named after the first word of the path must not run instead.
        const std::string decoy = PlaceSettingsProgram("Pelagor");
        const size_t start = GetMainLog()->GetText().size();
        RunAfterSKey();
        EXPECT_EQ(ReadFileBytes(record).substr(0, ReadFileBytes(record).find('\n')),
                  "\"" + std::string(c.started) + "\"")
            << c.fileSystem;
        EXPECT_THAT(GetMainLog()->GetText().substr(start),
                    HasSubstr("Opening settings window: " + std::string(c.started) + " ... succeeded\n"));
        std::filesystem::remove(placed);
        std::filesystem::remove(decoy);
        // Removed so that the next round cannot pass on an old record.
        std::filesystem::remove(record);
    }
    unsetenv("PELAGOR_HELPER_ARGS_FILE");
}

TEST_F(SettingsProgramTest, FailedStartOpensTheHtmlPage) {
    pt::RecordShellExecute(true);
    // No program has been placed, so the start fails; 2 is the Windows code for a file not found.
    RunAfterSKey();
    EXPECT_THAT(NewLog(), HasSubstr("Opening settings window: C:\\Windows\\System32\\Pelagor 3D Screensaver.scr ... "
                                    "failed (2)\n"));
    const auto calls = pt::ShellExecuteCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, "open");
    // The page is looked for in the Windows folder itself, one level above the System32 folder of
    // the program.
    EXPECT_EQ(calls[0].file, "C:\\Windows\\Pelagor 3D Screensaver.html");
    EXPECT_EQ(calls[0].show, SW_SHOWNORMAL);
}

}  // namespace
}  // namespace pelagor::test
