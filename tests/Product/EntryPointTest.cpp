// The renderer's entry point: the command line WinMain receives, and how the application is run
// and torn down whatever Create and Run do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "ProductTestSupport.h"
#include "platform/Testing.h"
#include "platform/WinMain.h"

namespace pelagor::test {
namespace {

// An application whose Create and Run are scripted; it tells when it is destroyed.
class CScriptedApp : public CPelagorApp {
public:
    CScriptedApp(bool* destroyed, HRESULT createResult, int runResult, bool runThrows)
        : CPelagorApp("renderer.exe"), m_destroyed(destroyed), m_createResult(createResult),
          m_runResult(runResult), m_runThrows(runThrows) {}
    ~CScriptedApp() override { *m_destroyed = true; }
    // What a start-up that got as far as the window and the Direct3D object leaves.
    HRESULT Create(HINSTANCE) override {
        m_hWnd = CreateWindowExA(0, "STATIC", "main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        lastWindow = m_hWnd;
        m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        return m_createResult;
    }
    int Run() override {
        ++runs;
        if (m_runThrows) throw std::runtime_error("run failed");
        return m_runResult;
    }
    static inline int runs = 0;
    static inline HWND lastWindow = nullptr;

private:
    bool* m_destroyed;
    HRESULT m_createResult;
    int m_runResult;
    bool m_runThrows;
};

using EntryPointTest = ProductTest;

TEST(WinMainCommandLineTest, TextAfterTheProgramToken) {
    const std::pair<const char*, const char*> cases[] = {
        {"\"C:\\Program Files\\pelagor\\Pelagor 3D Screensaver.exe\" /TESTINGMODE=3,2,2", "/TESTINGMODE=3,2,2"},
        {"renderer.exe   /w /a", "/w /a"},
        {"\"renderer.exe\"", ""},
        {"renderer.exe\t/s", "/s"},
        {"", ""},
    };
    for (const auto& [line, expected] : cases) EXPECT_STREQ(platform::CommandLineAfterProgram(line), expected) << line;
}

TEST_F(EntryPointTest, FailedCreateRunsNothingAndStillTearsDown) {
    bool destroyed = false;
    CScriptedApp::runs = 0;
    EXPECT_EQ(RunRendererApplication(std::make_unique<CScriptedApp>(&destroyed, E_FAIL, 5, false), nullptr), 0);
    EXPECT_EQ(CScriptedApp::runs, 0);
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(IsWindow(CScriptedApp::lastWindow));
    const std::string log = NewLog();
    const size_t device = log.find("Release m_pd3dDevice\n");
    ASSERT_NE(device, std::string::npos);
    EXPECT_NE(log.find("Release m_pD3D\n", device), std::string::npos);
}

// A start refused for a reason of its own ends with that reason's code: here the runtime folder's
// disk is full, so the instance mutex cannot be made.
TEST_F(EntryPointTest, ARefusedStartEndsWithItsOwnCode) {
    platform::testing::FailFileReservations(ENOSPC);
    ::testing::internal::CaptureStderr();
    const int code = RunRendererApplication(std::make_unique<CPelagorApp>("renderer.exe"), nullptr);
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    platform::testing::FailFileReservations(0);
    EXPECT_EQ(code, int(CScreensaverApp::kExitNoNamedObjects));
    EXPECT_THAT(terminal, ::testing::HasSubstr("pelagor: Pelagor 3D Screensaver cannot start: the named object "
                                               "\"Quorvane Screensaver mutex\" cannot be made"));
}

TEST_F(EntryPointTest, RunsResultIsTheExitCodeAndTheWindowGoes) {
    bool destroyed = false;
    CScriptedApp::runs = 0;
    EXPECT_EQ(RunRendererApplication(std::make_unique<CScriptedApp>(&destroyed, S_OK, 7, false), nullptr), 7);
    EXPECT_EQ(CScriptedApp::runs, 1);
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(IsWindow(CScriptedApp::lastWindow));
}

TEST_F(EntryPointTest, AnExceptionFromRunStillDestroysTheApplication) {
    bool destroyed = false;
    EXPECT_THROW(RunRendererApplication(std::make_unique<CScriptedApp>(&destroyed, S_OK, 0, true), nullptr),
                 std::runtime_error);
    EXPECT_TRUE(destroyed);
}

TEST_F(EntryPointTest, TheProductsNamesAndTheWidescreenKey) {
    CPelagorApp app("renderer.exe");
    EXPECT_EQ(app.GetAppName(), "Pelagor");
    EXPECT_EQ(app.m_strFullName, "Pelagor 3D Screensaver");
    EXPECT_EQ(app.m_strWallpaperName, "Pelagor 3D Animated Wallpaper");
    EXPECT_EQ(app.GetProductId(), "pelagor");
    EXPECT_EQ(app.GetVersionString(), "1.1");
    EXPECT_EQ(app.m_bNoWidescreenKey, 1);
}

}  // namespace
}  // namespace pelagor::test
