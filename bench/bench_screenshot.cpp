// One 1920 x 1080 screenshot (display mode, scratch surface, front-buffer copy, JPEG file)
// against encoding the same pixels to a JPEG file straight from memory: the ratio is what the
// device's read-back adds to the encoding.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "BenchRatio.h"
#include "Reporting/Screenshot.h"
#include "platform/D3DX9.h"
#include "platform/Direct3D9.h"

namespace {

// Both sides of the ratio work on pictures of this size; Paint, the device's back buffer and the
// off-screen surface all use these two numbers.
constexpr UINT kWidth = 1920, kHeight = 1080;

// Gradients with a little grain, so the encoder has the work of a real picture.
void Paint(IDirect3DSurface9* surface) {
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, 0))) return;
    uint32_t grain = 12345;
    for (UINT y = 0; y < kHeight; ++y) {
        // Rows lie Pitch bytes apart, which may be more than width times four, so the row start is
        // found in bytes before the cast to pixels.
        auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
        for (UINT x = 0; x < kWidth; ++x) {
            // The multiplication wraps modulo 2^32, which unsigned arithmetic allows. Only the top
            // four bits are used, giving grain of 0 to 15; the low bits of such a generator repeat
            // quickly.
            grain = grain * 1664525u + 1013904223u;
            const DWORD noise = grain >> 28;
            // No channel can carry into its neighbour: red reaches at most 95 + 15 = 110, green
            // 159 + 15 = 174 and blue 128 + 95 + 15 = 238.
            row[x] = 0xff000000u | (x * 96 / kWidth + noise) << 16 | (y * 160 / kHeight + noise) << 8 |
                     (128 + y * 96 / kHeight + noise);
        }
    }
    surface->UnlockRect();
}

void BM_Screenshot(benchmark::State& state) {
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
    // array, not a pointer to a literal.
    char folder[] = "/tmp/pelagor-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no folder");
        return;
    }
    // The environment is set before the first Direct3D call, so that the settings are in place
    // when the device is created.
    setenv("PELAGOR_HOME", folder, 1);
    setenv("PELAGOR_DISPLAYS", "1920x1080", 1);
    setenv("PELAGOR_DRAW_BACKEND", "counting", 1);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS present = {};
    present.Windowed = TRUE;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.BackBufferFormat = D3DFMT_X8R8G8B8;
    present.BackBufferWidth = kWidth;
    present.BackBufferHeight = kHeight;
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* pixels = nullptr;
    IDirect3DSurface9* back = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &present,
                                         &device))) {
        state.SkipWithError("no device");
        return;
    }
    device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pixels, nullptr);
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    Paint(pixels);
    // UpdateSurface copies from system memory to the default pool and needs equal formats, hence
    // X8R8G8B8 on both surfaces. Present then brings the painted picture to the front, where the
    // screenshot reads it.
    device->UpdateSurface(pixels, nullptr, back, nullptr);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    ReportRatio(
        state, "screenshot/encode", 2,
        [&] { TakeScreenshot(0, false, device, nullptr, "C:\\screenshot.jpg"); },
        [&] { D3DXSaveSurfaceToFileA("C:\\encoded.jpg", D3DXIFF_JPG, pixels, nullptr, nullptr); });
    // The surfaces go before the device that made them; the folder goes last, after the final file
    // has been written.
    back->Release();
    pixels->Release();
    device->Release();
    d3d->Release();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Screenshot)->Unit(benchmark::kMillisecond);

}  // namespace
