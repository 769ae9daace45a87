#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <numeric>
#include <random>
#include <vector>

#include "platform/D3DX9.h"

namespace {

// A grid of quads, two triangles each, faces shuffled so that the input is cache-hostile.
std::vector<WORD> ShuffledGrid(UINT cells, UINT& vertices) {
    vertices = (cells + 1) * (cells + 1);
    std::vector<std::array<WORD, 3>> faces;
    for (UINT y = 0; y < cells; ++y)
        for (UINT x = 0; x < cells; ++x) {
            const WORD a = WORD(y * (cells + 1) + x), b = WORD(a + 1), c = WORD(a + cells + 1), d = WORD(c + 1);
            faces.push_back({a, b, c});
            faces.push_back({b, d, c});
        }
    std::mt19937 random(7);
    std::shuffle(faces.begin(), faces.end(), random);
    std::vector<WORD> out;
    for (const auto& f : faces) out.insert(out.end(), f.begin(), f.end());
    return out;
}

// Vertex transforms per triangle with a 16-entry FIFO cache.
double Acmr(const std::vector<WORD>& indices) {
    std::deque<WORD> cache;
    unsigned misses = 0;
    for (WORD v : indices) {
        if (std::find(cache.begin(), cache.end(), v) != cache.end()) continue;
        ++misses;
        cache.push_back(v);
        if (cache.size() > 16) cache.pop_front();
    }
    return double(misses) / (indices.size() / 3);
}

bool IsPermutation(std::vector<DWORD> remap) {
    std::sort(remap.begin(), remap.end());
    for (size_t i = 0; i < remap.size(); ++i)
        if (remap[i] != i) return false;
    return true;
}

}  // namespace

TEST(MeshOptimize, FacesAndVerticesAreReorderedAsTheMeshAppliesThem) {
    UINT vertices = 0;
    const std::vector<WORD> indices = ShuffledGrid(24, vertices);
    const UINT faces = UINT(indices.size() / 3);

    std::vector<DWORD> faceRemap(faces);
    ASSERT_EQ(D3DXOptimizeFaces(indices.data(), faces, vertices, FALSE, faceRemap.data()), D3D_OK);
    ASSERT_TRUE(IsPermutation(faceRemap));
    // New face i is old face faceRemap[i].
    std::vector<WORD> ordered;
    for (DWORD old : faceRemap) ordered.insert(ordered.end(), &indices[old * 3], &indices[old * 3] + 3);
    EXPECT_LT(Acmr(ordered), 0.8);
    EXPECT_GT(Acmr(indices), 1.5);

    std::vector<DWORD> vertexRemap(vertices + 1);  // one extra vertex that no face uses
    ASSERT_EQ(D3DXOptimizeVertices(ordered.data(), faces, vertices + 1, FALSE, vertexRemap.data()), D3D_OK);
    ASSERT_TRUE(IsPermutation(vertexRemap));
    EXPECT_EQ(vertexRemap[vertices], vertices);  // unused vertices go last
    // Source vertex i moves to remap[i] and index k becomes remap[k]: every triangle keeps its
    // corners, and the vertices are met in memory order.
    std::vector<UINT> moved(vertices + 1);
    for (UINT i = 0; i <= vertices; ++i) moved[vertexRemap[i]] = i;
    DWORD highest = 0;
    for (size_t k = 0; k < ordered.size(); ++k) {
        const DWORD index = vertexRemap[ordered[k]];
        EXPECT_EQ(moved[index], ordered[k]);
        EXPECT_LE(index, highest + 1);
        highest = std::max(highest, index);
    }
}

TEST(MeshOptimize, ThirtyTwoBitIndicesAndBadInput) {
    const DWORD indices[] = {0, 1, 2, 2, 1, 3, 0, 0, 0};  // a degenerate face too
    DWORD remap[4] = {};
    ASSERT_EQ(D3DXOptimizeFaces(indices, 3, 4, TRUE, remap), D3D_OK);
    EXPECT_TRUE(IsPermutation({remap, remap + 3}));
    ASSERT_EQ(D3DXOptimizeVertices(indices, 3, 4, TRUE, remap), D3D_OK);
    EXPECT_TRUE(IsPermutation({remap, remap + 4}));

    const WORD outOfRange[] = {0, 1, 4};
    EXPECT_EQ(D3DXOptimizeFaces(outOfRange, 1, 4, FALSE, remap), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXOptimizeVertices(outOfRange, 1, 4, FALSE, remap), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXOptimizeFaces(nullptr, 1, 4, FALSE, remap), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXOptimizeVertices(outOfRange, 1, 4, FALSE, nullptr), D3DERR_INVALIDCALL);
}
