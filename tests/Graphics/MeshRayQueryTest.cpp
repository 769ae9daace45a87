// Rays against triangles and meshes, and the distance sort of triangles.
#include <gtest/gtest.h>

#include "DeviceFixture.h"
#include "Engine/BufferManager.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/Mesh.h"
#include "Engine/MeshRayQuery.h"
#include "MeshTestSupport.h"
#include "Utils/ProcessWideTesting.h"

namespace pelagor::test {
namespace {

TEST(IntersectRayTriangle, HitsMissesAndTheSideBehindTheOrigin) {
    const D3DXVECTOR3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case {
        D3DXVECTOR3 origin, direction;
        bool hits;
        D3DXVECTOR3 point;
    } cases[] = {
        {{0.25f, 0.25f, 5}, {0, 0, -1}, true, {0.25f, 0.25f, 0}},
        {{0.25f, 0.25f, 5}, {0, 0, 1}, true, {0.25f, 0.25f, 0}},  // pointing away: t < 0 still counts
        {{0.25f, 0.25f, 5}, {1, 0, 0}, false, {}},                // parallel to the plane
        {{2, 2, 5}, {0, 0, -1}, false, {}},                       // outside the edges
        {{0.5f, 0.5f, 5}, {0, 0, -1}, true, {0.5f, 0.5f, 0}},     // on the long edge: u + v = 1
    };
    for (const Case& k : cases) {
        D3DXVECTOR3 hit(9, 9, 9);
        EXPECT_EQ(k.hits, IntersectRayTriangle(a, b, c, k.origin, k.direction, &hit)) << k.origin.x << " " << k.direction.z;
        if (k.hits) {
            EXPECT_EQ(k.point, hit);
        }
    }
    // A degenerate triangle never hits.
    EXPECT_FALSE(IntersectRayTriangle(a, b, b, D3DXVECTOR3(0.5f, 0, 5), D3DXVECTOR3(0, 0, -1), nullptr));
}

TEST(SortTrianglesByDistance, NearestFirstUnlessFarFirst) {
    // Vertices along x; triangle k uses three vertices at distance about k from the origin.
    std::vector<float> positions;
    for (float x : {2.f, 2.f, 2.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) positions.insert(positions.end(), {x, 0, 0, 7});
    const WORD original[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (bool farFirst : {false, true}) {
        WORD triangles[9];
        std::copy(std::begin(original), std::end(original), triangles);
        SortTrianglesByDistance(D3DXVECTOR3(0, 0, 0), identity, farFirst, reinterpret_cast<const BYTE*>(positions.data()),
                                16, 9, triangles, 3);
        const WORD nearFirst[9] = {3, 4, 5, 6, 7, 8, 0, 1, 2}, farthest[9] = {0, 1, 2, 6, 7, 8, 3, 4, 5};
        EXPECT_TRUE(std::equal(triangles, triangles + 9, farFirst ? farthest : nearFirst)) << farFirst;
    }
}

// Stands in for the tree: reports a fixed hit and triangle.
struct FixedTree : IMeshRayTree {
    bool IntersectRay(const D3DXVECTOR3&, const D3DXVECTOR3&, const std::vector<D3DXVECTOR3>& positions,
                      D3DXVECTOR3* hit, uint32_t* triangle) const override {
        *hit = positions.empty() ? D3DXVECTOR3(0, 0, 0) : positions[0];
        *triangle = 7;
        return true;
    }
};

class MeshRayTest : public DeviceTest {
protected:
    void TearDown() override {
        m_mesh.reset();
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        DeviceTest::TearDown();
    }
    // Triangles given as nine floats each, every triangle with vertices of its own.
    Mesh& Build(const std::vector<std::vector<float>>& triangles) {
        std::vector<float> floats;
        std::vector<uint16_t> indices;
        for (const auto& t : triangles) {
            for (int v = 0; v < 3; ++v) {
                indices.push_back(uint16_t(indices.size()));
                floats.insert(floats.end(), {t[3 * v], t[3 * v + 1], t[3 * v + 2]});
            }
        }
        m_mesh = std::make_unique<Mesh>();
        m_mesh->Init(PackMesh(D3DFVF_XYZ, floats, unsigned(indices.size()), indices), &m_scene,
                     FakeSceneLink::Owner(&m_owner), 0, false);
        return *m_mesh;
    }

    FakeSceneLink m_scene;
    std::string m_owner = "reef";
    std::unique_ptr<Mesh> m_mesh;
};

TEST_F(MeshRayTest, NearestHitWinsAndEqualDistancesKeepTheLowerIndex) {
    Mesh& mesh = Build({{0, 0, 0, 1, 0, 0, 0, 1, 0},     // 0: z = 0
                        {0, 0, 1, 1, 0, 1, 0, 1, 1},     // 1: z = 1, nearer to a ray from above
                        {0, 0, 3, 1, 0, 3, 0, 1, 3}});   // 2: z = 3, behind the origin at z = 2
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 10, 0, 0);
    D3DXVECTOR3 hit;
    uint32_t triangle = 99;
    ASSERT_TRUE(mesh.IntersectRay(world, D3DXVECTOR3(10.25f, 0.25f, 2.2f), D3DXVECTOR3(0, 0, -1), &hit, &triangle));
    EXPECT_EQ(2u, triangle);  // 0.8 behind beats 1.2 in front: the sign of t is not looked at
    EXPECT_EQ(D3DXVECTOR3(10.25f, 0.25f, 3), hit);
    ASSERT_TRUE(mesh.IntersectRay(world, D3DXVECTOR3(10.25f, 0.25f, 1.9f), D3DXVECTOR3(0, 0, -1), &hit, &triangle));
    EXPECT_EQ(1u, triangle);
    EXPECT_FALSE(mesh.IntersectRay(world, D3DXVECTOR3(0.25f, 0.25f, 2), D3DXVECTOR3(0, 0, -1), &hit, &triangle));
    EXPECT_FALSE(mesh.IntersectRay(world, D3DXVECTOR3(10.25f, 0.25f, 2), D3DXVECTOR3(1, 0, 0), &hit, &triangle));

    // Two triangles sharing the edge x + y = 1: a ray through it hits both at one point.
    Mesh& pair = Build({{1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 0, 0, 1, 0}});
    D3DXMatrixIdentity(&world);
    ASSERT_TRUE(pair.IntersectRay(world, D3DXVECTOR3(0.5f, 0.5f, 4), D3DXVECTOR3(0, 0, -1), &hit, &triangle));
    EXPECT_EQ(0u, triangle);
}

TEST_F(MeshRayTest, TreePathReportsTheTriangleItHitInWorldSpace) {
    Mesh& mesh = Build({{1, 2, 3, 1, 0, 0, 0, 1, 0}});
    mesh.BuildRayQueryData([](const D3DXVECTOR3&, float edge, const std::vector<MeshRayTriangle>& triangles,
                              const std::vector<D3DXVECTOR3>& positions) -> std::unique_ptr<IMeshRayTree> {
        EXPECT_EQ(6.f, edge);  // twice the largest coordinate of the box
        EXPECT_EQ(1u, triangles.size());
        EXPECT_EQ(3u, positions.size());
        return std::make_unique<FixedTree>();
    });
    ASSERT_TRUE(mesh.HasRayQueryData());
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0, 0, 10);
    D3DXVECTOR3 hit;
    uint32_t triangle = 0;
    ASSERT_TRUE(mesh.IntersectRay(world, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), &hit, &triangle));
    EXPECT_EQ(7u, triangle);
    EXPECT_EQ(D3DXVECTOR3(1, 2, 13), hit);
}

TEST_F(MeshRayTest, MeshSortRewritesTheIndexBufferNearestFirst) {
    Mesh& mesh = Build({{5, 0, 0, 5, 1, 0, 6, 0, 0}, {1, 0, 0, 1, 1, 0, 2, 0, 0}});
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    mesh.SortTrianglesByDistance(D3DXVECTOR3(0, 0, 0), world);
    const WORD* indices = reinterpret_cast<const WORD*>(mesh.GetIndexBuffer()->GetData());
    EXPECT_EQ((std::vector<WORD>{3, 4, 5, 0, 1, 2}), std::vector<WORD>(indices, indices + 6));
}

}  // namespace
}  // namespace pelagor::test
