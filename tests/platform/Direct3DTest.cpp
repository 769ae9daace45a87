/*
 * Exercises the platform's Direct3D 9 through its public interfaces: adapters and displays,
 * resources and their locks, reset and loss, state, draws, copies and shaders. Tests on the
 * reference fixture share its m_d3d and m_device, while the driver adapter tests set up displays
 * themselves and reset Direct3D around their work. Hooks in platform::testing change caps, inject
 * failures, limit memory and read counters, and they act on devices that already exist. Expected
 * Release results and memory figures build on the steps before them in the same test, so an added
 * reference or resource shifts later numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ReferenceDeviceTest.h"
#include "common/GoldenPicture.h"
#include "common/TempFolders.h"
#include "d3d9/DriverAdapter.h"
#include "platform/DirectDraw.h"
#include "platform/Direct3D9.h"
#include "platform/Testing.h"

namespace t = platform::testing;
using pelagor::test::PelagorTest;

namespace {

using pelagor::test::Picture;
using pelagor::test::ReadFrontBuffer;
using pelagor::test::Windowed;

class Direct3DTest : public pelagor::test::ReferenceDeviceTest {
protected:
    // The caller owns the one reference returned. A failed creation is reported but not fatal, and
    // then the result is null. The default managed pool keeps a texture out of the video memory
    // charge and lets it live through a Reset.
    IDirect3DTexture9* Texture(UINT w, UINT h, UINT levels, D3DFORMAT f, D3DPOOL pool = D3DPOOL_MANAGED,
                               DWORD usage = 0) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(w, h, levels, usage, f, pool, &texture, nullptr), D3D_OK);
        return texture;
    }

};

}  // namespace

TEST_F(Direct3DTest, DefaultDisplayIsOneFullHdMonitorWith512MiB) {
    EXPECT_EQ(m_d3d->GetAdapterCount(), 1u);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(m_d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1920u);
    EXPECT_EQ(mode.Height, 1080u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(m_d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_STREQ(id.DeviceName, "\\\\.\\DISPLAY1");
    EXPECT_NE(id.VendorId, 0u);
    // The swap chain (640x480x4 colour + depth) is charged against 512 MiB.
    EXPECT_EQ(m_device->GetAvailableTextureMem(), (512u << 20) - 2 * 640 * 480 * 4);
    // With one adapter the only valid index is 0, so index 1 has no monitor.
    EXPECT_EQ(m_d3d->GetAdapterMonitor(1), nullptr);
}

using DriverAdapterTest = PelagorTest;

TEST_F(DriverAdapterTest, TheDriversNameVendorAndMemoryAndASoftwareRasteriserAsSuch) {
    using platform::d3d9::DriverFacts;
    // The number in the facts is video memory in KiB: 6291456 / 1024 gives 6144 MiB, while 0 or
    // anything under 1024 falls back to 512. Software renderers get 64 MiB of video memory plus
    // half the system's memory as shared, but no less than 64: 16384 gives 8192, and 100 gives 64
    // instead of 50. Vendors that are not recognised share one id with the software renderers.
    struct Case {
        DriverFacts facts;
        UINT64 systemMiB;
        DWORD vendorId;
        UINT videoMiB, sharedMiB;
    } cases[] = {
        {{"Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)", 0}, 16384, 0x5050, 64, 8192},
        {{"Mesa", "softpipe", 0}, 100, 0x5050, 64, 64},
        {{"Mesa/X.org", "Software Rasterizer", 0}, 4096, 0x5050, 64, 2048},
        {{"NVIDIA Corporation", "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", 6291456}, 16384, 0x10DE, 6144, 0},
        {{"AMD", "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)", 0}, 16384, 0x1002, 512, 0},
        {{"Intel", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 0}, 8192, 0x8086, 512, 0},
        {{"Other", "Some GPU", 512}, 8192, 0x5050, 512, 0},  // under 1 MiB tells nothing
    };
    for (const Case& c : cases) {
        // A fresh display for each case, so no field can carry over from the one before.
        platform::VirtualDisplay d;
        platform::d3d9::DescribeDriverAdapter(c.facts, c.systemMiB, d);
        EXPECT_EQ(d.description, c.facts.renderer);
        EXPECT_EQ(d.vendorId, c.vendorId) << c.facts.renderer;
        EXPECT_EQ(d.videoMemoryMiB, c.videoMiB) << c.facts.renderer;
        EXPECT_EQ(d.sharedMemoryMiB, c.sharedMiB) << c.facts.renderer;
    }
}

// The machine's own adapter only where a process asks for it: tests pin the reference one.
TEST_F(DriverAdapterTest, UndescribedDisplaysAreTheGlDriversAdapterUnlessPinned) {
    // Reads the first display under a given pin and backend. The display is copied out before the
    // second reset, so the result does not depend on state that the reset clears.
    const auto adapterOf = [](const char* pinned, t::DrawBackendChoice backend) {
        setenv("PELAGOR_ADAPTER", pinned, 1);
        t::ResetDirect3D();
        t::UseDrawBackend(backend);
        platform::VirtualDisplay d = platform::GetVirtualDisplays()[0];
        t::ResetDirect3D();
        return d;
    };
    const platform::VirtualDisplay driver = adapterOf("driver", t::DrawBackendChoice::OpenGL);
    const platform::VirtualDisplay counting = adapterOf("driver", t::DrawBackendChoice::Counting);
    const platform::VirtualDisplay pinned = adapterOf("reference", t::DrawBackendChoice::OpenGL);
    setenv("PELAGOR_ADAPTER", "reference", 1);
    // Either condition alone gives the reference adapter: one display asked for the driver's but
    // draws with the counting backend, the other draws with OpenGL but is pinned.
    for (const platform::VirtualDisplay& reference : {counting, pinned}) {
        EXPECT_EQ(reference.description, "Pelagor Reference Adapter");
        EXPECT_EQ(reference.videoMemoryMiB, 512u);
    }
    const auto& facts = platform::d3d9::GlDriverFacts();
    // Without driver facts there is nothing to compare with. The skip comes after the reference
    // checks, so those run on every machine.
    if (!facts) GTEST_SKIP() << "no OpenGL driver on this machine";
    EXPECT_EQ(driver.description, facts->renderer);
    // On a software renderer the video memory is a fixed figure and 64 MiB is the least shared
    // memory, as in the 100 MiB case of the table above. A hardware driver's figures vary by
    // machine and are not checked.
    if (platform::d3d9::IsSoftwareRenderer(facts->renderer)) {
        EXPECT_EQ(driver.videoMemoryMiB, platform::d3d9::kSoftwareVideoMemoryMiB);
        EXPECT_GE(driver.sharedMemoryMiB, 64u);
    }
}

// A software rasteriser reports no video memory to DirectDraw, yet its device keeps textures.
TEST_F(DriverAdapterTest, ASoftwareAdapterHasNoVideoMemoryButRoomForTextures) {
    t::ResetDirect3D();
    platform::VirtualDisplay software;
    software.description = "llvmpipe (LLVM 15.0.6, 256 bits)";
    // Zero video memory with 1024 MiB shared separates the two figures: DirectDraw must report the
    // first, the device must budget with their sum.
    software.videoMemoryMiB = 0;
    software.sharedMemoryMiB = 1024;
    t::SetDisplays({software});
    IDirectDraw7* dd = nullptr;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&dd), IID_IDirectDraw7, nullptr), DD_OK);
    DDSCAPS2 caps = {DDSCAPS_VIDEOMEMORY, 0, 0, 0};
    // Starting at 1 makes the expected zero proof that the call wrote it.
    DWORD total = 1, free = 1;
    ASSERT_EQ(dd->GetAvailableVidMem(&caps, &total, &free), DD_OK);
    EXPECT_EQ(total, 0u);
    dd->Release();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = Windowed();
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    // The budget is 0 + 1024 MiB, less the colour and depth buffers of 640x480 at 4 bytes a pixel,
    // 2457600 bytes together.
    EXPECT_EQ(device->GetAvailableTextureMem(), (1024u << 20) - 2 * 640 * 480 * 4);
    device->Release();
    d3d->Release();
    // Drops the software display set above; the device and the Direct3D object are released first.
    t::ResetDirect3D();
}

// Full screen the display takes the chain's mode: the display mode and the front buffer (what a
// screenshot reads) are the back buffer's size while the device holds it, the desktop's again after.
TEST_F(Direct3DTest, AFullScreenChainsModeIsTheDisplaysWhileItLasts) {
    // The test makes its own device beside the fixture's, so that it can drop the last reference
    // and look at the display afterwards.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = Windowed(1024, 768);
    p.Windowed = FALSE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    // Asks the adapter and not the device, so it still works at the end, when the device is gone.
    auto mode = [&] {
        D3DDISPLAYMODE m = {};
        EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &m), D3D_OK);
        return std::pair<UINT, UINT>(m.Width, m.Height);
    };
    EXPECT_EQ(mode(), std::make_pair(1024u, 768u));
    D3DDISPLAYMODE deviceMode = {};
    ASSERT_EQ(device->GetDisplayMode(0, &deviceMode), D3D_OK);
    EXPECT_EQ(deviceMode.Width, 1024u);

    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff2040a0, 1.f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Read at 1024x768, the size of the full screen mode. A front buffer still of desktop size
    // would not match it.
    const Picture front = ReadFrontBuffer(device, 1024, 768);
    ASSERT_EQ(front.argb.size(), 1024u * 768u);
    EXPECT_EQ(front.argb.front(), 0xff2040a0u);
    EXPECT_EQ(front.argb.back(), 0xff2040a0u) << "the whole front buffer is the frame";

    // Windowed again, then gone: the desktop's mode.
    D3DPRESENT_PARAMETERS windowed = Windowed();
    // Leaving full screen by Reset must give the desktop's mode back while the device lives; the
    // second Reset takes it away again, so that the release below is tested from full screen.
    ASSERT_EQ(device->Reset(&windowed), D3D_OK);
    EXPECT_EQ(mode(), std::make_pair(1920u, 1080u));
    p.Windowed = FALSE;
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(mode(), std::make_pair(1024u, 768u));
    // The zero matters: the mode returns when the device goes, so no other reference may be
    // keeping it alive.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(mode(), std::make_pair(1920u, 1080u));
    d3d->Release();
}

TEST_F(Direct3DTest, DisplaySetDescribesSeveralMonitors) {
    // Monitors are separated by semicolons, each as width x height, then optionally bits, "@" with
    // MiB, "/" with the refresh rate and "=" with a name. The second one's 16 bits make its
    // desktop format R5G6B5.
    ASSERT_TRUE(t::SetDisplays("1920x1080@512; 1280x1024x16@256"));
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_EQ(d3d->GetAdapterCount(), 2u);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1280u);
    EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    EXPECT_NE(d3d->GetAdapterMonitor(0), d3d->GetAdapterMonitor(1));
    // Monitors are placed side by side: the second begins where the first one's 1920 columns end.
    EXPECT_EQ(platform::GetVirtualDisplays()[1].area.left, 1920);
    // A 16-bit desktop takes no 32-bit windowed back buffer.
    EXPECT_EQ(d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->Release(), 0u);

    std::vector<platform::VirtualDisplay> displays;
    // Each text is damaged in one way: a missing part, a separator with nothing after it, a depth
    // of 24, letters for numbers or a zero size.
    for (const char* bad : {"", "1920", "1920x", "1920x1080x24", "1920x1080@", "axb", "0x0", "1920x1080=",
                            "1920x1080@x=Name"})
        EXPECT_FALSE(platform::ParseVirtualDisplays(bad, &displays, nullptr)) << bad;
    // A monitor may carry its own name; blanks inside it stay.
    ASSERT_TRUE(platform::ParseVirtualDisplays("1920x1080@512/75 = Pelagor View 24;800x600", &displays, nullptr));
    // The blank before the "=" is dropped, but everything after it belongs to the name, including
    // the leading blank.
    EXPECT_EQ(displays[0].monitorName, " Pelagor View 24");
    EXPECT_EQ(displays[0].refreshRate, 75u);
    // Leaving out the "=" is allowed and gives an empty name, whereas an "=" with nothing after it
    // is refused above.
    EXPECT_EQ(displays[1].monitorName, "");

    // An own mode list is offered as it stands, per format.
    platform::VirtualDisplay own;
    // Each entry is width, height, refresh rate and bits. Two have 32 bits and one has 16, which
    // gives the counts below.
    own.modes = std::vector<platform::VirtualDisplay::Mode>{{1280, 720, 60, 32}, {800, 600, 60, 16}, {1280, 720, 75, 32}};
    t::SetDisplays({own});
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
    // The index counts only modes of the requested format: 1 skips the 16-bit entry and reaches
    // the 75 Hz one.
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
    EXPECT_EQ(mode.RefreshRate, 75u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 1u);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(Direct3DTest, LockGivesRealMemoryWithPitchPerFormat) {
    struct Case {
        D3DFORMAT format;
        UINT width, height;
        INT pitch;
        UINT rows;
    };
    // Rows are padded to a multiple of 4 bytes: three R5G6B5 texels take 6 and get 8, five
    // A1R5G5B5 texels take 10 and get 12. Compressed formats count rows of 4x4 blocks: DXT1 at 8x8
    // has two 8-byte blocks in each of 2 rows, so pitch 16, and DXT5 at 16x16 has four 16-byte
    // blocks in each of 4 rows, so pitch 64.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 16, 4, 64, 4},  {D3DFMT_X8R8G8B8, 3, 2, 12, 2},  {D3DFMT_R5G6B5, 3, 3, 8, 3},
        {D3DFMT_X1R5G5B5, 2, 1, 4, 1},    {D3DFMT_A1R5G5B5, 5, 1, 12, 1},  {D3DFMT_A4R4G4B4, 1, 1, 4, 1},
        {D3DFMT_A8, 5, 2, 8, 2},          {D3DFMT_L8, 4, 4, 4, 4},         {D3DFMT_V8U8, 3, 1, 8, 1},
        {D3DFMT_DXT1, 8, 8, 16, 2},       {D3DFMT_DXT3, 8, 4, 32, 1},      {D3DFMT_DXT5, 16, 16, 64, 4},
        {D3DFMT_R16F, 3, 1, 8, 1},        {D3DFMT_G16R16F, 2, 2, 8, 2},    {D3DFMT_A16B16G16R16F, 2, 1, 16, 1},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = Texture(c.width, c.height, 1, c.format);
        ASSERT_NE(texture, nullptr) << c.format;
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        EXPECT_EQ(locked.Pitch, c.pitch) << c.format;
        std::memset(locked.pBits, 0xAB, size_t(locked.Pitch) * c.rows);  // the sanitizer checks the size
        // A texture level holds one lock at a time, unlike the vertex buffer further down. The
        // refused call adds no lock, so one UnlockRect is enough.
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        texture->Release();
    }
}

TEST_F(Direct3DTest, MipChainsAndLockRectangles) {
    // Zero levels asks for the full chain. The longer side decides: 256, 128 and so on down to 1
    // makes 9 levels, while the height reaches 1 at level 6 and stays there.
    IDirect3DTexture9* texture = Texture(256, 64, 0, D3DFMT_A8R8G8B8);
    ASSERT_EQ(texture->GetLevelCount(), 9u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(8, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(texture->GetLevelDesc(9, &desc), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT whole, part;
    // The offset is counted from the corner of the lock: top 3 and left 2 give three pitches plus
    // two 4-byte texels.
    const RECT r = {2, 3, 4, 5};
    ASSERT_EQ(texture->LockRect(1, &whole, nullptr, D3DLOCK_READONLY), D3D_OK);
    texture->UnlockRect(1);
    ASSERT_EQ(texture->LockRect(1, &part, &r, 0), D3D_OK);
    texture->UnlockRect(1);
    // Both locks are already released here; only the addresses are compared, which relies on a
    // level keeping its memory in place between locks.
    EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits), 3 * whole.Pitch + 2 * 4);
    // Level 1 is 128 wide, so a right edge of 129 is one texel too far.
    const RECT outside = {0, 0, 129, 1};
    EXPECT_EQ(texture->LockRect(1, &part, &outside, 0), D3DERR_INVALIDCALL);
    texture->Release();

    IDirect3DTexture9* dxt = Texture(8, 8, 0, D3DFMT_DXT1);
    ASSERT_EQ(dxt->GetLevelCount(), 4u);
    // Compressed levels lock by whole 4x4 blocks, so a left edge of 2 is refused. The block at (4,
    // 4) lies one 16-byte row and one 8-byte block in, at byte 24.
    const RECT unaligned = {2, 0, 4, 4}, block = {4, 4, 8, 8};
    EXPECT_EQ(dxt->LockRect(0, &part, &unaligned, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(dxt->LockRect(0, &whole, nullptr, 0), D3D_OK);
    dxt->UnlockRect(0);
    ASSERT_EQ(dxt->LockRect(0, &part, &block, 0), D3D_OK);
    dxt->UnlockRect(0);
    EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits), 16 + 8);
    dxt->Release();
    IDirect3DTexture9* bad = nullptr;
    // The top level of a compressed texture must be a multiple of 4 each way, which 6x6 is not.
    EXPECT_EQ(m_device->CreateTexture(6, 6, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &bad, nullptr), D3DERR_INVALIDCALL);
    // 16x16 ends after 5 levels (16, 8, 4, 2, 1), so a sixth cannot exist.
    EXPECT_EQ(m_device->CreateTexture(16, 16, 6, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(bad, nullptr);
}

TEST_F(Direct3DTest, BufferLocksCheckTheirRange) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vb,
                                           nullptr),
              D3D_OK);
    void *whole = nullptr, *part = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &whole, D3DLOCK_DISCARD), D3D_OK);
    std::memset(whole, 1, 96);
    // Taken while the first lock is still held, since buffer locks nest. The range 24 + 72 ends
    // exactly at the buffer's 96 bytes; one byte more, below, is refused.
    ASSERT_EQ(vb->Lock(24, 72, &part, 0), D3D_OK);
    EXPECT_EQ(static_cast<BYTE*>(part) - static_cast<BYTE*>(whole), 24);
    EXPECT_EQ(vb->Lock(24, 73, &part, 0), D3DERR_INVALIDCALL);
    // The earlier lock left a real address here, so null shows that the refused call cleared it.
    EXPECT_EQ(part, nullptr);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    // Two locks succeeded and the refused one did not count, so the third Unlock has nothing left
    // to release.
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    // The injected failure is used up by one call: the first Lock fails with the given code and
    // the next one works.
    t::FailCall(t::D3DCall::LockBuffer, E_OUTOFMEMORY);
    EXPECT_EQ(vb->Lock(0, 0, &part, 0), E_OUTOFMEMORY);
    EXPECT_EQ(vb->Lock(0, 0, &part, 0), D3D_OK);
    vb->Unlock();
    D3DVERTEXBUFFER_DESC desc;
    ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 96u);
    EXPECT_EQ(desc.FVF, DWORD(D3DFVF_XYZ));
    vb->Release();

    IDirect3DIndexBuffer9* ib = nullptr;
    // An index buffer takes only the 16-bit and 32-bit index formats, and a length of zero is
    // refused as well.
    EXPECT_EQ(m_device->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ib, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CreateIndexBuffer(0, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(Direct3DTest, GettersAddReferencesAndSurfacesShareTheirTexture) {
    IDirect3DTexture9* texture = Texture(64, 64, 2, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    EXPECT_EQ(texture->AddRef(), 3u);  // the level's reference is the texture's
    EXPECT_EQ(texture->Release(), 2u);
    IDirect3DTexture9* container = nullptr;
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), D3D_OK);
    EXPECT_EQ(container, texture);
    container->Release();
    // The level has no count of its own: its last Release reports the 1 that remains on the
    // texture, not 0.
    EXPECT_EQ(level->Release(), 1u);

    ASSERT_EQ(m_device->SetTexture(0, texture), D3D_OK);
    // Two references stand before this call, the test's and the binding's, so AddRef gives 3.
    EXPECT_EQ(texture->AddRef(), 3u);
    texture->Release();
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(m_device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    bound->Release();
    // Gives up the binding's reference. Without it the texture's final Release at the end could
    // not be expected to reach 0.
    ASSERT_EQ(m_device->SetTexture(0, nullptr), D3D_OK);
    IDirect3DBaseTexture9* base = nullptr;
    ASSERT_EQ(texture->QueryInterface(IID_IDirect3DBaseTexture9, reinterpret_cast<void**>(&base)), D3D_OK);
    EXPECT_EQ(base->GetType(), D3DRTYPE_TEXTURE);
    base->Release();
    IDirect3DCubeTexture9* cube = nullptr;
    EXPECT_EQ(texture->QueryInterface(IID_IDirect3DCubeTexture9, reinterpret_cast<void**>(&cube)), E_NOINTERFACE);

    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(m_device->GetRenderTarget(0, &target), D3D_OK);
    EXPECT_GE(target->Release(), 1u);  // the device still holds the back buffer
    IDirect3D9* d3d = nullptr;
    ASSERT_EQ(m_device->GetDirect3D(&d3d), D3D_OK);
    EXPECT_EQ(d3d, m_d3d);
    EXPECT_EQ(d3d->Release(), 2u);  // ours and the device's

    // A texture outlives the device it came from.
    m_device->Release();
    // Cleared because the reference has just been given up; the fixture must not be left with a
    // pointer to a dead device.
    m_device = nullptr;
    D3DSURFACE_DESC desc;
    EXPECT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    IDirect3DDevice9* gone = nullptr;
    // The texture remembers no device once its own is gone, so the call fails and does not hand
    // out a dead pointer.
    EXPECT_EQ(texture->GetDevice(&gone), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(Direct3DTest, ResetIsRefusedWhileDefaultPoolResourcesLive) {
    IDirect3DTexture9* target = Texture(128, 128, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    IDirect3DTexture9* managed = Texture(128, 128, 1, D3DFMT_A8R8G8B8);
    // The shortest stream accepted here: a version token followed directly by the end token.
    const DWORD tokens[] = {D3DVS_VERSION(1, 1), 0x0000FFFF};
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(tokens, &shader), D3D_OK);
    ASSERT_EQ(m_device->SetTexture(0, managed), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);

    D3DPRESENT_PARAMETERS p = Windowed(800, 600);
    EXPECT_EQ(m_device->Reset(&p), D3DERR_INVALIDCALL);
    // A refused Reset leaves the device waiting for a good one, so this state lasts until the
    // Reset below succeeds.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Drops the last reference to the only default pool texture the test made, which is what
    // blocked the Reset.
    target->Release();
    ASSERT_EQ(m_device->Reset(&p), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    // Only the successful Reset is counted, not the refused one.
    EXPECT_EQ(t::GetDeviceCounters(m_device).resets, 1u);

    // Managed resources and shaders survive; state and bindings return to their defaults.
    D3DSURFACE_DESC desc;
    EXPECT_EQ(managed->GetLevelDesc(0, &desc), D3D_OK);
    // A non-null start value, so that the null below can only have come from GetTexture. It must
    // never be dereferenced or released.
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    ASSERT_EQ(m_device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    DWORD lighting = 0;
    m_device->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, DWORD(TRUE));
    D3DVIEWPORT9 vp;
    m_device->GetViewport(&vp);
    // The viewport follows the new back buffer's width of 800 and does not keep the old 640.
    EXPECT_EQ(vp.Width, 800u);
    // Zero is possible only because the Reset dropped the reference that the binding to stage 0
    // held.
    EXPECT_EQ(managed->Release(), 0u);
    EXPECT_EQ(shader->Release(), 0u);
}

TEST_F(Direct3DTest, LostDeviceSequence) {
    // The 2 counts the answers of TestCooperativeLevel that still say lost. Reset and Present fail
    // in between without using any up, so the third query is the first to report that the device
    // can be reset.
    t::LoseDevice(m_device, 2);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS p = Windowed();
    EXPECT_EQ(m_device->Reset(&p), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // An injected loss fails this one Reset but does not start the sequence over: the device still
    // reports that it waits for a reset.
    t::FailCall(t::D3DCall::Reset, D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->Reset(&p), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(m_device->Reset(&p), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(Direct3DTest, VideoMemoryBudgetRefusesDefaultPoolResources) {
    const UINT64 swapChain = t::VideoMemoryUsed(m_device);
    EXPECT_EQ(swapChain, 2u * 640 * 480 * 4);
    // Leaves room for exactly 1 MiB beside the swap chain, which is what 512 x 512 texels of 4
    // bytes take.
    t::LimitVideoMemory(swapChain + (1 << 20));
    const UINT before = m_device->GetAvailableTextureMem();
    EXPECT_EQ(before, 1u << 20);
    IDirect3DTexture9* first = Texture(512, 512, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(m_device->GetAvailableTextureMem(), 0u);
    IDirect3DTexture9* second = nullptr;
    // With nothing left even a single texel is refused, so the limit is exact.
    EXPECT_EQ(m_device->CreateTexture(1, 1, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &second,
                                      nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DTexture9* managed = Texture(512, 512, 1, D3DFMT_A8R8G8B8);  // managed memory is not charged
    first->Release();
    EXPECT_EQ(m_device->GetAvailableTextureMem(), before);
    managed->Release();
}

TEST_F(Direct3DTest, DefaultStatesAreTheDocumentedOnes) {
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    // Render states hold floats by their bit pattern: 0x3F800000 is 1.0 and 0x42800000 is 64.0.
    for (const Case& c : {Case{D3DRS_ZENABLE, D3DZB_TRUE}, Case{D3DRS_CULLMODE, D3DCULL_CCW},
                          Case{D3DRS_SRCBLEND, D3DBLEND_ONE}, Case{D3DRS_FOGEND, 0x3F800000},
                          Case{D3DRS_POINTSIZE_MAX, 0x42800000}, Case{D3DRS_COLORWRITEENABLE, 0xF},
                          Case{D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE}}) {
        DWORD value = 0;
        ASSERT_EQ(m_device->GetRenderState(c.state, &value), D3D_OK);
        EXPECT_EQ(value, c.value) << c.state;
    }
    DWORD value = 0;
    m_device->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &value);
    // Each stage defaults to the coordinate set of its own number, so stage 3 is asked for instead
    // of stage 0, where a plain zero would pass.
    EXPECT_EQ(value, 3u);
    m_device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_DISABLE));
    m_device->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &value);
    EXPECT_EQ(value, 1u);
    // Stages run from 0 to 7 and pixel samplers from 0 to 15, so 8 and 16 are the first ones
    // outside. The vertex samplers are a separate range with higher numbers, and their first is
    // accepted.
    EXPECT_EQ(m_device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->SetSamplerState(16, D3DSAMP_MAGFILTER, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, 2), D3D_OK);
}

TEST_F(Direct3DTest, DrawsAreValidatedAndCounted) {
    struct Vertex {
        float x, y, z;
    };
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(4 * sizeof(Vertex), 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateIndexBuffer(6 * 4, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    void* data = nullptr;
    ib->Lock(0, 0, &data, 0);
    // The first triangle, 0, 1, 2, fits the four vertices; the second needs vertex 4, one past the
    // last.
    const uint32_t indices[] = {0, 1, 2, 2, 1, 4};  // the last one points past the buffer
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();
    m_device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    m_device->SetIndices(ib);
    m_device->SetFVF(D3DFVF_XYZ);

    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3DERR_INVALIDCALL) << "no scene";
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3D_OK);
    // Two triangles bring in index 4, outside the vertices 0 to 3.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // The indices are fine here, but the draw claims 5 vertices from a buffer that holds 4.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 5, 0, 1), D3DERR_INVALIDCALL);
    // Starting at index 4, one triangle needs indices 4 to 6, but the buffer ends at 5.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 4, 1), D3DERR_INVALIDCALL);
    // Indices written after a draw are checked again: the first triangle now points past the buffer.
    ib->Lock(4, 4, &data, 0);
    *static_cast<uint32_t*>(data) = 7;
    // Byte offset 4 is the second 32-bit index, so the first triangle is now 0, 7, 2. A result
    // remembered from the accepted draw would wrongly let it through.
    ib->Unlock();
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3DERR_INVALIDCALL);
    // Puts the valid index back, so that the next two refusals come from the claimed vertex range
    // alone.
    ib->Lock(4, 4, &data, 0);
    *static_cast<uint32_t*>(data) = 1;
    ib->Unlock();
    // The claimed range is part of the check: 2 vertices from 0 allow 0 and 1 only, and in the
    // next call 3 vertices from 1 allow 1 to 3, though the buffer holds every index used.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 2, 0, 1), D3DERR_INVALIDCALL) << "index 2 past";
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 1, 3, 0, 1), D3DERR_INVALIDCALL) << "index 0 below";
    const Vertex corners[4] = {};
    const uint16_t past[3] = {0, 1, 3}, below[3] = {1, 2, 3};
    // Draws from user memory obey the same range: 3 vertices from 0 exclude index 3, and in the
    // next call 2 vertices from 2 exclude index 1.
    EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, past, D3DFMT_INDEX16, corners, sizeof(Vertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 2, 1, below, D3DFMT_INDEX16, corners, sizeof(Vertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_LINELIST, 1, 1), D3D_OK);
    // Two strip triangles need 4 vertices; from vertex 1 that reaches vertex 4, past the end. The
    // line before needs only vertices 1 and 2.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    const Vertex quad[4] = {};
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    IDirect3DVertexBuffer9* stream = vb;
    UINT offset = 1, stride = 1;
    m_device->GetStreamSource(0, &stream, &offset, &stride);
    EXPECT_EQ(stream, nullptr) << "a UP draw unbinds stream 0";
    // Follows from the unbinding: the same kind of line draw worked before, but now stream 0 has
    // no buffer.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_LINELIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    const t::DeviceCounters c = t::GetDeviceCounters(m_device);
    EXPECT_EQ(c.scenes, 1u);
    // Refused draws leave no trace in the counters. The three accepted ones are the indexed
    // triangle, the line and the user memory strip, with 1 + 1 + 2 = 4 primitives.
    EXPECT_EQ(c.draws, 3u);
    EXPECT_EQ(c.primitives, 4u);
    EXPECT_EQ(c.presents, 1u);
    m_device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(Direct3DTest, CapsFormatsAndFailuresCanBeInjected) {
    t::SetStreamOffsetCap(false);
    // Adds the flag to the current caps, so the other texture caps stay as they were.
    t::SetTextureCaps(t::GetCaps().TextureCaps | D3DPTEXTURECAPS_POW2);
    t::SetMaxTextureStages(4);
    t::RefuseFormat(D3DFMT_D24S8);
    D3DCAPS9 caps;
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET, 0u);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 4u);

    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    // Without the stream offset cap only an offset of 0 is allowed; the same buffer and stride
    // pass in the next call.
    EXPECT_EQ(m_device->SetStreamSource(0, vb, 16, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->SetStreamSource(0, vb, 0, 16), D3D_OK);
    // Unbinds the buffer so that the device holds no reference when the test releases its own.
    m_device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();

    IDirect3DTexture9* texture = nullptr;
    // 100 is not a power of two, which the flag set above now demands; 64 would pass.
    EXPECT_EQ(m_device->CreateTexture(100, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    IDirect3DSurface9* depth = nullptr;
    // A refused format must fail both when a surface is created and when a match is asked for.
    // D16, tried last, shows that other depth formats still work.
    EXPECT_EQ(m_device->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(m_d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    ASSERT_EQ(m_device->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
              D3D_OK);
    depth->Release();

    // With no further arguments the failure is an invalid call and hits once. The -1 used below
    // for CreateTexture makes it last, so all three attempts fail.
    t::FailCall(t::D3DCall::SetViewport);
    const D3DVIEWPORT9 vp = {0, 0, 320, 240, 0.f, 1.f};
    EXPECT_EQ(m_device->SetViewport(&vp), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->SetViewport(&vp), D3D_OK);
    t::FailCall(t::D3DCall::CreateTexture, E_OUTOFMEMORY, -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
                  E_OUTOFMEMORY);
}

// A back buffer draws in its window with the window's 24-bit depth buffer: deeper formats do not
// match it, though they are depth formats and match off-screen targets.
TEST_F(Direct3DTest, DepthDeeperThanTheWindowsMatchesOnlyOffScreenTargets) {
    struct Case {
        D3DFORMAT target, depth;
        HRESULT match;
    };
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, D3DFMT_D32, D3DERR_NOTAVAILABLE},  {D3DFMT_R5G6B5, D3DFMT_D24FS8, D3DERR_NOTAVAILABLE},
        {D3DFMT_X8R8G8B8, D3DFMT_D24X8, D3D_OK},             {D3DFMT_X8R8G8B8, D3DFMT_D16, D3D_OK},
        {D3DFMT_A8R8G8B8, D3DFMT_D32, D3D_OK},               {D3DFMT_A16B16G16R16F, D3DFMT_D32F_LOCKABLE, D3D_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(m_d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.target, c.depth), c.match);
        // Every depth format passes on its own, so a refusal above comes from pairing it with that
        // target.
        EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                           c.depth),
                  D3D_OK);
    }
}

TEST_F(Direct3DTest, ClearAndCopiesMoveRealTexels) {
    // Clear is limited to the viewport, which covers columns 10 to 109 and rows 20 to 69. The four
    // pixels tested below are its corners and their neighbours just outside.
    const D3DVIEWPORT9 vp = {10, 20, 100, 50, 0.f, 1.f};
    ASSERT_EQ(m_device->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x80FF4020, 1.f, 0),
              D3D_OK);
    IDirect3DSurface9 *backBuffer = nullptr, *copy = nullptr;
    m_device->GetRenderTarget(0, &backBuffer);
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(640, 480, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(backBuffer, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Captures locked by reference, so it reads whichever surface was locked last and serves the
    // small copy too. It may be called only while that lock is held.
    auto pixel = [&](int x, int y) { return static_cast<DWORD*>(locked.pBits)[y * locked.Pitch / 4 + x]; };
    EXPECT_EQ(pixel(10, 20), 0xFFFF4020u);  // X8R8G8B8 stores an opaque alpha
    EXPECT_EQ(pixel(109, 69), 0xFFFF4020u);
    EXPECT_EQ(pixel(9, 20), 0u);
    EXPECT_EQ(pixel(110, 69), 0u);
    copy->UnlockRect();

    // StretchRect scales into a render target; the front buffer shows the presented frame.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(320, 240, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->StretchRect(backBuffer, nullptr, target, nullptr, D3DTEXF_POINT), D3D_OK);
    IDirect3DSurface9* small = nullptr;
    m_device->CreateOffscreenPlainSurface(320, 240, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr);
    ASSERT_EQ(m_device->GetRenderTargetData(target, small), D3D_OK);
    small->LockRect(&locked, nullptr, 0);
    // At half size the rectangle's corner (10, 20) lands on (5, 10), so column 4 is still outside.
    // The untouched texel reads as opaque black here, though it was 0 in the first copy.
    EXPECT_EQ(pixel(5, 10), 0xFFFF4020u);
    EXPECT_EQ(pixel(4, 10), 0xFF000000u);
    small->UnlockRect();
    // A depth outside 0 to 1 is refused even though this call clears only the colour target.
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 2.f, 0), D3DERR_INVALIDCALL);

    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const Picture front = ReadFrontBuffer(m_device, 1920, 1080);
    ASSERT_EQ(front.argb.size(), 1920u * 1080u);
    // The picture has the desktop's size. Column 50, row 30 lies inside the cleared rectangle.
    EXPECT_EQ(front.argb[30 * 1920 + 50], 0xFFFF4020u);
    for (IDirect3DSurface9* s : {backBuffer, copy, target, small}) s->Release();

    // A depth clear fills exactly its rectangle, row by row.
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilSurface(64, 32, D3DFMT_D16_LOCKABLE, D3DMULTISAMPLE_NONE, 0, FALSE, &depth,
                                                  nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->SetDepthStencilSurface(depth), D3D_OK);
    // Replaces the small viewport from the start, which would otherwise limit the depth clears
    // below.
    const D3DVIEWPORT9 whole = {0, 0, 640, 480, 0.f, 1.f};
    ASSERT_EQ(m_device->SetViewport(&whole), D3D_OK);
    // Zeroes the whole surface first, so that every 0xffff found later was written by the band.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.f, 0), D3D_OK);
    // Right and bottom are exclusive: the band covers columns 3 to 39 and rows 5 and 6. A depth of
    // 1.0 is stored as 0xffff in 16 bits.
    const D3DRECT band = {3, 5, 40, 7};
    ASSERT_EQ(m_device->Clear(1, &band, D3DCLEAR_ZBUFFER, 0, 1.f, 0), D3D_OK);
    ASSERT_EQ(depth->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The pitch is in bytes and a D16 texel takes 2, hence the division by 2.
    auto z = [&](int x, int y) { return static_cast<const uint16_t*>(locked.pBits)[y * locked.Pitch / 2 + x]; };
    EXPECT_EQ(z(3, 5), 0xffffu);
    EXPECT_EQ(z(39, 6), 0xffffu);
    EXPECT_EQ(z(2, 5), 0u);
    EXPECT_EQ(z(40, 6), 0u);
    EXPECT_EQ(z(3, 4), 0u);
    EXPECT_EQ(z(3, 7), 0u);
    depth->UnlockRect();
    depth->Release();
}

TEST_F(Direct3DTest, ShadersAndDeclarationsKeepTheirTokens) {
    // The comment token carries a length of 2 in its upper half, so the 0x0000FFFF after it is
    // data. A plain search for the end would stop after 4 words; the real length is 7 words, 28
    // bytes.
    const DWORD vs[] = {D3DVS_VERSION(2, 0), 0x0000FFFE | (2 << 16), 0x11111111, 0x0000FFFF,  // comment holding an end token
                        0x01000001, 0x800F0000, 0x0000FFFF};
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(vs, &shader), D3D_OK);
    UINT size = 0;
    ASSERT_EQ(shader->GetFunction(nullptr, &size), D3D_OK);
    EXPECT_EQ(size, sizeof vs);
    std::vector<DWORD> back(size / 4);
    ASSERT_EQ(shader->GetFunction(back.data(), &size), D3D_OK);
    EXPECT_EQ(std::memcmp(back.data(), vs, sizeof vs), 0);
    ASSERT_EQ(m_device->SetVertexShader(shader), D3D_OK);
    IDirect3DVertexShader9* bound = nullptr;
    m_device->GetVertexShader(&bound);
    EXPECT_EQ(bound, shader);
    bound->Release();
    // Ends the device's hold on the shader, without which the Release below would not reach 0.
    m_device->SetVertexShader(nullptr);
    EXPECT_EQ(shader->Release(), 0u);

    const DWORD pixelAsVertex[] = {D3DPS_VERSION(2, 0), 0x0000FFFF};
    EXPECT_EQ(m_device->CreateVertexShader(pixelAsVertex, &shader), D3DERR_INVALIDCALL);
    // Pixel code of version 2.0 is the right kind for the next call, so the refusal there comes
    // from the lowered maximum of 1.4.
    t::SetShaderVersions(D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4));
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(m_device->CreatePixelShader(pixelAsVertex, &ps), D3DERR_INVALIDCALL);

    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    UINT count = 0;
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), D3D_OK);
    // The end marker counts as an element: two real ones and the marker make 3.
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(m_device->SetVertexDeclaration(declaration), D3D_OK);
    DWORD fvf = 1;
    m_device->GetFVF(&fvf);
    // Setting a declaration replaces any vertex format code, which then reads as 0; the variable
    // starts at 1 to show that it was written.
    EXPECT_EQ(fvf, 0u);
    m_device->SetVertexDeclaration(nullptr);
    declaration->Release();

    const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // There are 256 registers, so two from 254 fill the last ones, while two from 255 would run to
    // 256.
    EXPECT_EQ(m_device->SetVertexShaderConstantF(254, constants, 2), D3D_OK);
    EXPECT_EQ(m_device->SetVertexShaderConstantF(255, constants, 2), D3DERR_INVALIDCALL);
    float read[4] = {};
    m_device->GetVertexShaderConstantF(255, read, 1);
    // Register 255 holds the second four values, 5 to 8. Had the refused call written anything
    // before failing, this would read 4.
    EXPECT_EQ(read[3], 8.f);
}

TEST_F(Direct3DTest, RecordsCallsWhenAsked) {
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Recording is off until asked for, so the call before left no entry here.
    EXPECT_TRUE(t::DeviceCalls().empty());
    t::RecordDeviceCalls(true);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->LightEnable(2, TRUE);
    // Arguments are recorded as plain numbers, the values of the enums: 27 is the alpha blend
    // state, and operation 2 selects the first argument.
    EXPECT_EQ(t::DeviceCalls(), (std::vector<std::string>{"SetRenderState(27,0)", "SetTextureStageState(0,1,2)",
                                                           "LightEnable(2,1)"}));
    // Counting does not depend on recording: the count includes the call made before recording
    // began, which the list lacks.
    EXPECT_EQ(t::DeviceCallCount("SetRenderState"), 2u);
    // Clears the list and the counts together, as the two checks below show.
    t::ClearDeviceCalls();
    EXPECT_EQ(t::DeviceCallCount("SetRenderState"), 0u);
    EXPECT_TRUE(t::DeviceCalls().empty());
}
