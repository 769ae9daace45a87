// The frame's own cost per frame (frame step with update, an empty scene and the fade check,
// then the present) against a bare loop that calls the device directly.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BareFrame.h"
#include "BenchRatio.h"
#include "D3DApplication/D3DApplication.h"
#include "Reporting/ReportingServices.h"

// Usage reporting stays off in the benchmark.
bool IsAnalyticsDisabled() { return true; }
std::shared_ptr<GoogleAnalytics4> InitAnalytics(const FrameFacts&, CMultimediaTimer&, std::string&, float&) {
    return nullptr;
}
void SendPeriodicAnalytics(GoogleAnalytics4&, CMultimediaTimer&, const std::string&, float&) {}
void TakeScreenshot(UINT, bool, int, IDirect3DDevice9*, const char*, const std::string&) {}

namespace {

class EmptyScene : public CD3DApplication {
public:
    EmptyScene() : CD3DApplication("bench") {}
    HRESULT Render() override {
        m_pd3dDevice->BeginScene();
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
        m_pd3dDevice->EndScene();
        return S_OK;
    }
};

void FrameStep(EmptyScene& app) {
    app.FrameStep();
    app.PresentFrame();
}

void BM_FrameOwnCost(benchmark::State& state) {
    setenv("PELAGOR_DISPLAYS", "640x480", 1);
    EmptyScene app;
    if (FAILED(app.Create(nullptr))) {
        state.SkipWithError("no device");
        return;
    }
    IDirect3DDevice9* device = app.m_pd3dDevice;
    ReportRatio(state, "frame/bare", 50, [&] { FrameStep(app); }, [&] { BareFrame(device); });
    app.Cleanup();
    DestroyWindow(app.m_hWnd);
}
BENCHMARK(BM_FrameOwnCost)->Unit(benchmark::kMillisecond);

}  // namespace
