// What the seaweed is made of: the painted "Kelp01.dds" and the blade clusters of test packs.
#include <gtest/gtest.h>

#include <cstring>

#include "OceanScene.h"
#include "SeaweedBlades.h"

namespace pelagor::test {

using packs::BladeCluster;
using packs::BladeKind;
using packs::FillBladeCluster;
using packs::kFvfPositionNormalTex2;
namespace {

struct KelpTexel {
    float r, g, b, a;
};

class SeaweedContentTest : public DeviceTest {};

TEST_F(SeaweedContentTest, KelpIsATranslucentOliveBrownBladeWithAPaleMidribAndSoftEdges) {
    const std::string file = PaintedTexture("Kelp01.dds");
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(m_device, file.data(), UINT(file.size()), &texture), D3D_OK);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    ASSERT_EQ(desc.Width, 64u);
    ASSERT_EQ(desc.Height, 256u);
    EXPECT_EQ(texture->GetLevelCount(), 9u);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto at = [&](int x, int y) {
        uint32_t word;
        std::memcpy(&word, static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        return KelpTexel{float((word >> 16) & 0xFF) / 255, float((word >> 8) & 0xFF) / 255, float(word & 0xFF) / 255,
                         float(word >> 24) / 255};
    };
    // Across the blade's broad middle: clear outside, a soft rim, translucent flesh, a solid rib.
    const int row = 140;
    const KelpTexel outside = at(1, row), flesh = at(20, row), rib = at(32, row);
    EXPECT_EQ(outside.a, 0.0f);
    EXPECT_GT(flesh.a, 0.5f);
    EXPECT_LT(flesh.a, 0.95f);
    EXPECT_GT(rib.a, flesh.a);
    EXPECT_GT(rib.r + rib.g + rib.b, 1.3f * (flesh.r + flesh.g + flesh.b));
    // Olive-brown: red over green over a little blue.
    EXPECT_GT(flesh.r, flesh.g);
    EXPECT_GT(flesh.g, 2 * flesh.b);
    // The edge fades over a few texels rather than stepping.
    int partial = 0;
    for (int x = 0; x < 32; ++x) partial += at(x, row).a > 0.05f && at(x, row).a < 0.5f;
    EXPECT_GE(partial, 1);
    // The tip is a point: the top row is almost clear, the blade narrows toward it.
    float top = 0;
    for (int x = 0; x < 64; ++x) top += at(x, 0).a;
    EXPECT_LT(top, 1.0f);
    texture->UnlockRect(0);
    texture->Release();
}

struct BladeTestVertex {
    float x, y, z, nx, ny, nz, u0, v0, u1, v1;
};

TEST(SeaweedBladesTest, BladesStandFromTheirRootsAtVOneToTheirTipsAtVZero) {
    for (BladeKind kind : {BladeKind::kKelp, BladeKind::kSeaGrass}) {
        SCOPED_TRACE(int(kind));
        BladeCluster cluster;
        cluster.kind = kind;
        cluster.blades = kind == BladeKind::kKelp ? 4 : 12;
        ScenePack::Mesh mesh;
        FillBladeCluster(&mesh, "Kelp", cluster);
        EXPECT_EQ(mesh.materialname(), "Kelp");
        EXPECT_EQ(mesh.vertexformat(), 0x212);
        EXPECT_EQ(D3DXGetFVFVertexSize(DWORD(mesh.vertexformat())), sizeof(BladeTestVertex));
        ASSERT_EQ(mesh.numvertices(), ClusterVertexCount(cluster));
        ASSERT_EQ(mesh.vertices().size(), size_t(mesh.numvertices()) * sizeof(BladeTestVertex));
        ASSERT_EQ(mesh.numindices(), cluster.blades * cluster.segments * 6);
        std::vector<BladeTestVertex> v(size_t(mesh.numvertices()));
        std::memcpy(v.data(), mesh.vertices().data(), mesh.vertices().size());
        for (const BladeTestVertex& p : v) {
            EXPECT_EQ(p.u1, p.u0);
            EXPECT_EQ(p.v1, p.v0);
            EXPECT_NEAR(p.nx * p.nx + p.ny * p.ny + p.nz * p.nz, 1.0f, 1e-4f);
            EXPECT_GE(p.z, 0.0f);
            EXPECT_LE(p.z, 1.05f * cluster.height);
            if (p.v0 == 1.0f) {
                EXPECT_EQ(p.z, 0.0f);
            }
        }
        for (int b = 0; b < cluster.blades; ++b) {
            // Height follows v: each row of a blade higher and nearer v = 0 than the one below.
            for (int row = 1; row <= cluster.segments; ++row) {
                const size_t at = size_t(b * BladeVertexCount(cluster) + 2 * row);
                EXPECT_GT(v[at].z + v[at + 1].z, v[at - 2].z + v[at - 1].z);
                EXPECT_LT(v[at].v0, v[at - 2].v0);
                EXPECT_EQ(v[at].v0, v[at + 1].v0);
            }
            const BladeTestVertex& root = v[size_t(b * BladeVertexCount(cluster))];
            const BladeTestVertex& tip = v[size_t((b + 1) * BladeVertexCount(cluster) - 1)];
            EXPECT_EQ(root.v0, 1.0f);
            EXPECT_EQ(tip.v0, 0.0f);
            EXPECT_GT(tip.z, 0.55f * cluster.height);
            const BladeTestVertex& rootRight = v[size_t(b * BladeVertexCount(cluster) + 1)];
            const float middleX = 0.5f * (root.x + rootRight.x), middleY = 0.5f * (root.y + rootRight.y);
            EXPECT_LE(middleX * middleX + middleY * middleY, cluster.spread * cluster.spread * 1.0001f);
        }
        // Every triangle indexes the mesh and faces the side its normals point to.
        const auto* indices = reinterpret_cast<const uint16_t*>(mesh.indices().data());
        for (int t = 0; t < mesh.numindices(); t += 3) {
            ASSERT_LT(indices[t + 2], mesh.numvertices());
            const BladeTestVertex &a = v[indices[t]], &b = v[indices[t + 1]], &c = v[indices[t + 2]];
            D3DXVECTOR3 e1(b.x - a.x, b.y - a.y, b.z - a.z), e2(c.x - a.x, c.y - a.y, c.z - a.z), n;
            D3DXVec3Cross(&n, &e1, &e2);
            EXPECT_GT(n.x * a.nx + n.y * a.ny + n.z * a.nz, 0.0f) << t;
        }
        // Same seed, same cluster; another seed, another.
        ScenePack::Mesh again, other;
        FillBladeCluster(&again, "Kelp", cluster);
        cluster.seed = 2;
        FillBladeCluster(&other, "Kelp", cluster);
        EXPECT_EQ(again.vertices(), mesh.vertices());
        EXPECT_NE(other.vertices(), mesh.vertices());
    }
}

}  // namespace
}  // namespace pelagor::test
