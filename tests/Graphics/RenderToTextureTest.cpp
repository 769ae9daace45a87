/*
 * Tests render targets and managed textures against a test device, then the reference count that
 * managed textures are held by. A render target is set up with Init, used between BeginRender and
 * EndRender, and made again by itself after a device reset; targets of equal size share a depth
 * surface through a process-wide cache. Many tests make a chosen device call fail, or count live
 * objects and log lines, to show that nothing leaks and that a failure leaves the device as it
 * was.
 */
#include <gtest/gtest.h>

#include <memory>

#include <boost/intrusive_ptr.hpp>

#include "DeviceFixture.h"
#include "Engine/ManagedTexture.h"
#include "Engine/RefCounter.h"
#include "Engine/RenderToTexture.h"
#include "Graphics/ResourceManager.h"

using pelagor::test::DeviceTest;
namespace t = platform::testing;

namespace {

class RenderToTextureTest : public DeviceTest {
protected:
    // The back buffer the targets take their default size from.
    void ResizeBackBuffer(UINT width, UINT height) {
        m_present.BackBufferWidth = width;
        m_present.BackBufferHeight = height;
        // Reset can write into the structure it is given, so it gets a copy and m_present keeps
        // the requested values.
        D3DPRESENT_PARAMETERS p = m_present;
        ASSERT_TRUE(m_cache->ResetDevice(&p));
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        // Steps on by one character, so overlapping matches count too.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // Returns a borrowed pointer: GetRenderTarget adds a reference, which is given back at once.
    // It is meant for comparing while the device still has the surface set.
    IDirect3DSurface9* DeviceTarget() {
        IDirect3DSurface9* s = nullptr;
        m_device->GetRenderTarget(0, &s);
        if (s) s->Release();  // the device keeps it alive
        return s;
    }
};

// A width and height of 0 ask for the back buffer's size.
struct SizeCase {
    bool pow2Device;
    UINT width, height;
    UINT expectedWidth, expectedHeight;
};

TEST_F(RenderToTextureTest, TargetSizeFollowsTheBackBufferAndThePow2Restriction) {
    ResizeBackBuffer(800, 600);
    // The exponent is rounded to the nearest whole number, so a size can shrink as well as grow.
    // For 300 x 200 the exponents are 8.23 and 7.64; both round to 8 and give 256 x 256.
    const SizeCase cases[] = {
        {false, 0, 0, 800, 600},
        {true, 0, 0, 1024, 512},  // 800 -> 2^9.64, 600 -> 2^9.23
        {true, 512, 512, 512, 512},
        {true, 300, 200, 256, 256},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pow2Device << " " << c.width << "x" << c.height);
        // Set before Init, which picks the size from the device's capabilities.
        t::SetTextureCaps(c.pow2Device ? D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_MIPMAP : D3DPTEXTURECAPS_MIPMAP);
        CRenderToTexture target;
        ASSERT_EQ(target.Init(m_device, false, c.width, c.height), S_OK);
        EXPECT_EQ(target.GetWidth(), c.expectedWidth);
        EXPECT_EQ(target.GetHeight(), c.expectedHeight);
        D3DSURFACE_DESC desc{};
        target.GetTexture()->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.expectedWidth);
        EXPECT_EQ(desc.Height, c.expectedHeight);
        EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
        EXPECT_EQ(target.GetViewport().Width, c.expectedWidth);
    }
    EXPECT_NE(NewLog().find(" RenderToTexture: Creating render target 1024 x 512 x D3DFMT_X8R8G8B8... real params "
                            "1024 x 512\n"),
              std::string::npos)
        << NewLog();
}

TEST_F(RenderToTextureTest, EqualTargetsShareOneDepthSurfaceFromTheCache) {
    CRenderToTexture first, second;
    ASSERT_EQ(first.Init(m_device, true, 128, 128), S_OK);
    EXPECT_EQ(Count(NewLog(), "found in cache\n"), 0u);
    ASSERT_EQ(second.Init(m_device, true, 128, 128), S_OK);
    // Only the second Init finds a surface. Size and format must match for that, as one surface
    // then serves both targets.
    EXPECT_EQ(Count(NewLog(), "found in cache\n"), 1u);
    EXPECT_EQ(first.GetDepthBuffer(), second.GetDepthBuffer());
    EXPECT_NE(NewLog().find(" RenderToTexture:  creating depth buffer 128 x 128 x D3DFMT_D24S8... found in cache\n"),
              std::string::npos);
}

TEST_F(RenderToTextureTest, DepthCacheNeverHandsOutASurfaceItsTargetsReleased) {
    CRenderToTexture keeper;  // keeps the process-wide cache in use
    ASSERT_EQ(keeper.Init(m_device, true, 64, 64), S_OK);
    // Counted with the keeper already in place, so that the differences below come from the 128 x
    // 128 target alone.
    const unsigned surfaces = t::LiveObjectCount(m_device, "surface");
    {
        auto gone = std::make_unique<CRenderToTexture>();
        ASSERT_EQ(gone->Init(m_device, true, 128, 128), S_OK);
        EXPECT_EQ(t::LiveObjectCount(m_device, "surface"), surfaces + 1);
    }
    // Nobody holds the 128 x 128 surface any more, so it is gone and not listed.
    EXPECT_EQ(t::LiveObjectCount(m_device, "surface"), surfaces);
    // What remains is the keeper's 64 x 64 surface. The cache lists surfaces without keeping them
    // alive by itself.
    EXPECT_EQ(CRenderToTexture::GetDepthCacheSize(), 1u);
    const size_t logStart = NewLog().size();
    CRenderToTexture later;
    ASSERT_EQ(later.Init(m_device, true, 128, 128), S_OK);
    // Looks only at the log written since logStart: this Init has to create a new surface, not
    // find the one that is gone.
    EXPECT_EQ(Count(NewLog().substr(logStart), "found in cache\n"), 0u);
    IDirect3DSurface9* depth = later.GetDepthBuffer();
    ASSERT_NE(depth, nullptr);
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(depth->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 128u);
}

TEST_F(RenderToTextureTest, DepthFallsBackToD16) {
    t::RefuseFormat(D3DFMT_D24S8);  // the device's own depth format
    CRenderToTexture target;
    ASSERT_EQ(target.Init(m_device, true, 64, 64), S_OK);
    D3DSURFACE_DESC desc{};
    target.GetDepthBuffer()->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_D16);
    EXPECT_NE(NewLog().find("creating depth buffer 64 x 64 x D3DFMT_D16... "), std::string::npos);

    // Clearing a D16 target touches no stencil.
    target.SetClearColor(1.f, 0.5f, -1.f, 2.f);
    // Empties the recorded calls, so the last entry after BeginRender is its Clear.
    t::ClearDeviceCalls();
    ASSERT_EQ(target.BeginRender(true), S_OK);
    // Flags 3 are target (1) and depth (2); stencil would add 4, and D16 has none. The colour is
    // clamped to 0..1 first: red 1 gives ff, green 0.5 gives 80, blue -1 gives 00 and alpha 2
    // gives ff.
    EXPECT_EQ(Count(t::DeviceCalls().back(), "Clear(0,3,0xffff8000)"), 1u) << t::DeviceCalls().back();
    EXPECT_EQ(target.EndRender(), S_OK);
}

TEST_F(RenderToTextureTest, BeginAndEndSwapTheTargetAndPutEverythingBack) {
    IDirect3DSurface9* backBuffer = DeviceTarget();
    CRenderToTexture target;
    EXPECT_EQ(target.BeginRender(true), E_FAIL);  // not initialized
    EXPECT_EQ(target.EndRender(), E_FAIL);
    EXPECT_EQ(target.Clear(), E_FAIL);
    EXPECT_NE(NewLog().find("Error in "), std::string::npos);

    ASSERT_EQ(target.Init(m_device, true, 64, 32), S_OK);
    ASSERT_EQ(target.BeginRender(true), S_OK);
    IDirect3DSurface9* level = nullptr;
    target.GetTexture()->GetSurfaceLevel(0, &level);
    EXPECT_EQ(DeviceTarget(), level);
    // GetSurfaceLevel added a reference. Left in place, it would keep the target's surface alive
    // after the target is gone.
    level->Release();
    D3DVIEWPORT9 vp{};
    m_device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.Height, 32u);
    EXPECT_EQ(target.EndRender(), S_OK);
    EXPECT_EQ(DeviceTarget(), backBuffer);
    m_device->GetViewport(&vp);
    // 320 is the width of the fixture's back buffer, so the old viewport is back along with the
    // old target.
    EXPECT_EQ(vp.Width, 320u);

    // A failing step leaves the target unusable until the next Init, and the device as it was.
    t::FailCall(t::D3DCall::SetViewport);
    EXPECT_EQ(target.BeginRender(false), D3DERR_INVALIDCALL);
    EXPECT_FALSE(target.IsInitialized());
    EXPECT_EQ(DeviceTarget(), backBuffer);
    // The error differs from the one before: the device's own code is reported once, and after
    // that the target only says that it isn't initialized.
    EXPECT_EQ(target.BeginRender(false), E_FAIL);
}

TEST_F(RenderToTextureTest, ResetDropsTheTargetAndTheNextBeginMakesItAgain) {
    CRenderToTexture target;
    ASSERT_EQ(target.Init(m_device, true, 256, 256), S_OK);
    const UINT created = m_cache->GetVideoMemory().GetCreatedTextureBytes();
    const UINT registered = GetResourceManager()->GetTotalBytes();

    D3DPRESENT_PARAMETERS p = m_present;
    ASSERT_TRUE(m_cache->ResetDevice(&p));  // fails while the target or a cached depth surface lives
    EXPECT_EQ(t::LiveObjectCount(m_device, "texture"), 0u);
    // The cache has to be empty too, since a depth surface in the default pool would make the
    // reset fail.
    EXPECT_EQ(CRenderToTexture::GetDepthCacheSize(), 0u);

    ASSERT_EQ(target.BeginRender(true), S_OK);
    EXPECT_EQ(target.EndRender(), S_OK);
    EXPECT_EQ(t::LiveObjectCount(m_device, "texture"), 1u);
    ASSERT_NE(target.GetDepthBuffer(), nullptr);
    // Texture tallies only ever grow: texture and depth surface are counted again.
    EXPECT_EQ(m_cache->GetVideoMemory().GetCreatedTextureBytes() - created, 2 * 256 * 256 * 4u);
    // The resource manager counts only the texture, not the depth surface, hence half the amount
    // above.
    EXPECT_EQ(GetResourceManager()->GetTotalBytes() - registered, 256 * 256 * 4u);

    // A texture that can't be made again fails the Begin instead of drawing into nothing.
    p = m_present;
    ASSERT_TRUE(m_cache->ResetDevice(&p));
    t::FailCall(t::D3DCall::CreateTexture);
    EXPECT_EQ(target.BeginRender(true), D3DERR_INVALIDCALL);
    EXPECT_FALSE(target.IsInitialized());
}

TEST_F(RenderToTextureTest, ExactSizeTargetOnANonPow2Device) {
    CRenderToTexture target;
    ASSERT_EQ(target.Init(m_device, false, 100, 60), S_OK);
    EXPECT_FALSE(target.IsNonPow2Texture());
    target.SetExactSizeRequest(true);
    // The request changes nothing on a texture that already exists. Dropping it here makes
    // GetTexture create a new one, this time at exactly 100 x 60.
    target.OnLostDevice();
    ASSERT_NE(target.GetTexture(), nullptr);
    EXPECT_TRUE(target.IsNonPow2Texture());
    EXPECT_NE(NewLog().find("(NONPOW2CONDITIONAL) 100 x 60 x "), std::string::npos);
    target.SetSamplerForNonPow2(2);
    // Direct3D allows conditional non-power-of-two textures only with clamped addressing and
    // without texture wrapping, so both states are set for the stage, here 2.
    EXPECT_EQ(m_cache->GetSamplerState(2, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
    EXPECT_EQ(m_cache->GetRenderState(D3DRENDERSTATETYPE(D3DRS_WRAP0 + 2)), 0u);
}

// --- Managed textures and the reference count ---

class Counted : public RefCounter {
public:
    // The flag is written from the destructor, so it must outlive the object and any copies of it.
    explicit Counted(bool* deleted) : m_deleted(deleted) {}
    ~Counted() override { *m_deleted = true; }
    bool* m_deleted;
};

TEST(RefCounterTest, LastReleaseDeletesAndACopyStartsAtZero) {
    bool deleted = false;
    auto* object = new Counted(&deleted);
    // A new object has no owner yet. Whoever keeps it must call AddRef, or hold it in an
    // intrusive_ptr, which does so.
    EXPECT_EQ(object->GetRefCount(), 0);
    object->AddRef();
    object->AddRef();
    // Were the count copied, this object on the stack would start with two references that nobody
    // holds. It shares the flag pointer, but is destroyed only at the end of the test, after the
    // checks on deleted.
    Counted copy(*object);
    EXPECT_EQ(copy.GetRefCount(), 0);
    copy = *object;
    EXPECT_EQ(copy.GetRefCount(), 0);
    object->Release();
    EXPECT_FALSE(deleted);
    object->Release();
    EXPECT_TRUE(deleted);

    bool heldDeleted = false;
    {
        boost::intrusive_ptr<Counted> held(new Counted(&heldDeleted));
        boost::intrusive_ptr<Counted> again = held;
        EXPECT_EQ(held->GetRefCount(), 2);
    }
    // Leaving the block destroys both pointers; the second release brings the count to 0 and
    // deletes the object.
    EXPECT_TRUE(heldDeleted);
}

TEST_F(RenderToTextureTest, ManagedTextureIsMadeOnFirstUseAndSurvivesLossOnlyInTheManagedPool) {
    boost::intrusive_ptr<CManagedTexture> target(
        new CManagedTexture(512, 512, 4, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
    boost::intrusive_ptr<CManagedTexture> managed(
        new CManagedTexture(64, 64, 1, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED));
    // Constructing the two only stored their parameters; the device texture is made by the first
    // GetTexture.
    EXPECT_EQ(t::LiveObjectCount(m_device, "texture"), 0u);
    IDirect3DTexture9* kept = managed->GetTexture();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(target->GetTexture(), nullptr);
    // Four levels were asked for, but a render target gets one.
    EXPECT_EQ(target->GetTexture()->GetLevelCount(), 1u);
    EXPECT_EQ(target->GetLastResult(), D3D_OK);

    D3DPRESENT_PARAMETERS p = m_present;
    ASSERT_TRUE(m_cache->ResetDevice(&p));
    EXPECT_EQ(managed->GetTexture(), kept);
    // Only the managed texture is left. The one in the default pool had to be released for the
    // reset to succeed.
    EXPECT_EQ(t::LiveObjectCount(m_device, "texture"), 1u);

    t::FailCall(t::D3DCall::CreateTexture, D3DERR_OUTOFVIDEOMEMORY);
    // A failed creation gives null and keeps the device's code for GetLastResult. The failure
    // isn't final, so callers must check for null on each use.
    EXPECT_EQ(target->GetTexture(), nullptr);
    EXPECT_EQ(target->GetLastResult(), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_NE(target->GetTexture(), nullptr);  // tried again
}

}  // namespace
