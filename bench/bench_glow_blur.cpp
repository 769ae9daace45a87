// The glow's blur as it ships (3 passes of 8 taps over a 1024x1024 target): passes that write a
// target without alpha against the same passes clearing a target with alpha and adding onto it.
// Both pictures are the same; the ratio is what the clear and the blending cost.
#include <benchmark/benchmark.h>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "Engine/BlurRender.h"
#include "Engine/StateManager.h"

namespace {

constexpr UINT kSize = 1024;

IDirect3DTexture9* LitTarget(IDirect3DDevice9* device, D3DFORMAT format) {
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture,
                                     nullptr)))
        return nullptr;
    IDirect3DSurface9 *surface = nullptr, *screen = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    device->GetRenderTarget(0, &screen);
    device->SetRenderTarget(0, surface);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    const D3DRECT band = {0, 0, LONG(kSize), LONG(kSize / 8)};
    device->Clear(1, &band, D3DCLEAR_TARGET, 0xFF4080C0, 1.f, 0);
    device->SetRenderTarget(0, screen);
    screen->Release();
    surface->Release();
    return texture;
}

// Waits until the texture's picture is drawn: one texel of it copied out and read back.
void Finish(IDirect3DDevice9* device, IDirect3DTexture9* texture, IDirect3DSurface9* texel) {
    IDirect3DSurface9* surface = nullptr;
    if (!texture || FAILED(texture->GetSurfaceLevel(0, &surface))) return;
    ReadBackOneTexel(device, surface, texel);
    surface->Release();
}

// One blur's passes against another's, each finished.
void ReportBlurRatio(benchmark::State& state, const char* counter, IDirect3DDevice9* device, IDirect3DSurface9* texel,
                     CRandomBlur& candidate, CRandomBlur& reference) {
    const auto blur = [&](CRandomBlur& target) {
        device->BeginScene();
        IDirect3DTexture9* result = target.Render();
        device->EndScene();
        Finish(device, result, texel);
    };
    ReportRatio(state, counter, 1, [&] { blur(candidate); }, [&] { blur(reference); });
}

void BM_BlurWritingAgainstClearAndAdd(benchmark::State& state) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* device = CreateBenchDevice(d3d, 64, 64, true);
    IDirect3DTexture9* opaque = device ? LitTarget(device, D3DFMT_X8R8G8B8) : nullptr;
    IDirect3DTexture9* withAlpha = device ? LitTarget(device, D3DFMT_A8R8G8B8) : nullptr;
    IDirect3DSurface9* texel = nullptr;
    if (device) device->CreateRenderTarget(1, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &texel, nullptr);
    if (opaque && withAlpha && texel) {
        GetStateManager()->SetDevice(device);
        {
            CRandomBlur writing(device, opaque, 0), adding(device, withAlpha, 0);
            writing.SetPassesAndTaps(3, 8, 0.05f);
            adding.SetPassesAndTaps(3, 8, 0.05f);
            ReportBlurRatio(state, "writing/adding", device, texel, writing, adding);
        }
        GetStateManager()->SetDevice(nullptr);
    } else {
        state.SkipWithError("no device for 1024x1024 targets");
    }
    for (IUnknown* object : {static_cast<IUnknown*>(texel), static_cast<IUnknown*>(opaque),
                             static_cast<IUnknown*>(withAlpha), static_cast<IUnknown*>(device)})
        if (object) object->Release();
    d3d->Release();
}
BENCHMARK(BM_BlurWritingAgainstClearAndAdd)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same passes told that only the source's top band is lit against passes over the whole
// target: the cut ones draw only as far as the taps carry the band (the same picture).
void BM_BlurOfALitBandAgainstTheWholeTarget(benchmark::State& state) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* device = CreateBenchDevice(d3d, 64, 64, true);
    IDirect3DTexture9* source = device ? LitTarget(device, D3DFMT_X8R8G8B8) : nullptr;
    IDirect3DSurface9* texel = nullptr;
    if (device) device->CreateRenderTarget(1, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &texel, nullptr);
    if (source && texel) {
        GetStateManager()->SetDevice(device);
        {
            CRandomBlur cut(device, source, 0), whole(device, source, 0);
            cut.SetPassesAndTaps(3, 8, 0.05f);
            whole.SetPassesAndTaps(3, 8, 0.05f);
            cut.SetLitArea(0.f, 0.f, 1.f, 1.f / 8.f);
            ReportBlurRatio(state, "cut/whole", device, texel, cut, whole);
        }
        GetStateManager()->SetDevice(nullptr);
    } else {
        state.SkipWithError("no device for 1024x1024 targets");
    }
    for (IUnknown* object :
         {static_cast<IUnknown*>(texel), static_cast<IUnknown*>(source), static_cast<IUnknown*>(device)})
        if (object) object->Release();
    d3d->Release();
}
BENCHMARK(BM_BlurOfALitBandAgainstTheWholeTarget)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
