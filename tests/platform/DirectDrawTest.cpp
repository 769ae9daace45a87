// DirectDraw over the virtual displays, and the system libraries that load by name.
#include <gtest/gtest.h>

#include "common/TempFolders.h"
#include "platform/DirectDraw.h"
#include "platform/Testing.h"
#include "platform/testing/DirectDraw.h"

namespace t = platform::testing;

namespace {

class DirectDrawTest : public pelagor::test::PelagorTest {
protected:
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
    for (const char* name : {"ddraw.dll", "DDRAW.DLL", "ddraw", "C:\\Windows\\System32\\ddraw.dll", "ole32.dll"})
        EXPECT_NE(LoadLibraryA(name), nullptr) << name;
    HMODULE ddraw = LoadLibraryA("ddraw.dll");
    EXPECT_NE(GetProcAddress(ddraw, "DirectDrawCreateEx"), nullptr);
    EXPECT_EQ(GetProcAddress(ddraw, "DirectDrawCreate"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(LoadLibraryA("bass.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST_F(DirectDrawTest, SurfacesAreChargedAgainstTheAdaptersVideoMemory) {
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
    EXPECT_EQ(total - free, 2u * 640 * 2 * 480);  // front and back buffer, 16 bits a pixel
    IDirectDrawSurface7* back = nullptr;
    DDSCAPS2 backCaps = {};
    EXPECT_EQ(overlay->GetAttachedSurface(&backCaps, &back), DD_OK);
    back->Release();

    // A format the driver lacks, and a driver without overlays.
    desc.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
    IDirectDrawSurface7* refused = nullptr;
    EXPECT_EQ(dd->CreateSurface(&desc, &refused, nullptr), DDERR_INVALIDPIXELFORMAT);
    t::DirectDrawDescription none;
    none.caps = DDCAPS_BLT;
    t::SetDirectDraw(none);
    desc.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
    EXPECT_EQ(dd->CreateSurface(&desc, &refused, nullptr), DDERR_NOOVERLAYHW);
    EXPECT_EQ(refused, nullptr);

    overlay->Release();
    dd->GetAvailableVidMem(&caps, &total, &free);
    EXPECT_EQ(free, total);
    dd->Release();
}

}  // namespace
