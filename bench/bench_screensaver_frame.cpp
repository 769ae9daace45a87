// The screen-saver application's own cost per frame (clears, colour writes, viewports, the
// frame-rate text and the on-screen messages around an empty product scene) against the bare
// frame step that calls the device directly.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BareFrame.h"
#include "BenchRatio.h"
#include "Screensaver/ScreensaverApp.h"

namespace {

class EmptyProduct : public CScreensaverApp {
public:
    EmptyProduct() : CScreensaverApp("bench") {}
    HRESULT UpdateFrame() override { return S_OK; }
    HRESULT LoadScene() override { return S_OK; }
    void ReleaseScene() override {}
    void RenderScene() override {}
};

void BM_ScreensaverFrameOwnCost(benchmark::State& state) {
    setenv("PELAGOR_DISPLAYS", "640x480", 1);
    EmptyProduct app;
    if (FAILED(app.Create(nullptr))) {
        state.SkipWithError("no device");
        return;
    }
    // The frame rate is shown, as with the F key.
    app.m_nShowFPS = 1;
    IDirect3DDevice9* device = app.m_pd3dDevice;
    ReportRatio(
        state, "screensaver/bare", 50,
        [&] {
            app.FrameStep();
            app.PresentFrame();
        },
        [&] { BareFrame(device); });
    app.Cleanup();
    DestroyWindow(app.m_hWnd);
}
BENCHMARK(BM_ScreensaverFrameOwnCost)->Unit(benchmark::kMillisecond);

}  // namespace
