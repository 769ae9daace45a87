// The ray-query tree of a mesh: leaves, subdivision, first-stored hits and triangle indices.
#include <gtest/gtest.h>

#include <algorithm>

#include "Animation/RayQueryNode.h"
#include "common/TempFolders.h"

namespace {

// The triangle's box against the unit cube: enough to sort triangles into cells here.
int BoxOverlap(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    // Returns 1 when the triangle is apart from the cube and 0 when it may overlap, so zero means
    // that it belongs in the cell. Only bounding boxes are compared, one axis at a time.
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = std::min({(&a.x)[axis], (&b.x)[axis], (&c.x)[axis]});
        const float hi = std::max({(&a.x)[axis], (&b.x)[axis], (&c.x)[axis]});
        // The comparisons are strict, so a triangle that just touches a face at 0.5 still counts
        // as inside.
        if (lo > 0.5f || hi < -0.5f) return 1;
    }
    return 0;
}

class RayQueryNodeTest : public pelagor::test::PelagorTest {
protected:
    // A small triangle in the plane z = height around (x, y), as triangle `index` of the mesh.
    void Add(float x, float y, float height, uint32_t index) {
        // Taken before the insert, so the three indices point at the vertices about to be added.
        const uint32_t first = uint32_t(m_positions.size());
        m_positions.insert(m_positions.end(), {D3DXVECTOR3(x - 0.1f, y - 0.1f, height),
                                               D3DXVECTOR3(x + 0.1f, y - 0.1f, height), D3DXVECTOR3(x, y + 0.1f, height)});
        m_triangles.push_back({{first, first + 1, first + 2}, index});
    }
    std::vector<D3DXVECTOR3> m_positions;
    std::vector<MeshRayTriangle> m_triangles;
};

TEST_F(RayQueryNodeTest, LeavesHoldAtMostOneTriangleUntilTheDepthLimit) {
    Add(0.5f, 0.5f, 0.5f, 0);
    RayQueryNode one(&BoxOverlap);
    // At depth 0 a single triangle needs no split, so the root stays a leaf.
    one.Build(D3DXVECTOR3(0, 0, 0), 2, m_triangles, m_positions, 0);
    EXPECT_TRUE(one.GetChildren().empty());
    EXPECT_EQ(1u, one.GetTriangles().size());

    Add(-0.5f, -0.5f, -0.5f, 1);
    RayQueryNode two(&BoxOverlap);
    // A second triangle forces a split into eight cells, and the root hands its triangles down and
    // keeps none.
    two.Build(D3DXVECTOR3(0, 0, 0), 2, m_triangles, m_positions, 0);
    ASSERT_EQ(8u, two.GetChildren().size());
    EXPECT_TRUE(two.GetTriangles().empty());
    // The root spans -1 to 1, so child centres lie at 0.5 either way and the edge halves from 2 to
    // 1. The order matters: child 0 is the all-positive corner and child 6 the all-negative one.
    EXPECT_EQ(D3DXVECTOR3(0.5f, 0.5f, 0.5f), two.GetChildren()[0].GetCentre());
    EXPECT_EQ(D3DXVECTOR3(-0.5f, -0.5f, -0.5f), two.GetChildren()[6].GetCentre());
    EXPECT_EQ(1.f, two.GetChildren()[6].GetEdge());

    RayQueryNode deep(&BoxOverlap);
    // Starting at the depth limit rules out a split, so both triangles stay in one leaf.
    deep.Build(D3DXVECTOR3(0, 0, 0), 2, m_triangles, m_positions, RayQueryNode::kMaxDepth);
    EXPECT_TRUE(deep.GetChildren().empty());
    EXPECT_EQ(2u, deep.GetTriangles().size());
}

TEST_F(RayQueryNodeTest, ALeafAnswersWithItsFirstStoredTriangleNotTheNearest) {
    Add(0, 0, -0.5f, 4);  // farther from a ray coming down from z = 5
    Add(0, 0, 0.5f, 9);
    RayQueryNode leaf(&BoxOverlap);
    leaf.Build(D3DXVECTOR3(0, 0, 0), 2, m_triangles, m_positions, RayQueryNode::kMaxDepth);
    D3DXVECTOR3 hit;
    uint32_t triangle = 0;
    // The ray meets triangle 9 after 4.5 and triangle 4 after 5.5, yet 4 is reported because it
    // was stored first.
    ASSERT_TRUE(leaf.IntersectRay(D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(0, 0, -1), m_positions, &hit, &triangle));
    EXPECT_EQ(4u, triangle);
    EXPECT_EQ(-0.5f, hit.z);
}

TEST_F(RayQueryNodeTest, QueriesReportTheMeshTriangleIndexNearestCellFirst) {
    Add(0.5f, 0.5f, 0.5f, 11);
    Add(-0.5f, 0.5f, 0.5f, 12);
    Add(0.5f, 0.5f, -0.5f, 13);
    Add(0.5f, -0.5f, 0.5f, 14);
    auto tree = RayQueryNode::MakeBuilder(&BoxOverlap)(D3DXVECTOR3(0, 0, 0), 2, m_triangles, m_positions);
    D3DXVECTOR3 hit;
    uint32_t triangle = 0;
    // Triangles 11 and 13 share this column in different cells. Coming from above the upper cell
    // is asked first, and the opposite ray below gets 13.
    ASSERT_TRUE(tree->IntersectRay(D3DXVECTOR3(0.5f, 0.5f, 5), D3DXVECTOR3(0, 0, -1), m_positions, &hit, &triangle));
    EXPECT_EQ(11u, triangle);
    ASSERT_TRUE(tree->IntersectRay(D3DXVECTOR3(0.5f, 0.5f, -5), D3DXVECTOR3(0, 0, 1), m_positions, &hit, &triangle));
    EXPECT_EQ(13u, triangle);
    ASSERT_TRUE(tree->IntersectRay(D3DXVECTOR3(0.5f, -0.5f, 5), D3DXVECTOR3(0, 0, -1), m_positions, &hit, &triangle));
    EXPECT_EQ(14u, triangle);
    // The ray starts outside the root cube and leads away from it, so no cell is entered.
    EXPECT_FALSE(tree->IntersectRay(D3DXVECTOR3(5, 5, 5), D3DXVECTOR3(0, 0, 1), m_positions, &hit, &triangle));
}

}  // namespace
