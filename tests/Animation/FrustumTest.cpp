/*
 * Checks how view frustum planes are taken from a matrix, and how triangles are cut against them
 * on the CPU. The clipper tests put a small mesh into managed buffers, set a FakeCamera, call Init
 * with the source counts and then Clip, and read the output buffers after that. The camera stays
 * at the identity, so the volume is -1 to 1 in x and y and 0 to 1 in z, and only the world matrix
 * moves the mesh in or out of it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Animation/FrustumClipper.h"
#include "Animation/FrustumHelpers.h"
#include "Engine/BufferManager.h"
#include "FakeCamera.h"
#include "common/TempFolders.h"

namespace {
class FrustumTest : public pelagor::test::PelagorTest {};

// The tolerance of d grows with its size, since float error does too: an expected d of 100 may be
// off by about 0.01, one of 0 by 0.0001.
void ExpectPlane(const D3DXPLANE& expected, const D3DXPLANE& actual) {
    EXPECT_NEAR(expected.a, actual.a, 1e-5f);
    EXPECT_NEAR(expected.b, actual.b, 1e-5f);
    EXPECT_NEAR(expected.c, actual.c, 1e-5f);
    EXPECT_NEAR(expected.d, actual.d, 1e-5f * (1.f + std::fabs(expected.d)) * 10);
}

TEST_F(FrustumTest, PlanesOfTheIdentity) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXPLANE planes[6];
    FrustumPlanesFromMatrix(planes, identity);
    // The order is left, right, top, bottom, near, far, with normals pointing inwards. Depth runs
    // from 0 to 1, so the near plane is z >= 0 and has no offset, while the far plane is 1 - z >=
    // 0.
    const D3DXPLANE expected[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], planes[i]) << i;
}

TEST_F(FrustumTest, PlanesOfAPerspectiveProjection) {
    // 90 degrees, square, near 1, far 100: the side planes are x = +-z and y = +-z.
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 3.1415927f / 2, 1.f, 1.f, 100.f);
    D3DXPLANE planes[6];
    FrustumPlanesFromMatrix(planes, projection);
    for (D3DXPLANE& plane : planes) NormalizePlane(&plane);
    // The side planes lean 45 degrees, so (1, 0, 1) scaled to unit length gives 1 / sqrt(2) in
    // both components.
    const float h = 0.70710677f;
    const D3DXPLANE expected[6] = {{h, 0, h, 0}, {-h, 0, h, 0}, {0, -h, h, 0}, {0, h, h, 0}, {0, 0, 1, -1}, {0, 0, -1, 100}};
    for (int i = 0; i < 6; ++i) ExpectPlane(expected[i], planes[i]);
    EXPECT_NEAR(0.f, PlaneDotCoord(planes[4], D3DXVECTOR3(5, 5, 1)), 1e-5f);
    // Inside is positive: (0, 0, 10) gives 10h, about 7.07, and (-20, 0, 10) gives -10h.
    EXPECT_GT(PlaneDotCoord(planes[0], D3DXVECTOR3(0, 0, 10)), 0.f);
    EXPECT_LT(PlaneDotCoord(planes[0], D3DXVECTOR3(-20, 0, 10)), 0.f);
}

// The field order must follow kFvf: position, normal, then one pair of texture coordinates.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

struct Mesh {
    std::shared_ptr<CManagedBuffer> vertices, indices;
    Mesh(const std::vector<Vertex>& v, const std::vector<WORD>& i) {
        vertices = GetVertexBufferManager()->CreateVertexBuffer(UINT(v.size() * sizeof(Vertex)), kFvf, 0,
                                                                D3DPOOL_MANAGED, false, "test");
        std::memcpy(vertices->Lock(), v.data(), v.size() * sizeof(Vertex));
        indices = GetIndexBufferManager()->CreateIndexBuffer(UINT(i.size() * 2), D3DFMT_INDEX16, 0, D3DPOOL_MANAGED,
                                                             false, "test");
        std::memcpy(indices->Lock(), i.data(), i.size() * 2);
    }
};

// A triangle reaching past x = 1 (the right plane of the identity frustum).
std::vector<Vertex> Crossing(float y) {
    // For y = 0 both edges from the corner at x = 2 meet x = 1 halfway, at (1, 0) and (1, 0.25).
    return {{0, y, 0.5f, 0, 0, 1, 0, 0}, {2, y, 0.5f, 0, 0, 1, 1, 0}, {0, y + 0.5f, 0.5f, 0, 0, 1, 0, 1}};
}

TEST_F(FrustumTest, ClipperCutsATriangleCrossingOnePlane) {
    // The second triangle lies inside; the outputs hold 1.5 times the source counts.
    std::vector<Vertex> vertices = Crossing(0);
    vertices.insert(vertices.end(), {{0, -0.5f, 0.5f, 0, 0, 1, 0, 0}, {0.5f, -0.5f, 0.5f, 0, 0, 1, 0, 0},
                                     {0, -0.2f, 0.5f, 0, 0, 1, 0, 0}});
    Mesh mesh(vertices, {0, 1, 2, 3, 4, 5});
    FakeCamera camera;
    FrustumClipper clipper;
    clipper.SetCamera(&camera);
    ASSERT_TRUE(clipper.Init(mesh.vertices, 6, mesh.indices, 6));
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    // Cutting off one corner leaves a quad, which is two triangles: 6 indices, plus 3 for the
    // triangle inside.
    ASSERT_EQ(9u, clipper.Clip(world));
    EXPECT_EQ(8u, clipper.GetVertexCount());
    const WORD* indices = reinterpret_cast<const WORD*>(clipper.GetIndexBuffer()->GetData());
    // Corner 1 is cut away. The new vertices 6 and 7 follow the six source vertices, and the quad
    // is written as a fan from vertex 0.
    const WORD expected[9] = {0, 6, 7, 0, 7, 2, 3, 4, 5};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], indices[i]) << i;
    const Vertex* out = reinterpret_cast<const Vertex*>(clipper.GetVertexBuffer()->GetData());
    EXPECT_FLOAT_EQ(1.f, out[6].x);
    EXPECT_FLOAT_EQ(0.5f, out[6].u);  // texture coordinates interpolated
    EXPECT_FLOAT_EQ(1.f, out[7].x);
    EXPECT_FLOAT_EQ(0.25f, out[7].y);
    EXPECT_FLOAT_EQ(0.5f, out[7].u);
    EXPECT_FLOAT_EQ(0.5f, out[7].v);
    EXPECT_FLOAT_EQ(1.f, out[7].nz);

    // Wholly inside: the triangles are kept as they are; wholly outside: nothing.
    D3DXMatrixScaling(&world, 0.4f, 0.4f, 1);
    // Scaling brings the farthest corner from x = 2 to 0.8, inside the right plane.
    EXPECT_EQ(6u, clipper.Clip(world));
    D3DXMatrixTranslation(&world, 5, 0, 0);
    EXPECT_EQ(0u, clipper.Clip(world));
}

TEST_F(FrustumTest, ClipperStopsAtItsCapacities) {
    std::vector<Vertex> vertices = Crossing(0);
    const std::vector<Vertex> second = Crossing(-0.8f);
    vertices.insert(vertices.end(), second.begin(), second.end());
    // Room for 9 vertices and 9 indices: the second cut triangle no longer fits.
    Mesh mesh(vertices, {0, 1, 2, 3, 4, 5});
    FakeCamera camera;
    FrustumClipper clipper;
    clipper.SetCamera(&camera);
    ASSERT_TRUE(clipper.Init(mesh.vertices, 6, mesh.indices, 6));
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    // The first cut uses 6 indices and brings the vertices to 8. The second would need 12 indices
    // and 10 vertices, so it is left out whole.
    EXPECT_EQ(6u, clipper.Clip(world));
    EXPECT_LE(clipper.GetVertexCount(), 9u);
}

TEST_F(FrustumTest, ClipperSkipsIndicesPastTheVertices) {
    Mesh mesh(Crossing(0), {0, 1, 7, 0, 1, 2});
    FakeCamera camera;
    FrustumClipper clipper;
    clipper.SetCamera(&camera);
    ASSERT_TRUE(clipper.Init(mesh.vertices, 3, mesh.indices, 6));
    D3DXMATRIX world;
    D3DXMatrixScaling(&world, 0.4f, 0.4f, 1);
    // Index 7 lies past the three vertices and drops its whole triangle; the other one, scaled to
    // fit inside, keeps its 3 indices.
    EXPECT_EQ(3u, clipper.Clip(world));
}
}  // namespace
