// The box of a skinned mesh from its bones' boxes: every skinned vertex inside it over a table of
// poses, and no box where the weights are not convex or a bone has no matrix.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <random>

#include "Engine/SkinBounds.h"

namespace pelagor::test {
namespace {

struct SkinnedVertex {
    float position[3];
    std::array<uint8_t, 4> bones;
    std::array<float, 4> weights;
};

// Skinned as the shaders do it: the weighted sum of the bone matrices, then the point through it.
D3DXVECTOR3 Skin(const SkinnedVertex& v, const D3DXMATRIX* matrices) {
    D3DXMATRIX blend;
    std::memset(&blend, 0, sizeof blend);
    for (int b = 0; b < 4; ++b)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) blend.m[r][c] += v.weights[size_t(b)] * matrices[v.bones[size_t(b)]].m[r][c];
    D3DXVECTOR3 out;
    for (int c = 0; c < 3; ++c)
        (&out.x)[c] = v.position[0] * blend.m[0][c] + v.position[1] * blend.m[1][c] + v.position[2] * blend.m[2][c] +
                      blend.m[3][c];
    return out;
}

D3DXMATRIX Pose(float yaw, float pitch, float scale, float x, float y, float z) {
    D3DXMATRIX rotation, scaling, translation;
    D3DXMatrixRotationYawPitchRoll(&rotation, yaw, pitch, 0.3f * yaw);
    D3DXMatrixScaling(&scaling, scale, scale, scale);
    D3DXMatrixTranslation(&translation, x, y, z);
    return scaling * rotation * translation;
}

constexpr unsigned kBones = 5;

class SkinBoundsTest : public ::testing::Test {
protected:
    // A tube along x, its vertices shared by neighbouring bones with convex weights.
    void SetUp() override {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(0.f, 1.f);
        for (int i = 0; i < 200; ++i) {
            SkinnedVertex v{};
            const float along = 10.f * unit(random);
            v.position[0] = along;
            v.position[1] = unit(random) - 0.5f;
            v.position[2] = unit(random) - 0.5f;
            const uint8_t first = uint8_t(std::min<unsigned>(unsigned(along / 2.f), kBones - 2));
            const float w0 = unit(random), w1 = (1.f - w0) * unit(random);
            v.bones = {first, uint8_t(first + 1), 0, 0};
            v.weights = {w0, w1, 0.f, 1.f - w0 - w1};
            m_vertices.push_back(v);
        }
        Fill();
    }
    void Fill() {
        m_bounds.Clear();
        for (const SkinnedVertex& v : m_vertices)
            m_bounds.AddVertex(v.position, v.bones.data(), v.weights.data(), 4);
    }

    std::vector<SkinnedVertex> m_vertices;
    SkinBounds m_bounds;
};

TEST_F(SkinBoundsTest, EverySkinnedVertexLiesInTheBoxOverATableOfPoses) {
    const struct {
        float yaw, pitch, scale, x, y, z;
    } poses[] = {
        {0, 0, 1, 0, 0, 0},  // the bind pose
        {0.5f, 0, 1, 1000, 0, 0},  // far from the bind box
        {3.f, 1.2f, 1, -40, 250, 17},
        {-1.f, 0.4f, 2.5f, 0, 0, -300},  // scaled
        {0.1f, -2.f, 0.01f, 5e4f, -5e4f, 1e3f},  // far and small
    };
    for (size_t p = 0; p < std::size(poses); ++p) {
        // Each bone turns a little more than the one before: the tube bends.
        std::array<D3DXMATRIX, kBones> matrices;
        for (unsigned b = 0; b < kBones; ++b) {
            const auto& q = poses[p];
            matrices[b] = Pose(q.yaw * float(b + 1), q.pitch + 0.2f * float(b), q.scale, q.x + float(b), q.y, q.z);
        }
        D3DXVECTOR3 lo, hi;
        ASSERT_TRUE(m_bounds.Compute(matrices.data(), kBones, &lo, &hi)) << p;
        for (const SkinnedVertex& v : m_vertices) {
            const D3DXVECTOR3 s = Skin(v, matrices.data());
            EXPECT_TRUE(s.x >= lo.x && s.y >= lo.y && s.z >= lo.z && s.x <= hi.x && s.y <= hi.y && s.z <= hi.z)
                << "pose " << p << ": (" << s.x << ", " << s.y << ", " << s.z << ")";
        }
        // Tight enough to cull by: about the bent tube's reach around its bones, not the pose's distance.
        EXPECT_LT(hi.x - lo.x, 40.f * poses[p].scale + 20.f) << p;
    }
}

TEST_F(SkinBoundsTest, WeightsNotConvexOrABoneWithoutMatrixBoundNothing) {
    std::array<D3DXMATRIX, kBones> matrices;
    for (D3DXMATRIX& m : matrices) D3DXMatrixIdentity(&m);
    D3DXVECTOR3 lo, hi;
    ASSERT_TRUE(m_bounds.Compute(matrices.data(), kBones, &lo, &hi));
    EXPECT_FALSE(m_bounds.Compute(matrices.data(), kBones - 1, &lo, &hi));  // the last bone has no matrix

    // Rounding below zero is tolerated; a real negative weight (extrapolation) is not.
    const struct {
        float w0, w1;
        bool bounded;
    } cases[] = {{1.f, 1e-5f, true}, {1.5f, -0.5f, false}, {0.5f, 0.5f, true}, {std::numeric_limits<float>::quiet_NaN(), 0.f, false}};
    for (const auto& c : cases) {
        m_vertices.back().weights = {c.w0, c.w1, 0.f, 1.f - c.w0 - c.w1};
        Fill();
        EXPECT_EQ(c.bounded, m_bounds.IsBounded()) << c.w0 << " " << c.w1;
        EXPECT_EQ(c.bounded, m_bounds.Compute(matrices.data(), kBones, &lo, &hi));
    }
}

TEST_F(SkinBoundsTest, FixedVerticesStayInTheBoxWhateverThePose) {
    SkinBounds bounds;
    const float fixed[3] = {-7, 3, 2};
    bounds.AddFixedVertex(fixed);
    const SkinnedVertex& v = m_vertices.front();
    bounds.AddVertex(v.position, v.bones.data(), v.weights.data(), 4);
    std::array<D3DXMATRIX, kBones> matrices;
    for (unsigned b = 0; b < kBones; ++b) matrices[b] = Pose(1.f, 0.5f, 1.f, 500.f, 0.f, 0.f);
    D3DXVECTOR3 lo, hi;
    ASSERT_TRUE(bounds.Compute(matrices.data(), kBones, &lo, &hi));
    EXPECT_LE(lo.x, -7.f);
    EXPECT_GE(hi.x, Skin(v, matrices.data()).x);
}

}  // namespace
}  // namespace pelagor::test
