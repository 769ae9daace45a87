#pragma once
// A product that loads in steps behind the loading screen and records what the frame asks of it,
// with a fixture that runs it on the fake clock and the deterministic global timer.
#include <functional>
#include <string>
#include <vector>

#include "Screensaver/OnScreenMessages.h"
#include "ScreensaverTestSupport.h"
#include "Utils/ProcessWideTesting.h"
#include "platform/testing/Desktop.h"

namespace pelagor::test {

class CLoadingProduct : public CTestScreensaver {
public:
    using CTestScreensaver::CTestScreensaver;

    // Estimates `total` items, then loads `steps` of them, `stepSeconds` apart.
    HRESULT LoadScene() override {
        m_nLoadingTotal += total;
        for (unsigned i = 0; i < steps; ++i) {
            if (stepSeconds > 0) platform::testing::AdvanceClock(stepSeconds);
            OnProgress(int(i), steps);
            if (onStep) onStep(i + 1);
        }
        return S_OK;
    }
    void ReleaseScene() override { order.push_back("ReleaseScene"); }
    void FreeSoundLibraries() override { order.push_back("FreeSoundLibraries"); }
    void RenderScene() override {
        ++renders;
        if (drawScene) drawScene();
    }
    HRESULT UpdateFrame() override {
        ++updates;
        if (fadeSeconds > 0) m_fFadeProgress = std::min(1.0f, float(m_pGlobalTimer->GetTime()) / fadeSeconds);
        return S_OK;
    }

    // What reached the input handlers and the volume slot.
    bool OnKeyOrButton(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        ++keyOrButtonCalls;
        return CTestScreensaver::OnKeyOrButton(hwnd, msg, wParam, lParam);
    }
    bool OnMouseMove(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        ++mouseMoveCalls;
        return CTestScreensaver::OnMouseMove(hwnd, msg, wParam, lParam);
    }
    void SetSoundsVolume(int percent, bool only3D) override {
        soundVolumes.push_back(percent);
        CTestScreensaver::SetSoundsVolume(percent, only3D);
    }

    unsigned total = 0, steps = 0;
    int keyOrButtonCalls = 0, mouseMoveCalls = 0;
    std::vector<int> soundVolumes;
    double stepSeconds = 0;
    float fadeSeconds = 0;  // the product's fade-in from the splash, on the global timer
    std::function<void(unsigned done)> onStep;
    std::function<void()> drawScene;
    std::vector<std::string> order;
};

// The deterministic global timer (0.01 s a frame unless told otherwise) and the fake clock, with
// a fresh message list on that timer.
class OverlayTest : public ApplicationTest<CLoadingProduct> {
protected:
    void SetUp() override {
        ApplicationTest<CLoadingProduct>::SetUp();
        platform::testing::UseFakeClock(true);
        SetDebugTimerMode(1);
        GetGlobalTimer()->SetTime(0);
        GetGlobalTimer()->SetSpeed(0.01f);
        ResetProcessWide<OnScreenMessages>();
    }
    void TearDown() override {
        // The deterministic timer's own step again, while it is still the global one: once the
        // frame fixture clears the flag this would set the real timer's speed.
        GetGlobalTimer()->SetSpeed(0.01f);
        ApplicationTest<CLoadingProduct>::TearDown();
        ResetProcessWide<OnScreenMessages>();
        platform::testing::UseFakeClock(false);
        platform::testing::ResetShell();
    }
    // Moves the global timer (and so every local timer on it) on by this many seconds.
    static void Advance(float seconds) {
        CTimer* timer = GetGlobalTimer();
        timer->SetSpeed(seconds);
        timer->Update();
        timer->SetSpeed(0.01f);
    }
    CLoadingProduct& Started(const char* displays, const char* commandLine = "renderer.exe",
                             const std::function<void(CLoadingProduct&)>& before = {}) {
        platform::testing::SetDisplays(displays);
        CLoadingProduct& app = MakeApp(commandLine);
        if (before) before(app);
        EXPECT_EQ(app.Create(nullptr), S_OK) << NewLog();
        return app;
    }
    static void Setting(const char* name, const std::string& text) {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Pelagor 3D Screensaver", name, text,
                                      true),
                  S_OK);
    }
    static void MakerValue(const char* name, const std::string& text) {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane", name, text, true), S_OK);
    }
};

}  // namespace pelagor::test

namespace pelagor::test {

// The platform's simulated desktop shell on a Windows version whose wallpaper window becomes a
// child of the worker window behind the icons; its windows go with the object.
class DesktopWorkerWindows {
public:
    DesktopWorkerWindows() {
        platform::testing::SetShell(platform::testing::ShellDescription());
        platform::testing::SetWindowsVersion(10, 0, 19045);
    }
    ~DesktopWorkerWindows() { platform::testing::ResetShellWindows(); }
    DesktopWorkerWindows(const DesktopWorkerWindows&) = delete;
    DesktopWorkerWindows& operator=(const DesktopWorkerWindows&) = delete;
};

}  // namespace pelagor::test
