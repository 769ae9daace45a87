#pragma once
// A small product on the application frame, in the manner of the real one: it clears every
// monitor's view, counts the frame's calls into it and can be told to fail them.
#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/D3DApplication.h"
#include "Engine/StateManager.h"
#include "ReportingDoubles.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "common/TempFolders.h"
#include "platform/Shell.h"
#include "platform/Testing.h"
#include "platform/testing/ModuleFile.h"

namespace pelagor::test {

class CTestProduct : public CD3DApplication {
public:
    explicit CTestProduct(const std::string& commandLine = "renderer.exe") : CD3DApplication(commandLine) {}

    // Every adapter starts in its desktop mode, as the screen-saver application chooses.
    HRESULT SetGraphicsQuality() override {
        for (DWORD a = 0; a < m_dwNumAdapters; ++a) ChooseDisplayModes(a);
        return graphicsQualityResult;
    }
    int OnBeforeCreateDevice() override {
        if (fullScreen) m_bWindowed = 0;
        return 0;
    }
    HRESULT OneTimeInit() override {
        ++oneTimeInits;
        return oneTimeInitResult;
    }
    // As the screen-saver application does: reset through the state cache, and the clock runs
    // again once the device is back.
    HRESULT ResetDevice() override {
        ++resets;
        if (GetStateManager()->ResetDevice(&m_PresentParams)) m_pGlobalTimer->Resume();
        return S_OK;
    }
    HRESULT UpdateFrame() override {
        ++updates;
        return updateResult;
    }
    HRESULT Render() override {
        renderTimes.push_back(timeGetTime());
        m_pd3dDevice->BeginScene();
        m_pd3dDevice->Clear(0, nullptr, depthTested ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER : D3DCLEAR_TARGET, clearColor,
                            1.0f, 0);
        if (depthTested) {  // as the scene draws: against the frame's depth buffer
            struct Vertex {
                float x, y, z, rhw;
                D3DCOLOR colour;
            };
            const Vertex triangle[3] = {{10.f, 10.f, 0.5f, 1.f, 0xffff0000}, {200.f, 30.f, 0.5f, 1.f, 0xffff0000},
                                        {40.f, 150.f, 0.5f, 1.f, 0xffff0000}};
            m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
            m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
            m_pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex));
        }
        m_pd3dDevice->EndScene();
        if (quitAfterRenders && renderTimes.size() == quitAfterRenders) PostQuitMessage(7);
        return renderResult;
    }
    int OnReleaseDevice() override { return ++releases; }
    int FinalCleanup() override { return ++finalCleanups; }
    // Every other head shows its desktop mode.
    void ChooseDisplayModes(UINT adapter) override {
        D3DAdapterInfo& a = m_Adapters[adapter];
        a.devices[0].dwCurrentMode =
            FindModeIndex(adapter, a.d3ddmDesktop.Width, a.d3ddmDesktop.Height, a.d3ddmDesktop.Format);
    }
    std::string Translate(const std::string& text) override { return translate ? "[" + text + "]" : text; }
    void AcquireInput(HWND hwnd) override {
        inputWindows.push_back(hwnd);
        oneTimeInitsBeforeInput = oneTimeInits;
    }

    bool fullScreen = false;
    bool translate = false;
    bool depthTested = false;  // each frame also clears depth and draws a triangle tested against it
    D3DCOLOR clearColor = 0xff2060c0;
    HRESULT graphicsQualityResult = S_OK, oneTimeInitResult = S_OK, updateResult = S_OK, renderResult = S_OK;
    int oneTimeInits = 0, resets = 0, updates = 0, releases = 0, finalCleanups = 0;
    size_t quitAfterRenders = 0;
    std::vector<DWORD> renderTimes;
    std::vector<HWND> inputWindows;  // the windows handed to AcquireInput
    int oneTimeInitsBeforeInput = -1;
};

// A fixture holding one application of the test's kind; its device, Direct3D object and windows
// go with the test.
template <class App>
class ApplicationTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        platform::testing::ResetDirect3D();
        platform::testing::ResetShell();
        SetDebugTimerMode(0);
        ResetReporting();
        m_logStart = GetMainLog()->GetText().size();
    }
    void TearDown() override {
        ReleaseApp();
        // A screen-saver application's Create installs the crash hooks; a later fatal path in this
        // process must not relaunch the test program.
        CrashHook = nullptr;
        ReportHook = nullptr;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        SetDebugTimerMode(0);
        platform::testing::ResetDirect3D();
        platform::testing::SetCommandLine("");
        PelagorTest::TearDown();
    }
    // The process's own command line is the test program's (in a death test's copy, with gtest's
    // flags and the source's path): the application reads the one it was given there too.
    App& MakeApp(const std::string& commandLine = "renderer.exe") {
        ReleaseApp();
        platform::testing::SetCommandLine(commandLine);
        m_app = std::make_unique<App>(commandLine);
        return *m_app;
    }
    void ReleaseApp() {
        if (!m_app) return;
        if (m_app->m_pd3dDevice) m_app->Cleanup();
        // Tests that only enumerate hold the Direct3D object without a device.
        if (m_app->m_pD3D) m_app->m_pD3D->Release();
        m_app->m_pD3D = nullptr;
        for (DWORD i = 0; i < m_app->m_dwNumMonitors; ++i)
            if (m_app->m_Monitors[i].hWnd) DestroyWindow(m_app->m_Monitors[i].hWnd);
        m_app.reset();
    }
    // What the log received since the test began.
    std::string NewLog() const { return GetMainLog()->GetText().substr(m_logStart); }

    std::unique_ptr<App> m_app;
    size_t m_logStart = 0;
};

using FrameTest = ApplicationTest<CTestProduct>;

}  // namespace pelagor::test
