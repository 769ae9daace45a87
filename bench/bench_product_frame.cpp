// One frame of the product on its shipped scenes at 1280x720 (states, fog, the creatures' steps,
// the moving ocean surface, both scenes, seaweed, glow, sun rays and plankton) against drawing the
// same two scenes alone: the ratio is what the product's frame adds, at quality 4 (with the glow
// where the device allows it) and at quality 0. Every frame steps the clock as the frame loop does,
// starts with the frame's own clear of colour and depth (without it every draw after the first
// frame fails the depth test, and the rasteriser shades nothing) and ends with the drawing finished.
// The frame alone at qualities 1 and 0 (a software rasteriser's start) gives its milliseconds and
// the CPU time of all the process's threads, the rasteriser's included.
// Another benchmark times each of the frame's passes on its own, the median frame's milliseconds of
// wall time and of all threads' CPU (`<pass>Cpu`: the rasteriser's work, which a loaded machine's
// wall time blurs); the last sets the creatures' draw per triangle against the main scene's.
// On a software rasteriser a draw that samples a target waits until every queued draw is drawn, so
// the glow's chain (source, three blur passes, the composite) runs one rasteriser pass after
// another while the main thread idles: it waits first for the main scene's drawing, then about
// 3 ms on each blur pass and the composite. The sun rays then draw after all of it. That chain,
// not the main thread, is what the quality-4 ratio measures there (about 1.5 on eight cores).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "Product/PelagorApp.h"
#include "platform/CRT.h"
#include "Scene/Scene.h"
#include "Utils/Timer.h"
#include "platform/testing/Direct3D.h"

namespace {

class QualityApp : public CPelagorApp {
public:
    explicit QualityApp(int quality) : CPelagorApp("bench"), m_quality(quality) {}
    void SetDefaultSettings() override {
        // Start-up seeds the random numbers from the clock just before: the same start (camera,
        // schools, rays) every run instead, so that runs compare.
        srand(1);
        CPelagorApp::SetDefaultSettings();
        m_Settings.Get("GraphicsQuality") = Node::Value(m_quality);
        m_Settings.Get("UseDesktopRes") = Node::Value(1);
        m_Settings.Get("DisableSound") = Node::Value(1);
    }
    D3DCOLOR ClearColour() const { return m_dwClearColor; }

private:
    int m_quality;
};

// Waits until the back buffer's picture is drawn: one texel of it copied out and read back.
class FrameFinish {
public:
    explicit FrameFinish(IDirect3DDevice9* device) : m_device(device) {
        device->CreateRenderTarget(1, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &m_texel, nullptr);
    }
    ~FrameFinish() {
        if (m_texel) m_texel->Release();
    }
    FrameFinish(const FrameFinish&) = delete;
    FrameFinish& operator=(const FrameFinish&) = delete;
    void operator()() {
        IDirect3DSurface9* back = nullptr;
        if (!m_texel || FAILED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return;
        ReadBackOneTexel(m_device, back, m_texel);
        back->Release();
    }

private:
    IDirect3DDevice9* m_device;
    IDirect3DSurface9* m_texel = nullptr;
};

double ProcessCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The share of the back buffer's pixels that are neither of `colours`: after a fill with a colour
// of its own, a frame whose draws all fail (a depth test against the last frame, colour writes
// left off) leaves it and the clear colour alone.
double DrawnShare(IDirect3DDevice9* device, std::initializer_list<D3DCOLOR> colours) {
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return 0;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    size_t drawn = 0;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(back, copy)) && SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (UINT y = 0; y < desc.Height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
            for (UINT x = 0; x < desc.Width; ++x)
                drawn += std::none_of(colours.begin(), colours.end(),
                                      [&](D3DCOLOR c) { return (row[x] & 0xFFFFFF) == (c & 0xFFFFFF); });
        }
        copy->UnlockRect();
    }
    if (copy) copy->Release();
    back->Release();
    return desc.Width && desc.Height ? double(drawn) / (double(desc.Width) * desc.Height) : 0;
}

// The stepped clock instead of the real one: the start (loading, the first camera) and every frame
// after it are the same in every run, so that runs compare.
struct SteppedClock {
    SteppedClock() { SetDebugTimerMode(1); }
};

// One 1280x720 monitor, described before the application makes its Direct3D object.
struct Monitor1280x720 {
    Monitor1280x720() { setenv("PELAGOR_DISPLAYS", "1280x720", 1); }
};

struct StartedProduct {
    explicit StartedProduct(int quality) : app(quality) {
        ready = SUCCEEDED(app.Create(nullptr)) && app.m_pMainScene && app.GetUnitsScene();
        IDirect3DSurface9* back = nullptr;
        D3DSURFACE_DESC desc{};
        if (ready && SUCCEEDED(app.m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
            back->GetDesc(&desc);
            back->Release();
        }
        ready = ready && desc.Width == 1280 && desc.Height == 720;
    }
    ~StartedProduct() {
        if (app.m_pd3dDevice) app.Cleanup();
    }
    bool Ready(benchmark::State& state) const {
        if (!ready) state.SkipWithError("the product did not start on its packs at 1280x720");
        return ready;
    }
    SteppedClock clock;
    Monitor1280x720 monitor;
    QualityApp app;
    bool ready = false;
};

// What the frame loop does before drawing: the clock's step and the product's own update, so that
// the sea moves from frame to frame (the stepped clock keeps runs alike).
void StepFrame(CPelagorApp& app) {
    GetGlobalTimer()->Update();
    app.UpdateFrame();
}

// One whole frame of the product, finished.
void DrawProductFrame(CPelagorApp& app, FrameFinish& finish) {
    StepFrame(app);
    app.m_pd3dDevice->BeginScene();
    app.ClearFrame();
    app.RenderScene();
    app.m_pd3dDevice->EndScene();
    finish();
}

void BM_ProductFrameAgainstScenesAlone(benchmark::State& state) {
    StartedProduct started(int(state.range(0)));
    if (!started.Ready(state)) return;
    CPelagorApp& app = started.app;
    IDirect3DDevice9* device = app.m_pd3dDevice;
    FrameFinish finish(device);
    const auto product = [&] { DrawProductFrame(app, finish); };
    const auto scenes = [&] {
        device->BeginScene();
        app.ClearFrame();
        app.GetUnitsScene()->Render();
        app.m_pMainScene->Render();
        device->EndScene();
        finish();
    };
    product();  // the first frame builds the water and compiles its effect
    scenes();   // the scenes alone draw with states of their own: their programs compile here too
    ReportMedianRatio(state, "product/scenes", 1, product, scenes);
    state.counters["glow"] = app.IsGlowReady() ? 1 : 0;
    // The sea fills the screen: most of the frame is drawn over whatever was there.
    constexpr D3DCOLOR kFill = 0xFFFF00FF;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kFill, 1.f, 0);
    product();
    const double drawn = DrawnShare(device, {kFill, started.app.ClearColour()});
    state.counters["drawn"] = drawn;
    if (drawn < 0.5) state.SkipWithError("the product's frame left most of the screen as it was");
}
BENCHMARK(BM_ProductFrameAgainstScenesAlone)
    ->Arg(4)
    ->Arg(0)
    ->ArgName("quality")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)  // a handful of frames at quality 4 otherwise
    ->UseRealTime();

// The product's whole frame alone, finished: a software rasteriser's frame rate follows it.
void BM_ProductFrame(benchmark::State& state) {
    StartedProduct started(int(state.range(0)));
    if (!started.Ready(state)) return;
    CPelagorApp& app = started.app;
    FrameFinish finish(app.m_pd3dDevice);
    DrawProductFrame(app, finish);  // the first frame builds the water and compiles its effect
    for (auto _ : state) DrawProductFrame(app, finish);
}
BENCHMARK(BM_ProductFrame)->Arg(1)->Arg(0)->ArgName("quality")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Milliseconds of each pass of the frame (after the frame's clear), the drawing finished after each.
void BM_ProductFramePasses(benchmark::State& state) {
    StartedProduct started(int(state.range(0)));
    if (!started.Ready(state)) return;
    CPelagorApp& app = started.app;
    IDirect3DDevice9* device = app.m_pd3dDevice;
    FrameFinish finish(device);
    DrawProductFrame(app, finish);
    using Clock = std::chrono::steady_clock;
    struct Pass {
        const char* name;
        std::function<void()> draw;
        std::vector<double> wall{}, cpu{};  // milliseconds, a frame each
        unsigned draws = 0, primitives = 0;
    };
    Pass passes[] = {
        {"ocean", [&] { app.GetOcean().Render(); }},
        {"units", [&] { app.GetUnitsScene()->Render(); }},
        {"main", [&] { app.m_pMainScene->Render(); }},
        {"leaves", [&] { app.RenderLeaves(); }},
        {"glow", [&] { app.RenderGlow(); }},
        // The glow's blur alone, again on the source the glow just drew: the glow's largest part.
        {"glowBlur",
         [&] {
             if (Glow* glow = app.IsGlowReady() ? app.GetGlow() : nullptr) glow->GetBlurTarget()->Render();
         }},
        {"sunrays", [&] { app.RenderSunRays(); }},
        {"plankton", [&] { app.RenderPlankton(); }},
    };
    // The product's steps between the draws, untimed, so that each pass draws what the frame does.
    const auto frame = [&](bool timed) {
        StepFrame(app);
        device->BeginScene();
        app.ClearFrame();
        app.UpdateSharkFlock();
        app.UpdateControlledCamera();
        app.GetOcean().Update();
        app.GetOcean().UpdateEffect();
        app.UpdateBoids();
        finish();
        for (Pass& pass : passes) {
            const platform::testing::DeviceCounters before = platform::testing::GetDeviceCounters(device);
            const auto t0 = Clock::now();
            const double cpu0 = ProcessCpuMilliseconds();
            pass.draw();
            finish();
            if (!timed) continue;
            pass.cpu.push_back(ProcessCpuMilliseconds() - cpu0);
            pass.wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            const platform::testing::DeviceCounters after = platform::testing::GetDeviceCounters(device);
            pass.draws += after.draws - before.draws;
            pass.primitives += after.primitives - before.primitives;
        }
        device->EndScene();
    };
    // The rasteriser builds programs for the states the passes meet first in their own order.
    for (int i = 0; i < 3; ++i) frame(false);
    for (auto _ : state) frame(true);
    // Medians: a frame that still meets a new state pays the rasteriser's compile, not the pass's.
    for (const Pass& pass : passes) {
        const double frames = double(state.iterations());
        state.counters[pass.name] = bench_ratio::Median(pass.wall);
        state.counters[std::string(pass.name) + "Cpu"] = bench_ratio::Median(pass.cpu);
        state.counters[std::string(pass.name) + "Draws"] = pass.draws / frames;
        state.counters[std::string(pass.name) + "Triangles"] = pass.primitives / frames;
    }
    // The shares of the glow's source and blurred texels the frames drew (the rest stays black).
    if (Glow* glow = app.IsGlowReady() ? app.GetGlow() : nullptr) {
        const auto share = [](const RECT& r, IDirect3DTexture9* texture) {
            D3DSURFACE_DESC desc{};
            if (!texture || FAILED(texture->GetLevelDesc(0, &desc)) || !desc.Width || !desc.Height) return 0.0;
            return double(std::max(0L, long(r.right - r.left)) * std::max(0L, long(r.bottom - r.top))) /
                   (double(desc.Width) * double(desc.Height));
        };
        state.counters["glowLitShare"] = share(glow->GetLitSourceRect(), glow->GetSource().GetTexture());
        state.counters["glowBlurShare"] = share(glow->GetBlurTarget()->GetResultRect(), glow->GetBlurredTexture());
    }
}
BENCHMARK(BM_ProductFramePasses)->Arg(4)->Arg(1)->Arg(0)->ArgName("quality")->Unit(benchmark::kMillisecond)->UseRealTime();

// Time per triangle of the units scene (the creatures) against the main scene, each drawn alone
// and finished: what a creature's triangle costs beside one of the sea floor.
void BM_CreaturesPerTriangleAgainstMainScene(benchmark::State& state) {
    StartedProduct started(int(state.range(0)));
    if (!started.Ready(state)) return;
    CPelagorApp& app = started.app;
    IDirect3DDevice9* device = app.m_pd3dDevice;
    FrameFinish finish(device);
    const auto draw = [&](Scene* scene) {
        device->BeginScene();
        app.ClearFrame();
        scene->Render();
        device->EndScene();
        finish();
    };
    const auto triangles = [&](Scene* scene) {
        const unsigned before = platform::testing::GetDeviceCounters(device).primitives;
        draw(scene);
        return double(platform::testing::GetDeviceCounters(device).primitives - before);
    };
    DrawProductFrame(app, finish);
    const double units = triangles(app.GetUnitsScene()), main = triangles(app.m_pMainScene);
    if (units <= 0 || main <= 0) {
        state.SkipWithError("a scene drew no triangles");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration spentUnits{}, spentMain{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        draw(app.GetUnitsScene());
        const auto t1 = Clock::now();
        draw(app.m_pMainScene);
        spentUnits += t1 - t0;
        spentMain += Clock::now() - t1;
    }
    const double perUnits = std::chrono::duration<double>(spentUnits).count() / units;
    const double perMain = std::chrono::duration<double>(spentMain).count() / main;
    state.counters["units/main per triangle"] = perMain > 0 ? perUnits / perMain : 0.0;
    state.counters["units triangles"] = units;
    state.counters["main triangles"] = main;
}
BENCHMARK(BM_CreaturesPerTriangleAgainstMainScene)->Arg(4)->Arg(0)->ArgName("quality")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
