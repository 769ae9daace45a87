// Grass areas: the scatter over the ground's net (targets, device limits, the height map's
// threshold and scale, the sub-area grid) and the drawing by sub-areas (distances, culling,
// paths, start indices, the constant registers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <memory>
#include <set>

#include "Animation/NavigationSurface.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/StateManager.h"
#include "GrassScene.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "platform/CRT.h"
#include "platform/testing/Direct3D.h"

namespace pelagor::test {
namespace {

// Fixture that grows grass from a small scene through a controller. Tests call Load first, then
// may change m_caps, and then ask the controller for areas. The areas belong to the controller, so
// pointers to them are good only while m_grass lives.
class GrassAreaTest : public GrassSceneTest {
protected:
    // The controller was built on a raw pointer to the scene, so it is destroyed before the base
    // fixture's teardown.
    void TearDown() override {
        m_grass.reset();
        GrassSceneTest::TearDown();
    }
    // The scene has to be loaded before the controller is made from it. The controller gets the
    // address of m_caps, so limits a test changes after Load still count for the areas it adds
    // later. The two pictures are the extremes: White puts level 255 everywhere, Black level 0.
    void Load(const GrassPackShape& shape = {}) {
        LoadGrass(shape);
        m_grass = std::make_unique<GrassController>(m_scene.get(), &m_caps);
        WriteHeightMap("White.bmp", 16, 16, [](int, int) { return uint8_t(255); });
        WriteHeightMap("Black.bmp", 16, 16, [](int, int) { return uint8_t(0); });
    }
    // The parameters with another picture.
    static GrassGenerationParams WithMap(GrassGenerationParams p, const std::string& name) {
        // The copied parameters let go of the old picture before the name changes, and the new one
        // is then loaded by that name.
        p.ReleaseHeightMap();
        p.heightMapName = name;
        p.LoadHeightMap();
        return p;
    }
    // The instance scale of every tuft, read from the baked vertices.
    static std::vector<float> Scales(const GrassArea& area) {
        std::vector<float> scales;
        const BYTE* data = area.GetVertexBuffer()->GetData();
        // Counts vertices, not bytes, and steps one whole tuft at a time, so only the first vertex
        // of each tuft is read. With 12 vertices per sample these are vertices 0, 12, 24 and so
        // on.
        for (int n = 0; n < area.GetTotalVertices(); n += area.GetVerticesPerSample()) {
            GrassVertex v;
            // Copying the bytes into a local vertex avoids reading the buffer through a pointer of
            // another type. The size_t cast keeps the byte offset from overflowing an int in big
            // areas.
            std::memcpy(&v, data + size_t(n) * sizeof v, sizeof v);
            scales.push_back(v.scale);
        }
        return scales;
    }
    // Every tuft is a full copy of the sample, so the division leaves no remainder: 3600 vertices
    // at 12 each are 300 tufts.
    int Tufts(const GrassArea& area) const { return area.GetTotalVertices() / area.GetVerticesPerSample(); }

    std::unique_ptr<GrassController> m_grass;
};

TEST_F(GrassAreaTest, TenByTenCellsAtThreePerCellWantThreeHundredInAtMostThreeThousandAttempts) {
    Load();
    // 10 x 10 cells at 3 tufts each want 300, and a white picture turns none away.
    GrassArea* area = m_grass->AddArea(WithMap(Params(10, 3), "White.bmp"));
    ASSERT_NE(area, nullptr) << NewLog();
    EXPECT_EQ(Tufts(*area), 300);
    EXPECT_EQ(area->GetTotalTriangles(), 300 * 6);
    // 300 tufts of 12 vertices make 3600, which 16-bit indices can address.
    EXPECT_EQ(area->GetIndexFormat(), D3DFMT_INDEX16);
    // A black picture admits nothing: every attempt draws x and y, 3000 attempts in all.
    srand(7);
    EXPECT_EQ(m_grass->AddArea(WithMap(Params(10, 3), "Black.bmp")), nullptr);
    // The next random number shows how many were used up. Replaying the seed and dropping 6000
    // numbers, two for each of 3000 attempts, must lead to the same one. Drawing another number
    // per attempt, or stopping at another limit than ten attempts per wanted tuft, breaks the
    // match.
    const int after = rand();
    srand(7);
    for (int k = 0; k < 6000; ++k) rand();
    EXPECT_EQ(after, rand());
    EXPECT_NE(NewLog().find("Error while generating grass. No grass were added to surface \"Grass_Surface01\". \n"),
              std::string::npos);
    // The refused area is not kept: only the white one counts.
    EXPECT_EQ(m_grass->GetAreaCount(), 1);
}

TEST_F(GrassAreaTest, TheDeviceLimitsCapTheTuftsAndSwitchToThirtyTwoBitIndices) {
    GrassPackShape shape;
    shape.tuftQuads = 25;  // 100 vertices, 50 triangles
    Load(shape);
    struct Case {
        DWORD maxVertexIndex, maxPrimitives;
        int tufts;
        D3DFORMAT format;
    };
    // 40 x 40 cells at 10 each want 16000 tufts, more than any case allows. The vertex limit gives
    // 65535 / 100 = 655 and 1048575 / 100 = 10485 tufts; the primitive limit gives 5000 / 50 =
    // 100. The last case has just 10000 vertices and still gets 32-bit indices, so the final
    // vertex count does not decide the format.
    for (const Case c : {Case{65535, 0xFFFFFF, 655, D3DFMT_INDEX16}, Case{1048575, 0xFFFFFF, 10485, D3DFMT_INDEX32},
                         Case{1048575, 5000, 100, D3DFMT_INDEX32}}) {
        // Set before AddArea, which reads the limits through the pointer the controller was given.
        m_caps.MaxVertexIndex = c.maxVertexIndex;
        m_caps.MaxPrimitiveCount = c.maxPrimitives;
        GrassArea* area = m_grass->AddArea(WithMap(Params(40, 10), "White.bmp"));
        ASSERT_NE(area, nullptr) << NewLog();
        EXPECT_EQ(Tufts(*area), c.tufts) << c.maxVertexIndex;
        EXPECT_EQ(area->GetIndexFormat(), c.format);
        // 50 triangles take 150 indices per tuft, at 2 or 4 bytes each: 655 tufts at 2 bytes come
        // to 196500 bytes.
        EXPECT_EQ(area->GetIndexBuffer()->GetByteSize(), UINT(c.tufts * 150 * (c.format == D3DFMT_INDEX32 ? 4 : 2)));
    }
    // The last tuft's indices point at its own vertices.
    const GrassArea* wide = m_grass->GetArea(1);
    // Area 1 comes from the second case, whose indices are 32 bits wide; reading another area this
    // way would give wrong numbers.
    const auto* indices = reinterpret_cast<const uint32_t*>(wide->GetIndexBuffer()->GetData());
    const uint32_t* last = indices + size_t(10484) * 150;
    // Tuft 10484 is the last of 10485, so its indices run from 1048400 to 1048499. That is far
    // above what 16 bits hold, so a narrowed offset would show here.
    EXPECT_EQ(*std::min_element(last, last + 150), 10484u * 100);
    EXPECT_EQ(*std::max_element(last, last + 150), 10484u * 100 + 99);
}

TEST_F(GrassAreaTest, AHugeWantedCountIsCutByTheDeviceBeforeItBecomesAnInt) {
    Load();
    m_caps.MaxVertexIndex = 65535;
    NavigationSurface net;
    // A ready net of 8 x 8 is handed over in the parameters, so the huge cell counts below affect
    // the number of tufts wanted and not the size of the net.
    ASSERT_TRUE(net.Generate(m_scene->GetGeomObject("Grass_Surface01"), 8, 8));
    GrassGenerationParams params = WithMap(Params(10, 1), "White.bmp");
    params.navigationSurface = &net;
    // 3000000 x 3000000 cells at a million each want 9e18 tufts. The cell count alone, 9e12, is
    // already too big for an int, so the cut to the device's limit has to happen before any
    // conversion.
    params.widthCells = params.heightCells = 3000000;
    params.grassPerCell = 1e6f;
    GrassArea* area = m_grass->AddArea(params);
    ASSERT_NE(area, nullptr) << NewLog();
    // 65535 / 12 rounds down to 5461 whole tufts.
    EXPECT_EQ(Tufts(*area), 65535 / 12);
    EXPECT_EQ(area->GetNavigationSurface(), &net);
}

TEST_F(GrassAreaTest, TheThresholdAdmitsRedLevelsAndTheLevelScalesEachTuft) {
    Load();
    // Left half 255 and right half 254; then 0 and 1.
    WriteHeightMap("Top.bmp", 16, 16, [](int x, int) { return uint8_t(x < 8 ? 255 : 254); });
    WriteHeightMap("Low.bmp", 16, 16, [](int x, int) { return uint8_t(x < 8 ? 0 : 1); });
    struct Case {
        const char* map;
        int minHeight;
        float totalScale, maxScaleDelta;
        float low, high;
    };
    // Top admits level 255 at a threshold of 255, and 255 / 255 x 2 gives scale 2; a tuft on level
    // 254 would give 1.992 and fail. Low shows that level 0 grows nothing even at a threshold of
    // 0, as the smallest scale is 1 / 255. White with a delta of 1 may shrink a tuft anywhere
    // between 0 and 1.5.
    for (const Case c : {Case{"Top.bmp", 255, 2, 0, 2, 2}, Case{"Low.bmp", 0, 1, 0, 1.0f / 255, 1.0f / 255},
                         Case{"White.bmp", 0, 1.5f, 1, 0, 1.5f}}) {
        SCOPED_TRACE(c.map);
        GrassGenerationParams params = WithMap(Params(10, 2), c.map);
        params.minHeight = c.minHeight;
        params.totalScale = c.totalScale;
        params.maxScaleDelta = c.maxScaleDelta;
        GrassArea* area = m_grass->AddArea(params);
        ASSERT_NE(area, nullptr) << NewLog();
        const std::vector<float> scales = Scales(*area);
        // The factor leaves room for float rounding just above the upper bound.
        EXPECT_LE(*std::max_element(scales.begin(), scales.end()), c.high * 1.000001f);
        if (c.maxScaleDelta > 0) {
            // Scales spread over the whole range.
            EXPECT_LT(*std::min_element(scales.begin(), scales.end()), 0.1f);
            EXPECT_GT(*std::max_element(scales.begin(), scales.end()), 1.4f);
        } else {
            // Without a random delta the smallest and the largest scale must be the same value.
            EXPECT_FLOAT_EQ(*std::min_element(scales.begin(), scales.end()), c.low);
            EXPECT_FLOAT_EQ(*std::max_element(scales.begin(), scales.end()), c.high);
        }
    }
}

TEST_F(GrassAreaTest, PicturesFoldAtTheEdgesAndBordersBelongToTheFirstSubArea) {
    Load();
    // Column x holds level 2x, from 0 to 254, so a sampled level tells which column was read.
    WriteHeightMap("Ramp.bmp", 128, 4, [](int x, int) { return uint8_t(x * 2); });
    GrassArea* area = m_grass->AddArea(WithMap(Params(10, 3), "White.bmp"));
    ASSERT_NE(area, nullptr) << NewLog();
    // Columns are the outer loop of the grid: the second sub-area lies above the first.
    const std::vector<GrassSubArea*>& subs = area->GetSubAreas();
    // Three by three sub-areas, so entries 0 to 2 form the first column and entry 3 starts the
    // next.
    ASSERT_EQ(subs.size(), 9u);
    EXPECT_EQ(subs[1]->GetMinX(), subs[0]->GetMinX());
    EXPECT_EQ(subs[1]->GetMinY(), subs[0]->GetMaxY());
    EXPECT_EQ(subs[3]->GetMinX(), subs[0]->GetMaxX());
    // This edge is shared with sub-area 3, and the corner on the next line with three neighbours.
    // Both limits count as inside, and the earliest sub-area in the list wins.
    EXPECT_EQ(area->FindSubArea(subs[0]->GetMaxX(), subs[0]->GetMinY() + 1), subs[0]);
    EXPECT_EQ(area->FindSubArea(subs[0]->GetMaxX(), subs[0]->GetMaxY()), subs[0]);
    // A point outside the whole grid finds no sub-area.
    EXPECT_EQ(area->FindSubArea(subs[0]->GetMinX() - 1, subs[0]->GetMinY()), nullptr);
    // After generation only the counts remain.
    EXPECT_GT(subs[0]->GetCount(), 0);
    // The tuft instances are gone, yet the count is still above 0; drawing needs the counts to
    // work out its start indices.
    EXPECT_EQ(subs[0]->GetInstance(0), nullptr);

    // A reference to the area's own parameters, so the new picture is the one GetDensityAt reads.
    GrassGenerationParams& params = area->GetParams();
    params.heightMapName = "Ramp.bmp";
    ASSERT_TRUE(params.LoadHeightMap());
    ASSERT_TRUE(params.LockHeightMap());
    NavigationSurface& net = *area->GetNavigationSurface();
    const float extent = net.GetNet().GetExtentX(), y = net.GetMinY() + 0.5f * net.GetNet().GetExtentY();
    float folded = 0, inside = 0;
    // One and a quarter extents mirror back to three quarters. Wrapping round would land on a
    // quarter instead, where the ramp has another level.
    area->GetDensityAt(D3DXVECTOR3(net.GetMinX() + 1.25f * extent, y, 0), &folded);
    area->GetDensityAt(D3DXVECTOR3(net.GetMinX() + 0.75f * extent, y, 0), &inside);
    EXPECT_EQ(folded, inside);
    // 0.75 x 128 is column 96, which holds level 192.
    EXPECT_EQ(params.SampleHeightMap(0.75f, 0.5f), float(96 * 2) / 255);
    // 1.0 would be column 128, one past the end, so it is held at column 127 with level 254.
    EXPECT_EQ(params.SampleHeightMap(1.0f, 0.0f), float(127 * 2) / 255);
    params.ReleaseHeightMap();
    // With no picture loaded the sample is 1, full density.
    EXPECT_EQ(params.SampleHeightMap(0.5f, 0.5f), 1.0f);
}

TEST_F(GrassAreaTest, WhatCannotGrowIsRefusedWithALine) {
    struct Case {
        GrassPackShape shape;
        const char* line;
    };
    // Two ways to fail: bare leaves the surface without grass, hollow gives a sample that has no
    // triangles.
    GrassPackShape bare, hollow;
    bare.bare = true;
    hollow.tuftTriangles = false;
    for (const Case& c : {Case{bare, "Error while generating grass. No grass were added to surface \"Grass_Surface01\". \n"},
                          Case{hollow, "Error while generating grass. Grass sample(\"Grass_Sample01\") has no vertices or triangles.\n"}}) {
        // The old controller goes before the scene it points to; Load then builds both anew in the
        // next shape.
        m_grass.reset();
        m_scene.reset();
        Load(c.shape);
        EXPECT_EQ(m_grass->AddArea(WithMap(Params(10, 3), "White.bmp")), nullptr);
        EXPECT_NE(NewLog().find(c.line), std::string::npos) << NewLog();
        EXPECT_EQ(m_grass->GetAreaCount(), 0);
    }
    // Default parameters name no grass instance, which Validate reports.
    GrassGenerationParams empty;
    EXPECT_FALSE(empty.Validate());
    EXPECT_NE(NewLog().find("Error while generating grass. Grass instance is NULL.\n"), std::string::npos);
    GrassGenerationParams noPicture = Params(10, 3);
    noPicture.ReleaseHeightMap();
    noPicture.heightMapName = "Nowhere.jpg";
    EXPECT_FALSE(noPicture.Validate());
    const std::string log = NewLog();
    const size_t open = log.find("Error while generating grass. Failed to open file for height map \"Nowhere.jpg\"\n");
    // Has to stop the test on failure, because the position found is where the next search starts.
    // Starting there proves that the general line follows the one naming the file.
    ASSERT_NE(open, std::string::npos) << log;
    EXPECT_NE(log.find("Error while generating grass. Failed to load height map. \n", open), std::string::npos);
}

// --- Drawing ---

class GrassDrawingTest : public GrassAreaTest {
protected:
    void SetUp() override {
        GrassAreaTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this check the
        // set-up would go on with a broken scene.
        if (HasFatalFailure()) return;
        Load();
        m_area = m_grass->AddArea(WithMap(Params(10, 3), "White.bmp"));
        ASSERT_NE(m_area, nullptr);
        m_area->SetShaderVector(GrassArea::kDistortX, {1, 1, 1, 1});
        FogSettings fog;
        fog.mode = 3;
        // Linear fog over a span of 500 gives the factor 1 / 500 that the register test expects;
        // the second fog's span of 10 gives 0.1. The struct is reused, so mode 3 carries over to
        // the second fog.
        fog.start = 50, fog.end = 550, fog.color = 0xff336699;
        m_grass->SetFog(fog);
        fog.start = 10, fog.end = 20, fog.color = 0xff0000ff;
        m_grass->SetSecondaryFog(fog);
    }
    // The scene sets the camera, its transforms and frustum; then the grass draws, its calls recorded.
    std::vector<std::string> Draw(bool useShaders = true) {
        m_device->BeginScene();
        m_scene->Render();
        // Cleared after the scene has rendered, so the list holds the grass's calls alone. It is
        // not cleared again at the end, which lets a test count other calls after Draw returns.
        platform::testing::ClearDeviceCalls();
        platform::testing::RecordDeviceCalls(true);
        m_grass->Render(useShaders);
        platform::testing::RecordDeviceCalls(false);
        m_device->EndScene();
        std::vector<std::string> draws;
        for (const std::string& call : platform::testing::DeviceCalls())
            if (call.rfind("DrawIndexedPrimitive", 0) == 0) draws.push_back(call);
        return draws;
    }
    // Builds the recorded text of one sub-area's draw. The 4 is a triangle list, and the whole
    // vertex range is named each time. The start counts indices, so the buffer's byte offset is
    // halved, which holds for 16-bit indices only. With 6 triangles per tuft, first tuft 30 and 20
    // tufts give a start of offset / 2 + 540 and 120 triangles.
    std::string DrawCall(int firstTuft, int tufts) const {
        const UINT start = m_area->GetIndexBuffer()->GetOffset() / 2 + UINT(firstTuft * m_area->GetIndicesPerSample());
        return "DrawIndexedPrimitive(4,0,0," + std::to_string(m_area->GetTotalVertices()) + "," + std::to_string(start) +
               "," + std::to_string(tufts * m_area->GetTrianglesPerSample()) + ")";
    }

    // Owned by the controller; null until SetUp has added the area.
    GrassArea* m_area = nullptr;
};

TEST_F(GrassDrawingTest, EverySubAreaInReachIsOneDrawStartingAfterTheTuftsBeforeIt) {
    const std::vector<std::string> all = Draw();
    ASSERT_EQ(all.size(), m_area->GetSubAreas().size());
    EXPECT_EQ(m_area->GetRenderedSubAreas(), 9);
    // A draw distance equal to a sub-area's distance leaves it out, but its tufts still count.
    std::vector<GrassSubArea*> subs = m_area->GetSubAreas();
    // Taken from the second sub-area after a first Draw. The comparison below is strict, so at
    // least this one drops out.
    const float reach = subs[1]->GetDistance();
    m_area->SetMaxDrawDistance(reach);
    std::vector<std::string> expected;
    int first = 0;
    for (GrassSubArea* sub : subs) {
        if (sub->GetDistance() < reach) expected.push_back(DrawCall(first, sub->GetCount()));
        // Grows for skipped sub-areas too, as their indices still lie in the buffer ahead of the
        // later ones. Moving this into the condition would shift every start after a gap.
        first += sub->GetCount();
    }
    // Makes sure the distance really left something out, or the comparison below would prove
    // little.
    ASSERT_LT(expected.size(), subs.size());
    EXPECT_EQ(Draw(), expected);
    EXPECT_EQ(m_area->GetRenderedSubAreas(), int(expected.size()));
    // Nothing in reach: no draw and no buffer binding.
    m_area->SetMaxDrawDistance(0);
    platform::testing::ClearDeviceCalls();
    EXPECT_TRUE(Draw().empty());
    EXPECT_EQ(platform::testing::DeviceCallCount("SetIndices"), 0u);
}

TEST_F(GrassDrawingTest, CullingOffDrawsEverySubAreaWhateverItsLastTest) {
    // Marks every sub-area as failed beforehand, so nine draws can only mean that the flag is
    // ignored while culling is off.
    for (GrassSubArea* sub : m_area->GetSubAreas()) sub->SetVisible(false);
    EXPECT_EQ(Draw().size(), 9u);
    // With culling the boxes are tested again against this frame's planes (all in view here).
    m_area->SetUseFrustumCulling(true);
    EXPECT_EQ(Draw().size(), 9u);
    EXPECT_TRUE(m_area->IsInFrustum());
    // A box whose nearest corner lies exactly on a plane is outside.
    std::vector<D3DXVECTOR3> corners;
    GrassBoxCorners(&corners, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    D3DXPLANE planes[6];
    // The same plane six times, z + 5 >= 0, with the whole unit box in front of it. Each check
    // below then depends on plane 3 alone.
    for (D3DXPLANE& p : planes) p = D3DXPLANE(0, 0, 1, 5);
    EXPECT_TRUE(GrassBoxInFrustum(corners, planes));
    planes[3] = D3DXPLANE(-1, 0, 0, 0);  // x <= 0 is in front: the corner at x = 0 sits on it
    EXPECT_FALSE(GrassBoxInFrustum(corners, planes));
    // Moves the plane by a thousandth, so the corners at x = 0 are just in front while those at x
    // = 1 stay behind. One corner in front is enough to keep the box.
    planes[3] = D3DXPLANE(-1, 0, 0, 0.001f);
    EXPECT_TRUE(GrassBoxInFrustum(corners, planes));
}

TEST_F(GrassDrawingTest, ThePathFollowsShadersShadowsAndTheirPictures) {
    IDirect3DTexture9* shadow = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &shadow, nullptr), D3D_OK);
    struct Case {
        bool useShaders, shadows, doublePass, picture;
        size_t draws;
        bool fixedFunction;
    };
    // A second pass needs shaders, shadows, the double-pass flag and a picture together; then each
    // of the 9 sub-areas is drawn twice. Without a picture the count stays at 9, and without
    // shaders the shadow settings change nothing.
    for (const Case c : {Case{true, false, false, false, 9, false}, Case{true, true, true, false, 9, false},
                         Case{true, true, true, true, 18, false}, Case{true, true, false, true, 9, false},
                         Case{false, true, true, true, 9, true}}) {
        SCOPED_TRACE(testing::Message() << c.useShaders << c.shadows << c.doublePass << c.picture);
        m_area->SetUseProjectionShadows(c.shadows);
        m_area->SetUseDoublePass(c.doublePass);
        m_area->SetProjectionTexture(c.picture ? shadow : nullptr);
        EXPECT_EQ(Draw(c.useShaders).size(), c.draws);
        // Setting a vertex format by FVF marks the fixed-function path, as the shader path must
        // not do it.
        EXPECT_EQ(platform::testing::DeviceCallCount("SetFVF") > 0, c.fixedFunction);
    }
    shadow->Release();
}

TEST_F(GrassDrawingTest, TheConstantRegistersCarryTheFrame) {
    m_area->GetTimer().SetTime(4.5f);
    m_area->SetMaxDrawDistance(800);
    m_area->SetAmbientColour({0.1f, 0.2f, 0.3f, 0.3f});
    Draw();
    // Reads one register back from the device after the draw, so it sees the last values sent.
    const auto reg = [&](UINT r) {
        D3DXVECTOR4 v;
        m_device->GetVertexShaderConstantF(r, v, 1);
        return v;
    };
    NavigationSurface& net = *m_area->GetNavigationSurface();
    GeomObject* ground = m_scene->GetGeomObject("Grass_Surface01");
    const D3DXVECTOR3 at = *ground->GetWorldPosition();
    EXPECT_EQ(reg(0), D3DXVECTOR4(0, 0.5f, 1, 2));
    EXPECT_EQ(reg(1), D3DXVECTOR4(4.5f, 0, 0, 0));
    EXPECT_EQ(reg(8), D3DXVECTOR4(-0.161616161f, 0.0083333f, -0.000198409994f, 0.00000275573097f));
    EXPECT_EQ(reg(10), D3DXVECTOR4(1.07f, 0, 0, 0));
    EXPECT_EQ(reg(11), D3DXVECTOR4(1, 1, 1, 1));
    EXPECT_EQ(reg(17), D3DXVECTOR4(4, 1.5707964f, 3.1415927f, 6.2831855f));
    // The first two are reciprocals of the net's extents. The third is the net's top measured from
    // the ground object's own height, plus 1.
    EXPECT_EQ(reg(20), D3DXVECTOR4(1 / net.GetNet().GetExtentX(), 1 / net.GetNet().GetExtentY(),
                                   net.GetMaxHeight() - at.z + 1, 0));
    // The net's far corner relative to the ground object's position, not in world coordinates.
    EXPECT_EQ(reg(21), D3DXVECTOR4(net.GetMaxX() - at.x, net.GetMaxY() - at.y, 0, 0));
    // Fog start, end and the reciprocal of their span, 550 - 50.
    EXPECT_EQ(reg(22), D3DXVECTOR4(50, 550, 1.0f / 500, 0));
    EXPECT_EQ(reg(27), D3DXVECTOR4(0, 0, 1, 0));
    EXPECT_EQ(reg(28), D3DXVECTOR4(0.999f, 550, 1.0f / 500, 1));
    EXPECT_EQ(reg(29), D3DXVECTOR4(0.999f, 20, 0.1f, 0));
    // These vectors are compared exactly, so the expected colour multiplies by the same factor
    // instead of dividing by 255. 0x33 is 51 and gives about 0.2.
    EXPECT_EQ(reg(30), D3DXVECTOR4(0x33 * 0.003921569f, 0x66 * 0.003921569f, 0x99 * 0.003921569f, 1));
    EXPECT_EQ(reg(31), D3DXVECTOR4(0, 0, 255 * 0.003921569f, 1));
    const D3DXVECTOR3 eye = *m_scene->GetCurrentCamera()->GetWorldPosition();
    // Compares three components, leaving the fourth of this register open.
    EXPECT_EQ(D3DXVECTOR3(reg(32).x, reg(32).y, reg(32).z), eye);
    EXPECT_EQ(reg(37), D3DXVECTOR4(-200, 0.001f, 800, 800));
    EXPECT_EQ(reg(38), D3DXVECTOR4(0.1f, 0.2f, 0.3f, 0.3f));
    CStateManager* cache = GetStateManager();
    // Direct3D multiplies row vectors, hence world, then view, then projection. View and
    // projection come from the state cache, where the scene's rendering left them.
    D3DXMATRIX wvp = ground->GetWorldMatrix() * D3DXMATRIX(*cache->GetTransformCache(D3DTS_VIEW)) *
                     D3DXMATRIX(*cache->GetTransformCache(D3DTS_PROJECTION)), sent, want;
    m_device->GetVertexShaderConstantF(4, sent, 4);
    // The matrix is sent transposed, so each of the four registers holds one column and a dot
    // product with it yields one output component.
    D3DXMatrixTranspose(&want, &wvp);
    EXPECT_EQ(sent, want);
    m_device->GetVertexShaderConstantF(33, sent, 4);
    D3DXMatrixTranspose(&want, &ground->GetWorldMatrix());
    EXPECT_EQ(sent, want);
}

TEST_F(GrassDrawingTest, SortingOrdersEachSubAreasTrianglesByDistance) {
    const D3DXVECTOR3 eye(0, -400, 0);
    m_grass->SortTriangles(eye, true);
    const auto* indices = reinterpret_cast<const WORD*>(m_area->GetIndexBuffer()->GetData());
    const BYTE* vertices = m_area->GetVertexBuffer()->GetData();
    const D3DXMATRIX& world = m_scene->GetGeomObject("Grass_Surface01")->GetWorldMatrix();
    // Adds up the world-space distances of a triangle's three corners from the eye, three times
    // their average. Indices are read as 16-bit, which fits this small area.
    const auto distance = [&](size_t triangle) {
        float sum = 0;
        for (size_t k = 0; k < 3; ++k) {
            GrassVertex v;
            std::memcpy(&v, vertices + size_t(indices[triangle * 3 + k]) * sizeof v, sizeof v);
            D3DXVECTOR3 p(v.x, v.y, v.z), w;
            D3DXVec3TransformCoord(&w, &p, &world);
            const D3DXVECTOR3 apart = w - eye;
            sum += D3DXVec3Length(&apart);
        }
        return sum;
    };
    // Sorting stays within a sub-area, as each one draws its own stretch of the index buffer. The
    // check therefore ends at the first sub-area's last triangle; the next one may start nearer
    // again.
    const size_t firstCount = size_t(m_area->GetSubAreas()[0]->GetCount()) * size_t(m_area->GetTrianglesPerSample());
    // The small factor allows for rounding between neighbours at almost the same distance.
    for (size_t t = 1; t < firstCount; ++t) EXPECT_LE(distance(t - 1), distance(t) * 1.0001f) << t;
}

TEST_F(GrassDrawingTest, DebugDrawingListsEachAreaAndItsBoxes) {
    Draw();
    m_grass->DrawDebug();
    EXPECT_EQ(m_area->GetCorners().size(), 8u);
    // Corners 0 and 6 must differ along x, so the box is not left collapsed.
    EXPECT_LT(m_area->GetCorners()[0].x, m_area->GetCorners()[6].x);
}

}  // namespace
}  // namespace pelagor::test
