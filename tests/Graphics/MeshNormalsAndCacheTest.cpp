/*
 * Checks the smoothed normals a mesh builds, and whether it takes its tangent frames from cache
 * files or computes them. Build turns a small hand-made pack into a Mesh tied to the fixture's
 * scene link and owner name, and the tests then compare its vertex data. The cache test depends on
 * process-wide state: a switch, which TearDown resets, and the working directory, which the test
 * itself puts back because the cache files lie under a relative path.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "Engine/BufferManager.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/Mesh.h"
#include "Graphics/TangentCache.h"
#include "MeshTestSupport.h"
#include "Utils/ProcessWideTesting.h"

using pelagor::test::FakeSceneLink;
using pelagor::test::PackMesh;
using pelagor::test::TempDir;

namespace {

class MeshNormalsAndCacheTest : public pelagor::test::DeviceTest {
protected:
    // The buffer managers are reset while the device still exists; the meshes, local to each test,
    // are gone by then.
    void TearDown() override {
        ResetProcessWide<MeshSwitches>();
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        DeviceTest::TearDown();
    }
    std::unique_ptr<Mesh> Build(const ScenePack::Mesh& pack) {
        auto mesh = std::make_unique<Mesh>();
        // The owner name and the index 0 must match those used for the cache file names below, or
        // the mesh would not find its files.
        mesh->Init(pack, &m_scene, FakeSceneLink::Owner(&m_owner), 0, false);
        return mesh;
    }
    FakeSceneLink m_scene;
    std::string m_owner = "whale";
};

// Two triangles at right angles sharing two corners by position only (six separate vertices);
// every field but the position holds its own marker, so a write in the wrong place shows.
ScenePack::Mesh Hinge(DWORD fvf) {
    // The first triangle lies in the plane z = 0 and the second in x = 0. Vertices 0 and 3 share a
    // position, as do 2 and 4; 1 and 5 stand alone.
    const float corners[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const unsigned sets = (fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF;
    std::vector<float> floats;
    for (int v = 0; v < 6; ++v) {
        floats.insert(floats.end(), corners[v], corners[v] + 3);
        // Not a unit vector, so a normal left unwritten cannot pass for a computed one.
        if (fvf & D3DFVF_NORMAL) floats.insert(floats.end(), {9, 9, 9});
        for (unsigned s = 0; s < 2 * sets; ++s) floats.push_back(float(100 * v + s));
    }
    return PackMesh(fvf, floats, 6, {0, 1, 2, 3, 4, 5});
}

TEST_F(MeshNormalsAndCacheTest, SmoothedNormalsAreWrittenWhereTheFormatPutsThemAndNowhereElse) {
    const struct {
        const char* name;
        DWORD fvf;
    } cases[] = {
        {"normal and one set", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1},
        {"normal and two sets", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2},
        {"no normal", D3DFVF_XYZ | D3DFVF_TEX1},
        {"position only", D3DFVF_XYZ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = Build(Hinge(c.fvf));
        const std::vector<BYTE> source = mesh->GetVertexData();
        mesh->BuildSmoothedNormals();
        const std::vector<BYTE>& smoothed = mesh->GetSmoothedData();
        ASSERT_EQ(smoothed.size(), source.size());
        const size_t stride = mesh->GetStride();
        const bool normal = c.fvf & D3DFVF_NORMAL;
        for (size_t v = 0; v < 6; ++v) {
            const BYTE* in = source.data() + v * stride;
            const BYTE* out = smoothed.data() + v * stride;
            // The normal fills bytes 12 to 24 and only it may change. With positions only, the
            // stride is 12 and the second comparison covers no bytes.
            const size_t normalEnd = normal ? 24 : 12;
            EXPECT_EQ(0, std::memcmp(in, out, 12)) << v;
            EXPECT_EQ(0, std::memcmp(in + normalEnd, out + normalEnd, stride - normalEnd)) << v;
        }
        if (!normal) continue;
        auto normalOf = [&](size_t v) {
            D3DXVECTOR3 n;
            std::memcpy(&n, smoothed.data() + v * stride + 12, 12);
            return n;
        };
        // Corners shared by position take the mean of both faces; the others keep their face's.
        for (size_t v : {2, 3, 4}) EXPECT_EQ(normalOf(v), normalOf(0)) << v;
        const D3DXVECTOR3 shared = normalOf(0);
        // The mean of a unit z and a unit x normal, normalised, has 0.7071 in both. The absolute
        // value leaves the facing open.
        EXPECT_NEAR(std::fabs(shared.x), std::sqrt(0.5f), 1e-5);
        EXPECT_NEAR(shared.y, 0.0f, 1e-6);
        EXPECT_NEAR(std::fabs(shared.z), std::sqrt(0.5f), 1e-5);
        EXPECT_NEAR(std::fabs(normalOf(1).z), 1.0f, 1e-6);
        EXPECT_NEAR(std::fabs(normalOf(5).x), 1.0f, 1e-6);
    }
}

// With the cache switched on, a mending file without its frame file is as good as none.
TEST_F(MeshNormalsAndCacheTest, OnlyAMendingFileMeansTheFramesAreComputed) {
    TempDir dir;
    char previous[4096] = {};
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(dir.Path().c_str()));
    GetMeshSwitches().tangentCache = true;
    // A cache entry that keeps the quad unsplit, unlike what mending it here gives.
    const std::vector<uint8_t> mending = TangentCache::EncodeMending({0, 1, 2, 3}, {0, 1, 2, 2, 1, 3});
    dir.Write("Tangents/" + TangentCache::MendingName("whale", 0, false),
              std::string(mending.begin(), mending.end()));
    const std::string frames = dir.Write("Tangents/" + TangentCache::FrameName("whale", 0, false),
                                         std::string(4 * sizeof(Mesh::TangentRecord), '\0'));
    // The u of -1 at the last corner mirrors the texture on the second triangle: the signed area
    // in texture space is +1 for the first and -1 for the second, while both wind the same way in
    // position.
    const float corners[4][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, -1, 1}};
    std::vector<float> floats;
    for (const auto& c : corners) floats.insert(floats.end(), {c[0], c[1], 0, 0, 0, 1, c[2], c[3]});
    const ScenePack::Mesh quad = PackMesh(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, floats, 4, {0, 1, 2, 2, 1, 3});

    auto cached = Build(quad);
    cached->PrepareTangents();
    EXPECT_EQ(cached->GetNumVertices(), 4);  // both files: taken as they are

    // Only the mending file remains now, and it alone must not be used.
    ASSERT_EQ(0, unlink(frames.c_str()));
    auto computed = Build(quad);
    computed->PrepareTangents();
    // The mirrored triangle cannot share frames with the other, so corners 2 and 1 are duplicated
    // as vertices 4 and 5: 4 + 2 = 6.
    EXPECT_EQ(computed->GetNumVertices(), 6);
    EXPECT_EQ(computed->GetVertexRemap(), (std::vector<unsigned>{0, 1, 2, 3, 2, 1}));
    ASSERT_NE(computed->GetTangentStream(false), nullptr);
    EXPECT_EQ(computed->GetTangentStream(false)->GetByteSize(), 6u * 32);
    // Leaves the temporary directory before it goes out of scope.
    ASSERT_EQ(0, chdir(previous));
}

}  // namespace
