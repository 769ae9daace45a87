#include <gtest/gtest.h>

#include "common/TempFolders.h"
#include "platform/MeshMender.h"

namespace {

using V = MeshMender::Vertex;

class MeshMenderTest : public pelagor::test::PelagorTest {
protected:
    static V At(float x, float y, float s, float t) {
        V v{};
        v.pos[0] = x;
        v.pos[1] = y;
        v.normal[2] = 1;
        v.s = s;
        v.t = t;
        return v;
    }
    static float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
};

// A quad of two triangles over the edge 1-2. Straight, s follows x everywhere; mirrored, the
// second triangle's s falls along x, so its tangent points the other way.
TEST_F(MeshMenderTest, MirroredMappingSplitsSharedVerticesAndRemapsToSources) {
    struct Case {
        const char* name;
        float s3;
        std::vector<unsigned> expectedRemap, expectedIndices;
    };
    const Case cases[] = {
        {"straight", 1.0f, {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
        {"mirrored", -1.0f, {0, 1, 2, 3, 2, 1}, {0, 1, 2, 4, 5, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<V> vertices = {At(0, 0, 0, 0), At(1, 0, 1, 0), At(0, 1, 0, 1), At(1, 1, c.s3, 1)};
        vertices[2].extra = 7;  // copied whole into a split copy
        std::vector<unsigned> indices = {0, 1, 2, 2, 1, 3}, remap;
        ASSERT_TRUE(MeshMender().Mend(vertices, indices, remap, 0, 0, 0, 1));
        EXPECT_EQ(remap, c.expectedRemap);
        EXPECT_EQ(indices, c.expectedIndices);
        ASSERT_EQ(vertices.size(), remap.size());
        for (size_t i = 0; i < vertices.size(); ++i) {
            const V& v = vertices[i];
            EXPECT_EQ(v.pos[0], i < 4 ? v.pos[0] : vertices[remap[i]].pos[0]);
            EXPECT_EQ(v.extra, remap[i] == 2 ? 7.0f : 0.0f);
            EXPECT_NEAR(Dot(v.tangent, v.tangent), 1.0f, 1e-5);
            EXPECT_NEAR(Dot(v.binormal, v.binormal), 1.0f, 1e-5);
            EXPECT_NEAR(Dot(v.tangent, v.normal), 0.0f, 1e-5);
            EXPECT_NEAR(Dot(v.binormal, v.normal), 0.0f, 1e-5);
        }
        // The first triangle's corners point along +x; in the mirrored case the copies along -x.
        EXPECT_NEAR(vertices[0].tangent[0], 1.0f, 1e-5);
        if (vertices.size() == 6) {
            EXPECT_NEAR(vertices[4].tangent[0], -1.0f, 1e-5);
        }
    }
}

// Without respecting splits, two vertices at one position with agreeing mappings share a frame.
TEST_F(MeshMenderTest, CornersMeetByPositionWhateverTheirIndices) {
    std::vector<V> vertices = {At(0, 0, 0, 0), At(1, 0, 1, 0), At(0, 1, 0, 1),
                               At(1, 0, 1, 0), At(1, 1, 1, 1), At(0, 1, 0, 1)};
    // Tilt the second triangle's mapping so a per-index frame would differ from the shared one.
    vertices[4].s = 2;
    std::vector<unsigned> indices = {0, 1, 2, 5, 3, 4}, remap;
    ASSERT_TRUE(MeshMender().Mend(vertices, indices, remap, 0, 0, 0, 1));
    EXPECT_EQ(vertices.size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(vertices[1].tangent[i], vertices[3].tangent[i]);
}

TEST_F(MeshMenderTest, RefusesIndicesPastTheVerticesOrPartTriangles) {
    for (const std::vector<unsigned>& bad : {std::vector<unsigned>{0, 1, 3}, std::vector<unsigned>{0, 1}}) {
        std::vector<V> vertices = {At(0, 0, 0, 0), At(1, 0, 1, 0), At(0, 1, 0, 1)};
        std::vector<unsigned> indices = bad, remap;
        EXPECT_FALSE(MeshMender().Mend(vertices, indices, remap, 0, 0, 0, 1));
        EXPECT_EQ(indices, bad);
        EXPECT_EQ(vertices.size(), 3u);
    }
}

}  // namespace
