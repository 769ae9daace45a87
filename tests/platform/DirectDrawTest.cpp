// DirectDraw over the virtual displays, and the system libraries that load by name.
#include <gtest/gtest.h>

#include <cstring>

#include "common/TempFolders.h"
#include "platform/DirectDraw.h"
#include "platform/Testing.h"
#include "platform/testing/DirectDraw.h"

namespace t = platform::testing;

namespace {

// Fixture for tests that change global display and driver state. The tests replace the driver
// description and lose surfaces without undoing either, so the resets on both sides of each test
// keep one test's settings out of the next.
class DirectDrawTest : public pelagor::test::PelagorTest {
protected:
    // The base fixture is set up first and torn down last, so both resets run while it is in
    // place. TearDown mirrors the order here.
    void SetUp() override {
        PelagorTest::SetUp();
        t::ResetDirect3D();
        t::ResetDirectDraw();
    }
    void TearDown() override {
        t::ResetDirectDraw();
        t::ResetDirect3D();
        PelagorTest::TearDown();
    }
};

TEST_F(DirectDrawTest, OnlyTheProvidedSystemLibrariesLoad) {
    // A different case, a missing extension or a full path must all still find the library.
    for (const char* name : {"ddraw.dll", "DDRAW.DLL", "ddraw", "C:\\Windows\\System32\\ddraw.dll", "ole32.dll"})
        EXPECT_NE(LoadLibraryA(name), nullptr) << name;
    HMODULE ddraw = LoadLibraryA("ddraw.dll");
    EXPECT_NE(GetProcAddress(ddraw, "DirectDrawCreateEx"), nullptr);
    // Only the Ex entry point is exported. The error code is read straight after the failing call,
    // before another call can replace it.
    EXPECT_EQ(GetProcAddress(ddraw, "DirectDrawCreate"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(LoadLibraryA("bass.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST_F(DirectDrawTest, SurfacesAreChargedAgainstTheAdaptersVideoMemory) {
    // The 64 after the @ is the adapter's memory in megabytes, so the total below is 64 << 20 =
    // 67,108,864 bytes.
    t::SetDisplays("1024x768@64");
    IDirectDraw7* dd = nullptr;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&dd), IID_IDirectDraw7, nullptr), DD_OK);
    DDSCAPS2 caps = {DDSCAPS_VIDEOMEMORY, 0, 0, 0};
    DWORD total = 0, free = 0;
    ASSERT_EQ(dd->GetAvailableVidMem(&caps, &total, &free), DD_OK);
    EXPECT_EQ(total, 64u << 20);
    EXPECT_EQ(free, total);

    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
    desc.dwWidth = 640;
    desc.dwHeight = 480;
    desc.dwBackBufferCount = 1;
    desc.ddsCaps.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    desc.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
    IDirectDrawSurface7* overlay = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &overlay, nullptr), DD_OK);
    dd->GetAvailableVidMem(&caps, &total, &free);
    // One row is 640 * 2 = 1,280 bytes and one buffer 1,280 * 480 = 614,400, so the pair costs
    // exactly 1,228,800 with no row padding charged.
    EXPECT_EQ(total - free, 2u * 640 * 2 * 480);  // front and back buffer, 16 bits a pixel
    IDirectDrawSurface7* back = nullptr;
    DDSCAPS2 backCaps = {};
    EXPECT_EQ(overlay->GetAttachedSurface(&backCaps, &back), DD_OK);
    // GetAttachedSurface hands out a counted reference, which has to be given back separately from
    // the overlay's own.
    back->Release();

    // A format the driver lacks, and a driver without overlays.
    desc.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
    IDirectDrawSurface7* refused = nullptr;
    EXPECT_EQ(dd->CreateSurface(&desc, &refused, nullptr), DDERR_INVALIDPIXELFORMAT);
    t::DirectDrawDescription none;
    // Without DDCAPS_OVERLAY in the caps, the existing DirectDraw object must refuse overlays too;
    // it is not created again.
    none.caps = DDCAPS_BLT;
    t::SetDirectDraw(none);
    // Back to the format accepted earlier, so the refusal cannot be blamed on the pixel format.
    desc.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
    EXPECT_EQ(dd->CreateSurface(&desc, &refused, nullptr), DDERR_NOOVERLAYHW);
    EXPECT_EQ(refused, nullptr);

    // Releasing the front buffer frees the whole chain: free memory returns to the total, back
    // buffer included.
    overlay->Release();
    dd->GetAvailableVidMem(&caps, &total, &free);
    EXPECT_EQ(free, total);
    dd->Release();
}

}  // namespace

namespace {

// A 4x2 "UYVY" overlay chain and the primary surface.
struct OverlayChain {
    IDirectDraw7* dd = nullptr;
    IDirectDrawSurface7* primary = nullptr;
    IDirectDrawSurface7* overlay = nullptr;
    IDirectDrawSurface7* back = nullptr;
    OverlayChain() {
        DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&dd), IID_IDirectDraw7, nullptr);
        DDSURFACEDESC2 desc = {};
        desc.dwSize = sizeof desc;
        // The primary surface takes its size and format from the display mode, so only the caps
        // are marked valid. The same descriptor is then filled in further for the overlay.
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        dd->CreateSurface(&desc, &primary, nullptr);
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
        desc.dwWidth = 4;
        desc.dwHeight = 2;
        desc.dwBackBufferCount = 1;
        desc.ddsCaps.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
        desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        desc.ddpfPixelFormat.dwFourCC = MAKEFOURCC('U', 'Y', 'V', 'Y');
        dd->CreateSurface(&desc, &overlay, nullptr);
        DDSCAPS2 caps = {DDSCAPS_BACKBUFFER, 0, 0, 0};
        overlay->GetAttachedSurface(&caps, &back);
    }
    // Each pointer holds one reference, released in the reverse of the order they were obtained.
    ~OverlayChain() {
        back->Release();
        overlay->Release();
        primary->Release();
        dd->Release();
    }
    // Shows the whole 4x2 overlay over the primary surface. Equal low and high values make the key
    // a single colour, and DDOVER_KEYDESTOVERRIDE takes it from fx instead of from the primary
    // surface.
    HRESULT Show(DWORD key) {
        DDOVERLAYFX fx = {};
        fx.dwSize = sizeof fx;
        fx.dckDestColorkey.dwColorSpaceLowValue = fx.dckDestColorkey.dwColorSpaceHighValue = key;
        RECT source = {0, 0, 4, 2};
        return overlay->UpdateOverlay(&source, primary, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx);
    }
    // Writes one byte value over the back buffer, then flips it to the front. The back pointer
    // still means the back buffer after a flip, so this can be called repeatedly. A failed Lock is
    // returned before any memory is touched.
    HRESULT Fill(BYTE value) {
        DDSURFACEDESC2 locked = {};
        locked.dwSize = sizeof locked;
        if (HRESULT hr = back->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr); FAILED(hr)) return hr;
        // The pitch can exceed the 4 * 2 = 8 bytes of a row, so the size comes from the locked
        // description and any padding is filled as well.
        std::memset(locked.lpSurface, value, size_t(locked.lPitch) * locked.dwHeight);
        // The surface must be unlocked before the flip, as DirectDraw does not flip a locked
        // surface.
        back->Unlock(nullptr);
        return overlay->Flip(nullptr, DDFLIP_WAIT);
    }
};

TEST_F(DirectDrawTest, OverlayShowsTheFlippedFrameWhereTheDesktopHasTheKey) {
    t::SetDisplays("1024x768@64");
    OverlayChain chain;
    ASSERT_NE(chain.back, nullptr);
    // Creating the chain does not show it; that takes UpdateOverlay.
    EXPECT_FALSE(t::DirectDrawShownOverlay().shown);
    ASSERT_EQ(chain.Fill(0x5A), DD_OK);
    ASSERT_EQ(chain.Show(0x100010), DD_OK);
    t::ShownOverlay shown = t::DirectDrawShownOverlay();
    ASSERT_TRUE(shown.shown);
    EXPECT_EQ(shown.destKey, 0x100010u);
    EXPECT_EQ(shown.fourCC, DWORD(MAKEFOURCC('U', 'Y', 'V', 'Y')));
    // Two rows of pitch bytes each. This stops the test before bytes[0] is read from an empty
    // buffer.
    ASSERT_EQ(shown.bytes.size(), size_t(shown.pitch) * 2);
    EXPECT_EQ(shown.bytes[0], 0x5A);
    // Only overlays show, only over the primary surface.
    EXPECT_EQ(chain.back->UpdateOverlay(nullptr, chain.overlay, nullptr, DDOVER_SHOW, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(chain.primary->UpdateOverlay(nullptr, chain.primary, nullptr, DDOVER_SHOW, nullptr),
              DDERR_NOTAOVERLAYSURFACE);

    // Lost surfaces hide the overlay and refuse work until restored.
    t::LoseDirectDrawSurfaces();
    EXPECT_FALSE(t::DirectDrawShownOverlay().shown);
    for (IDirectDrawSurface7* s : {chain.primary, chain.overlay, chain.back}) EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    // The error comes from Lock, so 0x11 never reaches the surface.
    EXPECT_EQ(chain.Fill(0x11), DDERR_SURFACELOST);
    EXPECT_EQ(chain.Show(0x100010), DDERR_SURFACELOST);
    for (IDirectDrawSurface7* s : {chain.primary, chain.overlay, chain.back}) EXPECT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(chain.Fill(0x22), DD_OK);
    // Restoring does not bring the overlay back by itself in this test's sequence: it is filled
    // and shown again before its bytes are read.
    EXPECT_EQ(chain.Show(0x100010), DD_OK);
    // 0x22 differs from both the earlier 0x5A and the refused 0x11, so a stale frame would be
    // noticed.
    EXPECT_EQ(t::DirectDrawShownOverlay().bytes[0], 0x22);

    // With true, the loss persists and Restore itself fails.
    t::LoseDirectDrawSurfaces(true);
    EXPECT_EQ(chain.overlay->Restore(), DDERR_SURFACELOST);

    // A driver without destination keys cannot key the overlay.
    t::DirectDrawDescription noKeys;
    // Only source keys are offered. The other fields keep their defaults, which must still allow a
    // UYVY overlay for the second chain to be built.
    noKeys.colorKeyCaps = DDCKEYCAPS_SRCOVERLAY;
    t::SetDirectDraw(noKeys);
    OverlayChain other;
    EXPECT_EQ(other.Show(0x100010), DDERR_NOCOLORKEYHW);
}

}  // namespace
