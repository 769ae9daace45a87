// The modelling kit's promises that the packs rely on: front faces outward (the device culls the
// other side), normals along them, vertices laid out as their format says, our projection the
// device's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "CreatureShapes.h"
#include "Placement.h"
#include "Shapes.h"
#include "VertexPacking.h"

namespace pelagor::packs {
namespace {

// One shape and the rule for telling its outside. `make` runs only when the loop reaches the case.
// `outward` need not return a unit vector, since only the sign of its dot product with the face is
// tested; a zero vector means neither side is out and skips the direction checks.
struct OutwardCase {
    const char* name;
    std::function<MeshData()> make;
    std::function<Vec3(Vec3 centroid)> outward;  // the way out at a face's centroid
};

// The section's constant 1 pairs with the `c.z - 1` in this body's outward rule, so change both
// together. Halfway along, f = 0.5 gives e = 1 and Section{3, 4, 1}; at f = 0 or 1, e is 0 and the
// ring shrinks to a point.
BodyShape CreatureBodyShape() {
    BodyShape body;
    body.snout = 0, body.tailRoot = 40, body.rings = 20, body.segments = 12;
    // Rounded ends, so each pole's normal along the axis is the surface's own.
    body.section = [](float f) {
        // The clamp keeps rounding near the ends from handing sqrt a negative number, which would
        // put NaN into the vertices.
        const float e = std::sqrt(std::max(0.0f, 1 - (2 * f - 1) * (2 * f - 1)));
        return Section{3 * e, 4 * e, 1};
    };
    return body;
}

// The root sits at x = 0 because the fin's outward rule takes that as the middle plane. The edges
// stay apart from s = 0 (0 to 8) to s = 1 (2 to 4).
FinShape CreatureFinShape() {
    FinShape fin;
    fin.root = {0, 5, 3}, fin.span = 6, fin.thickness = 1;
    fin.leading = [](float s) { return 2 * s; };
    fin.trailing = [](float s) { return 8 - 4 * s; };
    return fin;
}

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
        {"creature body", [] { return Body(CreatureBodyShape()); }, [](Vec3 c) { return Vec3{c.x, 0, c.z - 1}; }},
        {"fin", [] { return Fin(CreatureFinShape()); },
         [](Vec3 c) {
             // Each face looks away from the fin's middle plane (x = 0); where the faces meet
             // at the free edges neither side is out.
             return std::fabs(c.x) < 1e-5f ? Vec3{} : Vec3{c.x > 0 ? 1.0f : -1.0f, 0, 0};
         }},
    };
    for (const OutwardCase& c : cases) {
        const MeshData mesh = c.make();
        // The loop below reads indices three at a time, so a stray one would send it past the end.
        ASSERT_EQ(mesh.indices.size() % 3, 0u) << c.name;
        int faces = 0;
        for (size_t t = 0; t < mesh.indices.size(); t += 3) {
            const Vec3 p0 = mesh.vertices[mesh.indices[t]].position, p1 = mesh.vertices[mesh.indices[t + 1]].position,
                       p2 = mesh.vertices[mesh.indices[t + 2]].position;
            // The second edge comes first in the product because front faces wind clockwise:
            // (0,0,0), (0,1,0), (1,0,0) gives a front of +z.
            const Vec3 front = Cross(p2 - p0, p1 - p0);
            // The product's length is twice the triangle's area; one this thin has no dependable
            // direction to normalise.
            if (Length(front) < 1e-5f) continue;  // a pole's sliver
            ++faces;
            const Vec3 centroid = (p0 + p1 + p2) * (1.0f / 3);
            if (Length(c.outward(centroid)) == 0) continue;
            EXPECT_GT(Dot(front, c.outward(centroid)), 0.0f) << c.name << ", triangle " << t / 3;
            // The normal is held against the face's own front, not the rough outward rule, and
            // only at the triangle's first corner.
            const Vec3 normal = mesh.vertices[mesh.indices[t]].normal;
            EXPECT_GT(Dot(normal, Normalized(front)), 0.0f) << c.name << ", triangle " << t / 3;
        }
        // Without this, a mesh that is empty or all slivers would pass with nothing checked.
        EXPECT_GT(faces, 0) << c.name;
    }
}

// Two equal vertices are packed and the second is read back, so a wrong stride shows as well as a
// wrong order. Each shorter format is a prefix of `expected`.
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
    // 0x102 lacks the 0x010 bit, the normal, that the three accepted formats share.
    EXPECT_THROW(PackVertices(mesh, 0x102), std::invalid_argument);
    // One more than the largest 16-bit number, 65535.
    mesh.vertices.resize(65536);
    ScenePackWriter writer;
    EXPECT_THROW(AddKitMesh(writer, writer.AddGeomObject("Big", At({}).Matrix()), "M", 0x012, mesh), std::length_error);
}

TEST(ModellingKitTest, OurProjectionIsTheDevicesLeftHandedPerspective) {
    const Lens lens{0.87f, 16.0f / 9.0f, 1, 2100};
    D3DXMATRIX reference;
    D3DXMatrixPerspectiveFovLH(&reference, lens.fov, lens.aspect, lens.nearPlane, lens.farPlane);
    const D3DXMATRIX ours = PerspectiveLH(lens);
    // The tolerance scales with each entry; the added 1e-6 leaves room where the reference is
    // zero.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(ours[i], reference[i], 1e-5f * std::fabs(reference[i]) + 1e-6f) << i;
}

// Weights along a chain: whole at every point, at most two members, and changing smoothly
// across each joint (no step anywhere along the chain).
TEST(ModellingKitTest, ChainWeightsPassSmoothlyFromBoneToBone) {
    ChainWeights chain;
    // Bone numbers are out of order and the spacing is uneven, so mistaking a member's place in
    // the chain for its bone would show.
    chain.members = {{4, 0}, {7, 10}, {2, 18}, {5, 30}};
    Influences before = chain.At(-5);
    // The walk starts before the first member and ends beyond the last, so both ends must hold
    // full weight too.
    for (float y = -5; y <= 40; y += 0.05f) {
        const Influences w = chain.At(y);
        float sum = 0, change = 0;
        int used = 0;
        for (const Influence& i : w)
            if (i.bone >= 0) sum += i.weight, ++used;
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << y;
        EXPECT_LE(used, 2) << y;
        for (int bone : {4, 7, 2, 5}) {
            auto weightOf = [bone](const Influences& in) {
                for (const Influence& i : in)
                    if (i.bone == bone) return i.weight;
                // An unlisted bone counts as weight 0, so one that enters or leaves the influences
                // abruptly shows as a jump.
                return 0.0f;
            };
            change = std::max(change, std::fabs(weightOf(w) - weightOf(before)));
        }
        // With steps of 0.05, this allows a slope just under 1 per unit; a hard switch between
        // bones would change by 1 in a single step.
        EXPECT_LT(change, 0.05f) << y;
        before = w;
    }
    // Mid-segment a point belongs to its bone alone.
    EXPECT_EQ(chain.At(14).front().bone, 7);
    // 14 lies midway between 10 and 18, so a member's position starts its segment rather than
    // centring it.
    EXPECT_FLOAT_EQ(chain.At(14).front().weight, 1.0f);
}

}  // namespace
}  // namespace pelagor::packs
