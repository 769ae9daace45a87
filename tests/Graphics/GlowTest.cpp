/*
 * Drives Glow through whole frames and checks its lists, settings, rectangles and draws. Most
 * tests use doubles: FakeServices keeps the table of which material each mesh holds, Glow swaps
 * entries in it, and FakeObject reads the same table when drawn, so the swap can be seen from
 * outside. A test sets up occluders, objects or callbacks, calls Render and then reads what the
 * doubles recorded. The tuning tests reach the same settings through a TuningControl. The last
 * fixture uses the real services and compares finished pictures.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "Engine/Glow.h"
#include "Utils/TuningControl.h"
#include "common/GlBackend.h"
#include "common/GoldenPicture.h"

using pelagor::test::DeviceTest;
namespace t = platform::testing;

namespace {

// Materials and meshes are opaque handles here: the doubles only compare them.
Material* FakeMaterial(int index) { return reinterpret_cast<Material*>(uintptr_t(0x1000 + 16 * index)); }
// Material handles start at 0x1000 and mesh handles at 0x9000, both 16 apart, so even
// FakeMaterial(99), which is 0x1630, cannot equal a mesh handle. They point at nothing and must
// not be dereferenced.
Mesh* FakeMesh(int index) { return reinterpret_cast<Mesh*>(uintptr_t(0x9000 + 16 * index)); }

// Records what Glow asks for and answers from tables the test fills beforehand. Nothing is drawn
// here, so the composite leaves no device calls behind.
struct FakeServices : IGlowServices {
    // Counts before it numbers, so the first two materials are FakeMaterial(1) and
    // FakeMaterial(2); the test of their release relies on that.
    Material* CreateDefaultMaterial() override { return FakeMaterial(++created); }
    void DestroyMaterial(Material* material) override { destroyed.push_back(material); }
    void MarkDiffuseAlphaPresent(Material* material) override { diffuseAlphaMarked.push_back(material); }
    // A mesh the test never registered gets a null entry from operator[], so tests that don't look
    // at materials need no set-up.
    Material* GetMaterial(Mesh* mesh) override { return current[mesh]; }
    void SetMaterial(Mesh* mesh, Material* material) override { current[mesh] = material; }
    // Presence of the key decides; the stored bool is not read, so an entry holding false would
    // count as skinned too. The same goes for withAlphaMap.
    bool IsSkinned(Mesh* mesh) override { return skinned.count(mesh) != 0; }
    // A mesh with a box reaches inside when no plane has all its corners behind it.
    bool MayReach(Mesh* mesh, const D3DXPLANE planes[6]) override {
        ++reachAsked;
        const auto box = boxes.find(mesh);
        // A mesh without a box is taken to reach inside, since nothing is known that would rule it
        // out.
        if (box == boxes.end()) return true;
        const D3DXVECTOR3 &lo = box->second.first, &hi = box->second.second;
        for (int p = 0; p < 6; ++p) {
            bool front = false;
            for (int i = 0; i < 8 && !front; ++i) {
                // The three low bits of i pick the low or high side on each axis: i = 5 gives
                // hi.x, lo.y, hi.z.
                const D3DXVECTOR3 c(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
                // Strictly greater: a corner lying exactly on the plane does not count as in
                // front, so a box that merely touches the plane from behind is left out.
                front = D3DXPlaneDotCoord(&planes[p], &c) > 0.f;
            }
            // One plane with the whole box behind it settles the matter. The test errs towards
            // drawing: a box outside near a corner of the volume, but not wholly behind a single
            // plane, still passes.
            if (!front) return false;
        }
        return true;
    }
    // Only answers whether the source has an alpha map. Nothing is copied, so a test sees the
    // choice of material and not its contents.
    bool PrepareAlphaOccluder(Material*, Material* source) override { return withAlphaMap.count(source) != 0; }
    void DrawTexturedRect(IDirect3DDevice9*, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                          DWORD source, DWORD destination, bool blend, D3DCOLOR colour) override {
        // These hold for each textured rectangle the glow draws, the optional source picture as
        // well as the blurred one: with alpha 255, SRCALPHA and ONE, the texture is added at full
        // strength to what is there.
        EXPECT_EQ(alpha, 255);
        EXPECT_EQ(source, DWORD(D3DBLEND_SRCALPHA));
        EXPECT_EQ(destination, DWORD(D3DBLEND_ONE));
        EXPECT_TRUE(blend);
        EXPECT_EQ(colour, 0xFFFFFFFFu);
        rects.push_back(rect);
        textures.push_back(texture);
    }

    int created = 0;
    std::vector<Material*> destroyed, diffuseAlphaMarked;
    std::map<Mesh*, Material*> current;
    std::map<Mesh*, bool> skinned;
    std::map<Material*, bool> withAlphaMap;
    std::map<Mesh*, std::pair<D3DXVECTOR3, D3DXVECTOR3>> boxes;  // world boxes, for MayReach
    int reachAsked = 0;
    std::vector<RECT> rects;
    std::vector<IDirect3DBaseTexture9*> textures;
};

// A scene object that stands for a parent with children. The children's flag follows only
// recursive changes, which lets a test see whether Glow asked for them.
struct FakeObject : IGlowGeomObject {
    FakeObject(FakeServices& s, std::vector<Mesh*> m) : services(s), meshes(std::move(m)) {}
    bool IsVisible() override { return visible; }
    void SetVisible(bool v, bool recursive) override {
        visible = v;
        if (recursive) childVisible = v;
    }
    size_t GetMeshCount() override { return meshes.size(); }
    Mesh* GetMesh(size_t index) override { return meshes[index]; }
    void Render(IDirect3DDevice9*, unsigned meshIndex) override {
        // Drawing while the object or its children are hidden is an error, so Glow has to show
        // them before it calls Render.
        EXPECT_TRUE(visible);
        EXPECT_TRUE(childVisible);
        // Reads the material from the shared table at this moment, before Glow puts the mesh's own
        // one back.
        drawn.emplace_back(meshes[meshIndex], services.current[meshes[meshIndex]]);
    }
    void GetScreenRect(float* minX, float* minY, float* maxX, float* maxY) override {
        *minX = rect[0];
        *minY = rect[1];
        *maxX = rect[2];
        *maxY = rect[3];
    }

    FakeServices& services;
    std::vector<Mesh*> meshes;
    bool visible = true;
    bool childVisible = true;
    // The minimum lies far above the maximum, so an object left at this default has no area on the
    // screen. The tests use it for an object that is out of view.
    float rect[4] = {3.4028235e38f, 3.4028235e38f, 1.1754944e-38f, 1.1754944e-38f};
    std::vector<std::pair<Mesh*, Material*>> drawn;  // mesh and the material it held
};

class GlowTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        m_cache->SetTransform(D3DTS_PROJECTION, &identity);
    }
    void InitGlow(Glow& glow) { ASSERT_EQ(glow.Init(m_device, 128, 64, 64), S_OK); }
    static unsigned Count(const std::vector<std::string>& calls, const std::string& prefix) {
        unsigned n = 0;
        for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }
    // Belongs to the fixture and so outlives each Glow local to a test, whose destructor hands its
    // materials back to it.
    FakeServices m_services;
};

// The list refuses null and objects without meshes, keeps duplicates, and drops one entry per
// removal.
TEST_F(GlowTest, OccluderListRules) {
    Glow glow(m_services);
    FakeObject bare(m_services, {});
    FakeObject a(m_services, {FakeMesh(1)}), b(m_services, {FakeMesh(2)});
    glow.AddOccluder(&bare);
    glow.AddOccluder(nullptr);
    EXPECT_TRUE(glow.GetOccluders().empty());
    glow.AddOccluder(&a);
    glow.AddOccluder(&b);
    glow.AddOccluder(&a);
    // Removing an object that was never taken in must leave the three entries alone.
    glow.RemoveOccluder(&bare);
    EXPECT_EQ(glow.GetOccluders().size(), 3u);
    // Only the first match goes: a, b, a becomes b, a.
    glow.RemoveOccluder(&a);
    EXPECT_EQ(glow.GetOccluders(), (std::vector<IGlowGeomObject*>{&b, &a}));
}

TEST_F(GlowTest, MaterialsAreMadeOnceAndFreedWithTheGlow) {
    Material* replacement = FakeMaterial(99);
    {
        Glow glow(m_services);
        // Both materials exist straight after construction, before any Init.
        EXPECT_EQ(m_services.created, 2);
        EXPECT_EQ(m_services.diffuseAlphaMarked, std::vector<Material*>{glow.GetAlphaOccluderMaterial()});
        glow.SetOccluderMaterial(replacement);
        EXPECT_EQ(glow.GetOpaqueOccluderMaterial(), replacement);
    }
    // Its own two go; the owner's replacement stays the owner's.
    EXPECT_EQ(m_services.destroyed, (std::vector<Material*>{FakeMaterial(1), FakeMaterial(2)}));
}

TEST_F(GlowTest, OccludersDrawWithTheSwappedMaterialsAndGetTheirOwnBack) {
    Glow glow(m_services);
    InitGlow(glow);
    Mesh* plain = FakeMesh(1);
    Mesh* cut = FakeMesh(2);
    Mesh* skinned = FakeMesh(3);
    Material* own[3] = {FakeMaterial(10), FakeMaterial(11), FakeMaterial(12)};
    // Each mesh starts with its own material, so a later comparison can show that exactly this one
    // came back.
    m_services.current = {{plain, own[0]}, {cut, own[1]}, {skinned, own[2]}};
    m_services.withAlphaMap[own[1]] = true;
    // A skinned mesh is to keep its own material during the occluder draw, while the other two get
    // one of the glow's.
    m_services.skinned[skinned] = true;
    FakeObject occluder(m_services, {plain, cut, skinned});
    // Parent and children start with different flags on purpose. After the frame both are false,
    // which shows that the recursive restore spreads the parent's flag and does not remember the
    // children's.
    occluder.visible = false;
    occluder.childVisible = true;
    glow.AddOccluder(&occluder);
    std::vector<std::string> order;
    // The occluder callback is added first here, but the expected order is also that of the frame:
    // occluders, then the sources as they were added.
    glow.AddOccluderCallback([&] { order.push_back("occluder"); });
    glow.AddSourceCallback([&] { order.push_back("source 1"); });
    glow.AddSourceCallback([&] { order.push_back("source 2"); });

    glow.Render();
    const std::vector<std::pair<Mesh*, Material*>> expected = {
        {plain, glow.GetOpaqueOccluderMaterial()}, {cut, glow.GetAlphaOccluderMaterial()}, {skinned, own[2]}};
    EXPECT_EQ(occluder.drawn, expected);
    EXPECT_EQ(m_services.current[plain], own[0]);
    EXPECT_EQ(m_services.current[cut], own[1]);
    // The parent's former flag goes back to it and to its children.
    EXPECT_FALSE(occluder.visible);
    EXPECT_FALSE(occluder.childVisible);
    EXPECT_EQ(order, (std::vector<std::string>{"occluder", "source 1", "source 2"}));
    // Each event opened during the frame must have been closed again.
    EXPECT_EQ(t::PerfEventDepth(), 0);
}

// The source is scissored to what it can light: an occluder wholly outside that is not drawn.
TEST_F(GlowTest, OccludersOutsideTheLitPartAreLeftOut) {
    Glow glow(m_services);
    InitGlow(glow);
    GlowSourceBounds bounds{GlowSourceBounds::Within, 0.f, -1.f, 1.f, 1.f};  // the right half
    // The bounds are captured by reference, so changing the variable takes effect at the next
    // Render without registering the callback again.
    glow.AddSourceCallback([] {}, [&] { return bounds; });
    Mesh *left = FakeMesh(1), *right = FakeMesh(2), *across = FakeMesh(3), *unknown = FakeMesh(4);
    // The view and projection are the identity: world x and y are the target's device coordinates.
    D3DXMATRIX identity;
    m_cache->SetTransform(D3DTS_VIEW, D3DXMatrixIdentity(&identity));
    // Ends at x = -0.2, well short of the lit half that starts at 0. Even two spare texels, 2/64
    // or about 0.03 on a target 128 wide, do not bring it in.
    m_services.boxes[left] = {D3DXVECTOR3(-0.9f, -0.5f, 0.2f), D3DXVECTOR3(-0.2f, 0.5f, 0.4f)};
    m_services.boxes[right] = {D3DXVECTOR3(0.3f, -0.5f, 0.2f), D3DXVECTOR3(0.6f, 0.5f, 0.4f)};
    // Mostly in the dark half, but its right side at x = 0.1 lies inside the lit one, which is
    // enough to be drawn.
    m_services.boxes[across] = {D3DXVECTOR3(-0.5f, -0.5f, 0.2f), D3DXVECTOR3(0.1f, 0.5f, 0.4f)};
    FakeObject occluder(m_services, {left, right, across, unknown});
    glow.AddOccluder(&occluder);
    const auto drawn = [&] {
        std::vector<Mesh*> meshes;
        for (const auto& d : occluder.drawn) meshes.push_back(d.first);
        // Emptied on reading, so the next call reports only the frames rendered since.
        occluder.drawn.clear();
        return meshes;
    };

    glow.Render();
    EXPECT_EQ(drawn(), (std::vector<Mesh*>{right, across, unknown}));
    // Lit everywhere: nothing is scissored away, and nothing is asked.
    bounds = {GlowSourceBounds::Anywhere};
    // The first frame has already raised the counter, so it is reset to show that this frame asks
    // nothing.
    m_services.reachAsked = 0;
    glow.Render();
    EXPECT_EQ(drawn(), (std::vector<Mesh*>{left, right, across, unknown}));
    EXPECT_EQ(m_services.reachAsked, 0);
}

// The rectangle is given in fractions of the screen, and the extents widen it in the order of the
// outputs: least x, least y, greatest x, greatest y.
TEST_F(GlowTest, GlowRectangle) {
    Glow glow(m_services);
    glow.SetViewportExtents(0.1f, 0.1f, 0.1f, 0.1f);
    float r[4];
    // Without objects the whole screen, 0 to 1, is the start. The extents are added to it without
    // clipping, so the result runs from -0.1 to 1.1.
    glow.ComputeRectangle(320, 240, &r[0], &r[1], &r[2], &r[3]);
    EXPECT_FLOAT_EQ(r[0], -0.1f);
    EXPECT_FLOAT_EQ(r[1], -0.1f);
    EXPECT_FLOAT_EQ(r[2], 1.1f);
    EXPECT_FLOAT_EQ(r[3], 1.1f);
    // With the optimization off the extents are ignored as well, though they are still set to 0.1.
    glow.SetUseTextureSpaceOptimization(false);
    glow.ComputeRectangle(320, 240, &r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ((std::vector<float>{r[0], r[1], r[2], r[3]}), (std::vector<float>{0.f, 0.f, 1.f, 1.f}));
    // The union of the objects' rectangles, widened by each extent.
    glow.SetUseTextureSpaceOptimization(true);
    glow.SetViewportExtents(0.1f, 0.2f, 0.05f, 0.f);
    FakeObject a(m_services, {FakeMesh(1)}), b(m_services, {FakeMesh(2)}), off(m_services, {FakeMesh(3)});
    // Together a and b span x from 32 to 224 and y from 24 to 120. On a 320 by 240 screen that is
    // 0.1 to 0.7 and 0.1 to 0.5, before widening.
    a.rect[0] = 32, a.rect[1] = 48, a.rect[2] = 160, a.rect[3] = 120;
    b.rect[0] = 96, b.rect[1] = 24, b.rect[2] = 224, b.rect[3] = 72;
    glow.AddObject(&a);
    glow.AddObject(nullptr);
    glow.AddObject(&b);
    // Its empty rectangle must not stretch the union, just as the null object above must be
    // ignored.
    glow.AddObject(&off);
    glow.ComputeRectangle(320, 240, &r[0], &r[1], &r[2], &r[3]);
    EXPECT_FLOAT_EQ(r[0], 0.1f - 0.1f);
    EXPECT_FLOAT_EQ(r[1], 0.1f - 0.2f);
    EXPECT_FLOAT_EQ(r[2], 0.7f + 0.05f);
    EXPECT_FLOAT_EQ(r[3], 0.5f);
}

TEST_F(GlowTest, EmptyRectangleSkipsTheFrame) {
    Glow glow(m_services);
    InitGlow(glow);
    FakeObject off(m_services, {FakeMesh(1)});
    glow.AddObject(&off);
    // With zero extents nothing widens the empty rectangle, so the frame has no area to work on.
    glow.SetViewportExtents(0.f, 0.f, 0.f, 0.f);
    glow.SetNumAdds(2);
    bool called = false;
    glow.AddSourceCallback([&] { called = true; });
    D3DVIEWPORT9 before{};
    m_device->GetViewport(&before);
    glow.Render();
    // The skip comes before the source is drawn, so neither the callback nor the composite runs,
    // although two adds are set.
    EXPECT_FALSE(called);
    EXPECT_TRUE(m_services.rects.empty());
    const D3DMATRIX* projection = m_cache->GetTransformCache(D3DTS_PROJECTION);
    // A skipped frame must leave the projection and the viewport as it found them, and its perf
    // events balanced.
    EXPECT_EQ(projection->_11, 1.f);
    D3DVIEWPORT9 after{};
    m_device->GetViewport(&after);
    EXPECT_EQ(after.Width, before.Width);
    EXPECT_EQ(t::PerfEventDepth(), 0);
}

TEST_F(GlowTest, CompositeAddsTheBlurredPictureNumAddsTimes) {
    Glow glow(m_services);
    InitGlow(glow);
    glow.SetUseTextureSpaceOptimization(false);
    glow.SetUseAdvancedSettings(true);
    glow.SetAdvancedBlur(0.05f, 3, 8);
    // Zero and negative counts both mean no composite. The value 2 has to stay last, because the
    // checks after the loop read rects[0] from that round.
    for (int adds : {0, -1, 2}) {
        SCOPED_TRACE(adds);
        m_services.rects.clear();
        m_services.textures.clear();
        glow.SetNumAdds(float(adds));
        glow.Render();
        // The blurred picture is expected even when it is added zero times.
        ASSERT_NE(glow.GetBlurredTexture(), nullptr);
        EXPECT_EQ(m_services.rects.size(), size_t(std::max(adds, 0)));
        for (IDirect3DBaseTexture9* texture : m_services.textures) EXPECT_EQ(texture, glow.GetBlurredTexture());
    }
    const RECT full = {0, 0, 320, 240};
    EXPECT_EQ(m_services.rects[0].right, full.right);
    EXPECT_EQ(m_services.rects[0].bottom, full.bottom);
    // The source goes first when asked for.
    m_services.textures.clear();
    glow.SetDrawSource(true);
    glow.Render();
    // One source picture and then the blurred one twice, since NumAdds is still 2 from the loop.
    ASSERT_EQ(m_services.textures.size(), 3u);
    EXPECT_EQ(m_services.textures[0], glow.GetSource().GetTexture());
}

TEST_F(GlowTest, MissingBlurredTextureSkipsTheComposite) {
    Glow glow(m_services);
    InitGlow(glow);
    glow.SetNumAdds(3);
    glow.SetUseAdvancedSettings(true);
    glow.SetAdvancedBlur(0.05f, 2, 4);
    // Armed after Init has succeeded, so it is a texture made during Render that fails. The frame
    // must then pass without a composite, although three adds are set.
    t::FailCall(t::D3DCall::CreateTexture, D3DERR_OUTOFVIDEOMEMORY, -1);
    glow.Render();
    EXPECT_EQ(glow.GetBlurredTexture(), nullptr);
    EXPECT_TRUE(m_services.rects.empty());
}

TEST_F(GlowTest, ShippedSettingsThroughTheBindings) {
    TuningControl tuning;
    // Loaded before the bindings are made, so they take the file's values: NumAdds comes out as 1
    // here, while the default the bindings declare is 3.
    ASSERT_TRUE(tuning.LoadControlFile());
    Glow glow(m_services);
    InitGlow(glow);
    const std::vector<uint64_t> ids = GlowTuningBindings(&glow, &tuning, "Glow");
    EXPECT_EQ(ids.size(), 8u);
    glow.Render();
    CRandomBlur* blur = glow.GetBlurTarget();
    EXPECT_EQ(blur->GetPasses(), 3);
    EXPECT_EQ(blur->GetTaps(), 8);
    EXPECT_FLOAT_EQ(blur->GetDisplacement(), 0.05f);
    EXPECT_EQ(glow.GetNumAdds(), 1);
    // A change of an advanced value reaches the blur at the next frame.
    *tuning.GetValueAddress("Glow.IterNum") = 4.f;
    tuning.NotifyPath("Glow.IterNum");
    ClearCalls();
    glow.Render();
    EXPECT_EQ(blur->GetPasses(), 4);
    // One draw for each of the four passes. The composite goes through FakeServices and no source
    // callback is set, so nothing else adds to the count.
    EXPECT_EQ(t::DeviceCallCount("DrawPrimitiveUP"), 4u);
    // Without advanced settings the total-blur rule holds.
    tuning.NotifyChange(0.f, "Glow.UseAdvancedSettings");
    glow.Render();
    EXPECT_EQ(blur->GetPasses(), 5);
    EXPECT_FLOAT_EQ(blur->GetDisplacement(), 0.010501f);
    // The bindings were made with a pointer to glow, which is declared after tuning and therefore
    // destroyed before it, so they are released while both still exist.
    for (uint64_t id : ids) tuning.Unbind(id);
}

TEST_F(GlowTest, BindingsDeclareTheirKeysAndConvertValues) {
    TuningControl tuning;
    Glow glow(m_services);
    // No control file is loaded here, so the values read below are the defaults that the bindings
    // declare themselves.
    GlowTuningBindings(&glow, &tuning, "Glow");
    const std::pair<const char*, float> defaults[] = {
        {"Glow.TotalBlur", 10.f},   {"Glow.NumAdds", 3.f},   {"Glow.ViewportExtents.Left", 0.1f},
        {"Glow.ViewportExtents.Bottom", 0.1f}, {"Glow.UseTextureSpaceOptimization", 1.f},
        {"Glow.DrawSource", 0.f},   {"Glow.ModulateFactor", 1.f}};
    for (const auto& [path, value] : defaults) {
        // Must hold before the address is read in the next line, hence ASSERT and not EXPECT.
        ASSERT_TRUE(tuning.Exists(path)) << path;
        EXPECT_FLOAT_EQ(*tuning.GetValueAddress(path), value) << path;
    }
    EXPECT_TRUE(tuning.Exists("Glow.StepNum"));
    EXPECT_EQ(glow.GetTotalBlur(), 10);
    // Conversion to a whole number cuts off the fraction: 7.9 becomes 7, not 8.
    tuning.NotifyChange(7.9f, "Glow.TotalBlur");
    EXPECT_EQ(glow.GetTotalBlur(), 7);
    // Exactly 0.5 is still off and 0.51 is on, so the limit itself belongs to off.
    tuning.NotifyChange(0.5f, "Glow.DrawSource");
    EXPECT_FALSE(glow.GetDrawSource());
    tuning.NotifyChange(0.51f, "Glow.DrawSource");
    EXPECT_TRUE(glow.GetDrawSource());
    // This switch has another rule than DrawSource: 0.2 already turns it on.
    tuning.NotifyChange(0.2f, "Glow.UseAdvancedSettings");
    EXPECT_TRUE(glow.GetUseAdvancedSettings());
    tuning.NotifyChange(0.f, "Glow.UseTextureSpaceOptimization");
    EXPECT_FALSE(glow.GetUseTextureSpaceOptimization());
}

TEST_F(GlowTest, ModulateFactorFollowsTheCurrentBlurTarget) {
    TuningControl tuning;
    Glow glow(m_services);
    GlowTuningBindings(&glow, &tuning, "Glow");  // before any Init: nothing to reach, no fault
    tuning.NotifyChange(0.5f, "Glow.ModulateFactor");
    InitGlow(glow);
    InitGlow(glow);  // the first blur target is gone now
    tuning.NotifyChange(0.25f, "Glow.ModulateFactor");
    // The binding has to ask the glow for its blur target at each change. A pointer kept from the
    // first Init would no longer be valid after the second.
    EXPECT_FLOAT_EQ(glow.GetBlurTarget()->GetModulateFactor(), 0.25f);
}

// Bounds that are missing, inverted or not numbers must never cut anything away; the lit rectangle
// then falls back to all 128 by 64 texels.
TEST_F(GlowTest, SourceBoundsThatCannotBeToldMeanTheWholeTarget) {
    Glow glow(m_services);
    InitGlow(glow);
    GlowSourceBounds bounds;
    glow.AddSourceCallback([] {}, [&] { return bounds; });
    const RECT whole = {0, 0, 128, 64};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The numbers of the one partial case: x from 0 to 0.5 maps to texels 64 to 96, widened by two
    // to 62 and 98. Since y points up, 1 to 0 maps to rows 0 to 32, widened to -2 and 34, and the
    // -2 is clipped to 0.
    const struct {
        GlowSourceBounds::Kind kind;
        float left, bottom, right, top;
        RECT lit;
    } cases[] = {
        {GlowSourceBounds::Anywhere, 0.f, 0.f, 0.f, 0.f, whole},
        {GlowSourceBounds::Within, nan, -1.f, 1.f, 1.f, whole},
        {GlowSourceBounds::Within, 0.5f, -1.f, 0.f, 1.f, whole},  // inverted
        {GlowSourceBounds::Within, -3.f, -3.f, 3.f, 3.f, whole},
        // Two texels spare round the rectangle, clipped to the target.
        {GlowSourceBounds::Within, 0.f, 0.f, 0.5f, 1.f, {62, 0, 98, 34}},
        {GlowSourceBounds::Nowhere, 0.f, 0.f, 0.f, 0.f, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.left << " " << c.right);
        bounds = {c.kind, c.left, c.bottom, c.right, c.top};
        glow.Render();
        const RECT& lit = glow.GetLitSourceRect();
        // RECT has no comparison of its own, so the four sides are compared as vectors.
        EXPECT_EQ((std::vector<LONG>{lit.left, lit.top, lit.right, lit.bottom}),
                  (std::vector<LONG>{c.lit.left, c.lit.top, c.lit.right, c.lit.bottom}));
    }
    // A callback without bounds, or a glow object, may draw anywhere.
    bounds = {GlowSourceBounds::Nowhere};
    glow.AddSourceCallback([] {});
    glow.Render();
    // The first callback alone would give 0 here. One source that may draw anywhere outweighs it
    // and opens the full width.
    EXPECT_EQ(glow.GetLitSourceRect().right, 128);
}

TEST_F(GlowTest, InitFailsWithoutAUsableBlurTarget) {
    Glow glow(m_services);
    t::FailCall(t::D3DCall::CreateTexture, D3DERR_OUTOFVIDEOMEMORY, -1);
    EXPECT_TRUE(FAILED(glow.Init(m_device, 128, 64, 64)));
    // A failed Init must also leave the glow reporting itself as not ready.
    EXPECT_FALSE(glow.IsInitialized());
}

}  // namespace

// Through OpenGL, with the engine's services: a glow told where its source is lit draws its source
// and blur only there, and the screen must come out as with the whole passes.
class GlowPixelsTest : public DeviceTest {
protected:
    // A coloured rectangle in the current target (may reach beyond it).
    static void DrawLit(IDirect3DDevice9* device, const RECT& r) {
        struct Vertex {
            float x, y, z, rhw;
            D3DCOLOR colour;
        };
        // Direct3D 9 puts pixel centres at whole coordinates, so half a pixel is taken off to make
        // the rectangle cover exactly the texels from left up to, but not including, right.
        const float l = float(r.left) - 0.5f, t = float(r.top) - 0.5f, rr = float(r.right) - 0.5f, b = float(r.bottom) - 0.5f;
        const D3DCOLOR c = 0xFFFFC080;
        const Vertex v[6] = {{l, t, 0, 1, c}, {rr, t, 0, 1, c}, {rr, b, 0, 1, c}, {l, t, 0, 1, c}, {rr, b, 0, 1, c}, {l, b, 0, 1, c}};
        CStateManager* cache = GetStateManager();
        // The states are pushed and popped round the draw so that these settings don't carry over
        // into the glow's own passes.
        cache->PushStates();
        cache->SetRenderState(D3DRS_ZENABLE, FALSE);
        // Stage 0 passes the vertex colour and alpha through, and disabling stage 1 ends the chain
        // there, so no texture has a part in the result.
        cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTexture(0, nullptr);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex));
        cache->PopStates();
    }
    // Both glows must get the same settings, or their pictures could differ for reasons other than
    // the cut.
    static void Configure(Glow& glow) {
        glow.SetUseTextureSpaceOptimization(false);
        glow.SetUseAdvancedSettings(true);
        glow.SetAdvancedBlur(0.02f, 3, 8);
        glow.SetNumAdds(1);
    }
    pelagor::test::Picture Frame(Glow& glow) {
        // The test counts pixels that differ from this colour, so the two values have to stay the
        // same.
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.f, 0);
        m_device->BeginScene();
        glow.Render();
        m_device->EndScene();
        return pelagor::test::ReadBackBufferOpaque(m_device);
    }

    pelagor::test::GlBackendForTest m_gl;  // made before the fixture's device
    GlowServices m_services;
};

TEST_F(GlowPixelsTest, CutSourceAndBlurGiveTheWholePicture) {
    if (!t::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_cache->SetTransform(D3DTS_PROJECTION, &identity);
    Glow cut(m_services), whole(m_services);
    // Both made before either draws: the second blur refills the shared sample table.
    ASSERT_EQ(cut.Init(m_device, 128, 128, 128), S_OK);
    ASSERT_EQ(whole.Init(m_device, 128, 128, 128), S_OK);
    Configure(cut);
    Configure(whole);
    // Source texels lit this frame (partly off the target, then inside, then none at all).
    RECT lit{};
    bool drawn = false;
    // Both glows share this callback. It notes that it was called even when the rectangle is
    // empty, which is how the test sees whether the glow left it out.
    const auto draw = [&] {
        drawn = true;
        if (lit.right > lit.left) DrawLit(m_device, lit);
    };
    // Turns texels into device coordinates: 64 is half the target, and y is flipped. For {10, 90,
    // 40, 120} that gives left -0.84375, bottom -0.875, right -0.375 and top -0.40625.
    cut.AddSourceCallback(draw, [&] {
        GlowSourceBounds b{GlowSourceBounds::Nowhere};
        if (lit.right > lit.left)
            b = {GlowSourceBounds::Within, float(lit.left) / 64.f - 1.f, 1.f - float(lit.bottom) / 64.f,
                 float(lit.right) / 64.f - 1.f, 1.f - float(lit.top) / 64.f};
        return b;
    });
    whole.AddSourceCallback(draw);
    const RECT frames[] = {{100, -20, 160, 30}, {10, 90, 40, 120}, {0, 0, 0, 0}, {50, 50, 60, 58}};
    for (const RECT& f : frames) {
        SCOPED_TRACE(testing::Message() << "lit " << f.left << "," << f.top);
        lit = f;
        drawn = false;
        // Cleared just before the cut glow's frame and counted before the other one's, so the
        // draws belong to the cut glow alone.
        ClearCalls();
        const pelagor::test::Picture a = Frame(cut);
        unsigned draws = 0;
        for (const std::string& c : Calls()) draws += c.rfind("DrawPrimitiveUP", 0) == 0;
        // Has to be checked before the whole glow's frame, which calls the same callback and sets
        // the flag itself.
        EXPECT_EQ(drawn, f.right > f.left);
        const pelagor::test::Picture b = Frame(whole);
        // Without this, two empty pictures would pass as equal.
        ASSERT_EQ(a.argb.size(), 320u * 240u);
        EXPECT_TRUE(a.argb == b.argb);
        // Shows that a lit frame really glows; two pictures holding nothing but background would
        // be equal as well.
        size_t glowing = 0;
        for (uint32_t pixel : a.argb) glowing += pixel != 0xFF203040;
        if (f.right > f.left) {
            EXPECT_GT(glowing, 0u);
            // For the first frame the lit part runs from 100 - 2 = 98 to the target's edge at 128,
            // a width of 30.
            EXPECT_LT(cut.GetLitSourceRect().right - cut.GetLitSourceRect().left, 128);
        } else {
            EXPECT_EQ(glowing, 0u);
            EXPECT_LE(draws, 1u);  // the composite's one draw, cut to nothing; no source, no blur
        }
    }
}
