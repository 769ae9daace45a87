// The modelling kit's promises that the packs rely on: front faces outward (the device culls the
// other side), normals along them, vertices laid out as their format says, our projection the
// device's own.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "Placement.h"
#include "Shapes.h"
#include "VertexPacking.h"

namespace pelagor::packs {
namespace {

struct OutwardCase {
    const char* name;
    std::function<MeshData()> make;
    std::function<Vec3(Vec3 centroid)> outward;  // the way out at a face's centroid
};

TEST(ModellingKitTest, EveryShapeFacesOutward) {
    const OutwardCase cases[] = {
        {"grid", [] {
             GridShape grid;
             grid.cellsX = 6, grid.cellsY = 4, grid.sizeX = 60, grid.sizeY = 40;
             grid.height = [](float x, float y) { return 3 * std::sin(x * 0.2f) + 0.1f * y; };
             return Grid(grid);
         }, [](Vec3) { return Vec3{0, 0, 1}; }},
        {"sphere", [] { return Sphere(5, 8, 12); }, [](Vec3 c) { return c; }},
        {"displaced sphere", [] { return DisplacedSphere(5, 10, 14, [](Vec3 d) { return 1 + 0.3f * d.x * d.y; }); },
         [](Vec3 c) { return c; }},
        {"cylinder", [] { return Cylinder(3, 10, 10); },
         [](Vec3 c) { return c.z < 0.01f ? Vec3{0, 0, -1} : c.z > 9.99f ? Vec3{0, 0, 1} : Vec3{c.x, c.y, 0}; }},
        {"hanging quad", [] { return HangingQuad(4, 10); }, [](Vec3) { return Vec3{0, 1, 0}; }},
    };
    for (const OutwardCase& c : cases) {
        const MeshData mesh = c.make();
        ASSERT_EQ(mesh.indices.size() % 3, 0u) << c.name;
        int faces = 0;
        for (size_t t = 0; t < mesh.indices.size(); t += 3) {
            const Vec3 p0 = mesh.vertices[mesh.indices[t]].position, p1 = mesh.vertices[mesh.indices[t + 1]].position,
                       p2 = mesh.vertices[mesh.indices[t + 2]].position;
            const Vec3 front = Cross(p2 - p0, p1 - p0);
            if (Length(front) < 1e-5f) continue;  // a pole's sliver
            ++faces;
            const Vec3 centroid = (p0 + p1 + p2) * (1.0f / 3);
            EXPECT_GT(Dot(front, c.outward(centroid)), 0.0f) << c.name << ", triangle " << t / 3;
            const Vec3 normal = mesh.vertices[mesh.indices[t]].normal;
            EXPECT_GT(Dot(normal, Normalized(front)), 0.0f) << c.name << ", triangle " << t / 3;
        }
        EXPECT_GT(faces, 0) << c.name;
    }
}

TEST(ModellingKitTest, VerticesArePackedAsTheirFormatLaysThemOut) {
    MeshData mesh;
    Vertex v;
    v.position = {1, 2, 3}, v.normal = {0, 0, 1}, v.u0 = 0.25f, v.v0 = 0.5f, v.u1 = 0.75f, v.v1 = 1;
    mesh.vertices = {v, v};
    const struct {
        int32_t fvf;
        size_t floats;
    } formats[] = {{0x012, 6}, {0x112, 8}, {0x212, 10}};
    const float expected[10] = {1, 2, 3, 0, 0, 1, 0.25f, 0.5f, 0.75f, 1};
    for (const auto& format : formats) {
        const std::string bytes = PackVertices(mesh, format.fvf);
        ASSERT_EQ(bytes.size(), 2 * format.floats * sizeof(float)) << format.fvf;
        ASSERT_EQ(bytes.size(), 2 * size_t(D3DXGetFVFVertexSize(DWORD(format.fvf)))) << format.fvf;
        std::vector<float> values(2 * format.floats);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        for (size_t i = 0; i < format.floats; ++i) EXPECT_EQ(values[format.floats + i], expected[i]) << format.fvf;
    }
    EXPECT_THROW(PackVertices(mesh, 0x102), std::invalid_argument);
    mesh.vertices.resize(65536);
    ScenePackWriter writer;
    EXPECT_THROW(AddKitMesh(writer, writer.AddGeomObject("Big", At({}).Matrix()), "M", 0x012, mesh), std::length_error);
}

TEST(ModellingKitTest, OurProjectionIsTheDevicesLeftHandedPerspective) {
    const Lens lens{0.87f, 16.0f / 9.0f, 1, 2100};
    D3DXMATRIX reference;
    D3DXMatrixPerspectiveFovLH(&reference, lens.fov, lens.aspect, lens.nearPlane, lens.farPlane);
    const D3DXMATRIX ours = PerspectiveLH(lens);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(ours[i], reference[i], 1e-5f * std::fabs(reference[i]) + 1e-6f) << i;
}

}  // namespace
}  // namespace pelagor::packs
