// A geometry object as the ground of a navigation surface: bounds, rays and mesh positions.
#include <cmath>

#include "Animation/NavigationSurface.h"
#include "GeomObjectTestSupport.h"

namespace pelagor::test {
namespace {

TEST_F(GeomObjectTest, AGeometryObjectIsTheGroundOfANavigationSurface) {
    GeomObject* ground = MakeObject("ground", {10, 20, 0});
    INavigationGround* asGround = ground;
    ASSERT_EQ(1u, asGround->GetMeshCount());
    std::vector<D3DXVECTOR3> positions;
    asGround->GetMeshPositions(0, &positions);
    ASSERT_EQ(8u, positions.size());
    for (const D3DXVECTOR3& p : positions)
        EXPECT_TRUE(std::fabs(p.x) == 1.f && std::fabs(p.y) == 1.f && std::fabs(p.z) == 1.f);
    asGround->GetMeshPositions(1, &positions);
    EXPECT_TRUE(positions.empty());
    EXPECT_EQ(D3DXVECTOR3(10, 20, 0), asGround->GetNavigationPosition());

    // One mesh: its positions XOR-ed into the empty value.
    GeometryHash expected;
    asGround->GetMeshPositions(0, &positions);
    for (const D3DXVECTOR3& p : positions) expected ^= p;
    EXPECT_EQ(expected, GeometryHash::FromObject(ground));

    m_drawing.hits[ground->GetMesh(0)] = D3DXVECTOR3(0, 0, 1.5f);
    NavigationSurface surface;
    ASSERT_TRUE(surface.Generate(ground, 2, 2));
    EXPECT_EQ(9u, surface.GetNet().GetNodeCount());
    EXPECT_FLOAT_EQ(9.f, surface.GetMinX());
    EXPECT_FLOAT_EQ(21.f, surface.GetMaxY());
    EXPECT_FLOAT_EQ(1.5f, surface.GetNode(1, 1)->GetHeight());
    EXPECT_EQ(D3DXVECTOR3(0, 0, -1), m_drawing.rayDirection);
    EXPECT_FLOAT_EQ(2.f, m_drawing.rayOrigin.z);  // one above the box's top
}

}  // namespace
}  // namespace pelagor::test
