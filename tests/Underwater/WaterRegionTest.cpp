// The water's surface queries: the height under a point, regions of scene objects and where
// their chain crosses the water, the plane list, and the off-screen marker.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/DebugInfo.h"
#include "Engine/ManagedBuffer.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "WaterFixture.h"

namespace pelagor::test {
namespace {

class WaterRegionTest : public WaterTest {
protected:
    void SetUp() override {
        WaterTest::SetUp();
        m_water = std::make_unique<CFFTWater>(GetStateManager(), 16);
        // A flat sea of 8 x 8 cells of 32 units at height 0, spanning -128..128.
        m_mesh = GridMesh(8, 32.0f);
        m_water->SetMesh(*m_mesh);
    }
    void TearDown() override {
        m_water.reset();
        m_objects.clear();
        WaterTest::TearDown();
    }
    Object* At(float x, float y, float z) {
        m_objects.push_back(std::make_unique<Object>("Marker"));
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, y, z);
        m_objects.back()->SetWorldMatrix(m);
        return m_objects.back().get();
    }

    static size_t LineCount() { return GetDebugInfo()->GetLineBatch().GetIndices().size() / 2; }

    std::unique_ptr<CFFTWater> m_water;
    std::unique_ptr<Mesh> m_mesh;
    std::vector<std::unique_ptr<Object>> m_objects;
};

TEST_F(WaterRegionTest, HeightAtTruncatesTowardZeroAndWraps) {
    const float wind[2] = {3.0f, 1.0f};
    m_water->CreateSpectrum(0.0005f, 1.0f, wind, "");
    m_water->SetHeightScale(2.0f);
    CFFTWater::CSpectrum* s = m_water->GetSpectrum();
    s->GetGridPoint(2, 3).h = 1.5f;
    s->GetGridPoint(0, 0).h = 0.25f;
    s->GetGridPoint(15, 0).h = -4.0f;
    float origin[2];
    m_water->GetOrigin(origin);
    const float cell = m_water->GetCellLength();
    const float inCell23[2] = {origin[0] + 2.5f * cell, origin[1] + 3.9f * cell};
    const float justLeft[2] = {origin[0] - 0.5f * cell, origin[1]};  // truncates to 0, not -1
    EXPECT_FLOAT_EQ(m_water->GetHeightAt(inCell23), 3.0f);
    EXPECT_FLOAT_EQ(m_water->GetHeightAt(justLeft), 0.5f);
    EXPECT_FLOAT_EQ(m_water->GetHeight(-1, 16, false), -8.0f);
    // Fading beyond the stable radius.
    m_water->SetMinStabRadius(0.0f);
    m_water->SetMaxStabRadius(2.0f);
    EXPECT_FLOAT_EQ(m_water->GetHeight(15, 0, true), 0.0f);
    EXPECT_FLOAT_EQ(m_water->GetHeight(15, 0, false), -8.0f);
}

TEST_F(WaterRegionTest, RegionNumbersGrowTheListAndBadNumbersAreRefused) {
    Object* o = At(0, 0, 0);
    EXPECT_TRUE(m_water->AddRegionObject(3, o));
    ASSERT_EQ(m_water->GetRegions().size(), 4u);
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(m_water->GetRegions()[size_t(r)].objects.empty());
    EXPECT_EQ(m_water->GetRegions()[3].objects, std::vector<Object*>{o});
    EXPECT_FALSE(m_water->AddRegionObject(-1, o));
    EXPECT_EQ(m_water->GetRegions().size(), 4u);
    for (int bad : {-1, 4, 1000}) {
        EXPECT_FALSE(m_water->FindRegionTriangles(10.0f, bad)) << bad;
        EXPECT_EQ(m_water->FindRegionCrossing(bad, 10.0f, 100.0f), D3DXVECTOR3(0, 0, 0)) << bad;
    }
}

TEST_F(WaterRegionTest, TrianglesNearTheCentreAreFoundWithTheRadius) {
    // Centre (48, 48): the mean of the two objects. Only the cell corner (32, 32)..(64, 64) lies
    // within 20 units: the triangles touching one of those four corners.
    m_water->AddRegionObject(0, At(40, 40, 5));
    m_water->AddRegionObject(0, At(56, 56, -5));
    EXPECT_TRUE(m_water->FindRegionTriangles(23.0f, 0));
    const CFFTWater::Region& r = m_water->GetRegions()[0];
    EXPECT_TRUE(r.valid);
    ASSERT_FALSE(r.triangleIndices.empty());
    EXPECT_EQ(r.triangleIndices.size() % 3, 0u);
    EXPECT_FALSE(m_water->FindRegionTriangles(1.0f, 0));  // no vertex within 1 unit of (48, 48)
    EXPECT_FALSE(m_water->GetRegions()[0].valid);
    EXPECT_TRUE(m_water->GetRegions()[0].triangleIndices.empty());
}

TEST_F(WaterRegionTest, ChainCrossingTheSurfaceIsFoundAndTheTrianglesReused) {
    m_water->AddRegionObject(1, At(10, 12, 30));
    m_water->AddRegionObject(1, At(10, 12, 10));
    m_water->AddRegionObject(1, At(10, 12, -10));
    // Top down: no entry below the surface comes before one above it, so every triangle is skipped.
    EXPECT_EQ(m_water->FindRegionCrossing(1, 40.0f, 1000.0f), D3DXVECTOR3(0, 0, 0));
    EXPECT_FLOAT_EQ(m_water->GetRegionRadius(), 40.0f);

    m_water->AddRegionObject(2, At(10, 12, -10));
    m_water->AddRegionObject(2, At(10, 12, -5));
    m_water->AddRegionObject(2, At(10, 12, 10));
    const D3DXVECTOR3 hit = m_water->FindRegionCrossing(2, 40.0f, 1000.0f);
    EXPECT_NEAR(hit.x, 10.0f, 1e-4f);
    EXPECT_NEAR(hit.y, 12.0f, 1e-4f);
    EXPECT_NEAR(hit.z, 0.0f, 1e-4f);
    const std::vector<uint16_t> first = m_water->GetRegions()[2].triangleIndices;
    // The same radius again reuses the list, even when the objects were since moved away.
    D3DXMATRIX away;
    m_objects[3]->SetWorldMatrix(*D3DXMatrixTranslation(&away, 100, 100, -10));
    m_water->FindRegionCrossing(2, 40.0f, 1000.0f);
    EXPECT_EQ(m_water->GetRegions()[2].triangleIndices, first);
    // Another radius searches again.
    m_water->FindRegionCrossing(2, 20.0f, 1000.0f);
    EXPECT_NE(m_water->GetRegions()[2].triangleIndices, first);
    EXPECT_FLOAT_EQ(m_water->GetRegionRadius(), 20.0f);
    // A radius that finds nothing keeps the last one.
    EXPECT_EQ(m_water->FindRegionCrossing(2, 1.0f, 1000.0f), D3DXVECTOR3(0, 0, 0));
    EXPECT_FLOAT_EQ(m_water->GetRegionRadius(), 20.0f);
}

TEST_F(WaterRegionTest, ChainEntirelyBelowTheHighestVertexSkipsEveryTriangle) {
    for (float z : {-30.0f, -20.0f, -10.0f, -1e-3f}) m_water->AddRegionObject(0, At(0, 0, z));
    EXPECT_EQ(m_water->FindRegionCrossing(0, 40.0f, 1000.0f), D3DXVECTOR3(0, 0, 0));
    // Region 1 has triangles near (0, 0, 0) but no chain.
    m_water->AddRegionObject(2, At(0, 0, 0));
    EXPECT_EQ(m_water->FindRegionCrossing(1, 40.0f, 1000.0f), D3DXVECTOR3(0, 0, 0));
}

TEST_F(WaterRegionTest, RegionCylindersGoToTheDebugOverlay) {
    m_water->AddRegionObject(1, At(0, 0, 0));
    const size_t before = LineCount();
    m_water->DrawRegions(false);
    EXPECT_EQ(LineCount(), before);
    m_water->DrawRegions(true);
    EXPECT_EQ(LineCount(), before + 54);  // 18 segments, three lines each
}

TEST_F(WaterRegionTest, PlaneListAndCustomIndexBuffer) {
    const float anywhere[][3] = {{0, 0, 0}, {-1e30f, 5, 7}, {1e6f, -1e6f, 3}};
    for (const auto& p : anywhere) EXPECT_TRUE(m_water->IsInsidePlanes(p));
    m_water->BuildCustomIndexBuffer(nullptr);
    GeomObject empty("NoMesh");
    m_water->BuildCustomIndexBuffer(&empty);
    EXPECT_TRUE(m_water->GetPlanes().empty());
    EXPECT_EQ(m_water->GetCustomIndexCount(), 0);
    EXPECT_FALSE(m_water->GetCustomIndexBuffer());
}

// A scene object whose first mesh spans `lo`..`hi` (its own space), placed at `at`.
std::unique_ptr<GeomObject> BoxObject(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const D3DXVECTOR3& at) {
    ScenePackWriter writer;
    ScenePack::GeomObject* message = writer.AddGeomObject("Box01", Translation(0, 0, 0));
    ScenePack::Mesh* mesh = writer.AddMesh(message, "Water", kFvfPositionNormalTex1, 2);
    FillMesh(mesh, "Water", kFvfPositionNormalTex1, 2, {0, 1, 0});
    const float floats[] = {lo.x, lo.y, lo.z, 0, 0, 1, 0, 0, hi.x, hi.y, hi.z, 0, 0, 1, 0, 0};
    mesh->set_vertices(std::string(reinterpret_cast<const char*>(floats), sizeof floats));
    auto object = std::make_unique<GeomObject>(*message, nullptr);
    D3DXMATRIX world;
    object->SetWorldMatrix(*D3DXMatrixTranslation(&world, at.x, at.y, at.z));
    return object;
}

TEST_F(WaterRegionTest, CustomIndexBufferKeepsTheTrianglesInsideTheBox) {
    // Grid vertex (i, j) sits at x = (i - 4) 32, y = (j - 4) 32, index 9 i + j; each cell is two
    // triangles. The box spans x -40..40, y -8..72 once placed: vertices with i in 3..5 and
    // j in 4..6, so the four cells i 3..4, j 4..5 are wholly inside, and their neighbours are not.
    const auto cellTriangles = [](std::initializer_list<std::pair<int, int>> cells) {
        std::vector<uint16_t> out;
        const auto at = [](int i, int j) { return uint16_t(i * 9 + j); };
        for (auto [i, j] : cells)
            out.insert(out.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j + 1), at(i + 1, j), at(i, j)});
        return out;
    };
    struct Case {
        const char* what;
        D3DXVECTOR3 boxAt, waterAt;
        std::vector<uint16_t> kept;
    };
    const Case cases[] = {
        {"box placed by its world matrix", {0, 32, 0}, {0, 0, 0}, cellTriangles({{3, 4}, {3, 5}, {4, 4}, {4, 5}})},
        // The water moved 32 east: its cells one column further west fall in the box.
        {"water placed by its world matrix", {0, 32, 0}, {32, 0, 0}, cellTriangles({{2, 4}, {2, 5}, {3, 4}, {3, 5}})},
        // A box above the flat water: nothing kept, and the last buffer is released.
        {"box above the water", {0, 32, 5}, {0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3DXMATRIX waterWorld;
        m_water->SetWorldMatrix(*D3DXMatrixTranslation(&waterWorld, c.waterAt.x, c.waterAt.y, c.waterAt.z));
        const auto box = BoxObject(D3DXVECTOR3(-40, -40, -1), D3DXVECTOR3(40, 40, 1), c.boxAt);
        m_water->BuildCustomIndexBuffer(box.get());
        EXPECT_EQ(m_water->GetPlanes().size(), 6u);
        EXPECT_EQ(m_water->GetCustomIndexCount(), int32_t(c.kept.size()));
        const auto& buffer = m_water->GetCustomIndexBuffer();
        if (c.kept.empty()) {
            EXPECT_FALSE(buffer);
            continue;
        }
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->GetName(), "FFTWater_custom");
        ASSERT_EQ(buffer->GetByteSize(), c.kept.size() * 2);
        ASSERT_TRUE(buffer->GetData());
        const auto* data = reinterpret_cast<const uint16_t*>(buffer->GetData());
        EXPECT_EQ(std::vector<uint16_t>(data, data + c.kept.size()), c.kept);
        // The planes face inwards: the box's centre is inside, a point past each face is not.
        const D3DXVECTOR3 centre = c.boxAt;
        const float inside[3] = {centre.x, centre.y, centre.z};
        EXPECT_TRUE(m_water->IsInsidePlanes(inside));
        for (const D3DXVECTOR3& step : {D3DXVECTOR3(41, 0, 0), D3DXVECTOR3(-41, 0, 0), D3DXVECTOR3(0, 41, 0),
                                        D3DXVECTOR3(0, -41, 0), D3DXVECTOR3(0, 0, 1.5f), D3DXVECTOR3(0, 0, -1.5f)}) {
            const float outside[3] = {centre.x + step.x, centre.y + step.y, centre.z + step.z};
            EXPECT_FALSE(m_water->IsInsidePlanes(outside)) << step.x << " " << step.y << " " << step.z;
        }
    }
}

TEST_F(WaterRegionTest, OffscreenMarkerOnlyWhileTheWaterIsOffScreen) {
    D3DXMATRIX identity, shifted;
    D3DXMatrixIdentity(&identity);
    // A projection that maps -256..256 onto the viewport.
    D3DXMATRIX projection;
    D3DXMatrixScaling(&projection, 1.0f / 256, 1.0f / 256, 1.0f);
    m_device->SetTransform(D3DTS_WORLD, &identity);
    m_device->SetTransform(D3DTS_VIEW, &identity);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    int32_t side = -1;
    float x = -1, y = -1;
    EXPECT_FALSE(FFTWaterTesting::OffscreenMarker(*m_water, &side, &x, &y));
    const unsigned draws = platform::testing::DeviceCallCount("DrawPrimitiveUP");
    m_water->DrawOffscreenMarker();
    EXPECT_EQ(platform::testing::DeviceCallCount("DrawPrimitiveUP"), draws);

    D3DXMatrixTranslation(&shifted, -2000, 0, 0);
    m_device->SetTransform(D3DTS_WORLD, &shifted);
    ASSERT_TRUE(FFTWaterTesting::OffscreenMarker(*m_water, &side, &x, &y));
    EXPECT_EQ(side, 0);
    EXPECT_EQ(x, 0.0f);
    EXPECT_NEAR(y, 120.0f, 1.0f);
    m_water->DrawOffscreenMarker();
    EXPECT_EQ(platform::testing::DeviceCallCount("DrawPrimitiveUP"), draws + 1);
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_TEXTUREFACTOR), 0xD9FF8080u);
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ZENABLE), DWORD(FALSE));
}

}  // namespace
}  // namespace pelagor::test
