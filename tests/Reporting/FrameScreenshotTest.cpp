// The frame's testing-mode series written by the real screenshot service, with usage reporting
// switched off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "D3DApplication/D3DApplication.h"
#include "Reporting/ReportingServices.h"
#include "AppCommon/RegistryUtils.h"
#include "DesktopModeApp.h"
#include "JpegReader.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// Opaque ARGB: red 32, green 96, blue 192. The first test allows a difference of 6, since JPEG
// compression shifts colours slightly.
constexpr D3DCOLOR kSea = 0xff2060c0;

// Fills the whole render target with one colour in each Render call, so a shot can be checked
// without a stored picture.
class ClearingProduct : public DesktopModeApp {
public:
    explicit ClearingProduct(const std::string& commandLine) : DesktopModeApp(commandLine) {}
    HRESULT Render() override {
        m_pd3dDevice->BeginScene();
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kSea, 1.0f, 0);
        m_pd3dDevice->EndScene();
        return S_OK;
    }
};

// Ready file names are relative: they land in the current folder.
class InFolder {
public:
    // The previous folder is saved before the switch, because the destructor returns to it.
    // Declare this after the TempDir it enters: locals are destroyed in reverse, so the process
    // leaves the folder before the TempDir's destructor runs.
    explicit InFolder(const std::string& folder) : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

class FrameScreenshotTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        pt::ResetDirect3D();
        // DesktopModeApp takes the desktop mode, so this display size is also the size the shots
        // must have.
        pt::SetDisplays("640x480");
        WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane", "DisableAnalytics", "", true);
    }
    void TearDown() override {
        if (m_app) {
            // TearDown also runs after a failed ASSERT, so each resource is checked first. The
            // device goes before the windows, and the Direct3D object last.
            if (m_app->m_pd3dDevice) m_app->Cleanup();
            for (DWORD i = 0; i < m_app->m_dwNumMonitors; ++i)
                if (m_app->m_Monitors[i].hWnd) DestroyWindow(m_app->m_Monitors[i].hWnd);
            if (m_app->m_pD3D) m_app->m_pD3D->Release();
            // Cleared so that nothing run by the reset below can reach the object just released.
            m_app->m_pD3D = nullptr;
            m_app.reset();
        }
        pt::ResetDirect3D();
        // A testing run set the deterministic timer, at its screenshot step, for the process.
        if (IsDebugTimerMode()) GetGlobalTimer()->SetSpeed(0.01f);
        // Must follow the speed change above, which is made only while debug timer mode is still
        // on.
        SetDebugTimerMode(0);
        PelagorTest::TearDown();
    }

    std::unique_ptr<ClearingProduct> m_app;
};

TEST_F(FrameScreenshotTest, TestingModeWritesItsSeriesThroughTheService) {
    TempDir current;
    InFolder in(current.Path());
    m_app = std::make_unique<ClearingProduct>("renderer.exe /TESTINGMODE=2,1,1");
    ASSERT_EQ(m_app->Create(nullptr), S_OK);
    EXPECT_EQ(m_app->Run(), 0);
    for (const char* name : {"Undefined01.jpg", "Undefined02.jpg"}) {
        const DecodedJpeg shot = ReadJpeg(current.Path() + "/" + name);
        // The size checks are fatal because pixel (320, 240), the middle of 640x480, could lie
        // outside a smaller picture.
        ASSERT_EQ(shot.width, 640) << name;
        ASSERT_EQ(shot.height, 480) << name;
        EXPECT_TRUE(NearColor(shot.At(320, 240), kSea, 6)) << name << std::hex << " " << shot.At(320, 240);
    }
    // The series belongs in the current folder, so the user's Pictures folder must stay empty.
    EXPECT_TRUE(std::filesystem::is_empty(platform::MapPath("C:\\Users\\" + platform::UserName() + "\\Pictures")));
}

// A shot that cannot be written (a folder holds its name) fails the run; the next shot is still taken.
TEST_F(FrameScreenshotTest, AShotThatCannotBeWrittenFailsTheRun) {
    TempDir current;
    InFolder in(current.Path());
    std::filesystem::create_directory(current.Path() + "/Undefined01.jpg");
    m_app = std::make_unique<ClearingProduct>("renderer.exe /TESTINGMODE=2,0,0");
    ASSERT_EQ(m_app->Create(nullptr), S_OK);
    EXPECT_NE(m_app->Run(), 0);
    // The blocking folder must survive the run: the shot may neither delete nor replace it.
    EXPECT_TRUE(std::filesystem::is_directory(current.Path() + "/Undefined01.jpg"));
    EXPECT_EQ(ReadJpeg(current.Path() + "/Undefined02.jpg").width, 640);
    EXPECT_NE(GetMainLog()->GetText().find("Screenshot series FAILED: 1 of 2 shots not written\n"), std::string::npos);
}

}  // namespace
}  // namespace pelagor::test
