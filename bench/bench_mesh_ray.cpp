// Mesh::IntersectRay on a 50,000-triangle mesh (positions read from the buffer copy and taken to
// world space on every query) against a plain loop over the same triangles already in world space.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BenchRatio.h"
#include "Engine/BufferManager.h"
#include "Engine/Mesh.h"
#include "Engine/MeshRayQuery.h"
#include "Scene/Scene.pb.h"
#include "Utils/ProcessWideTesting.h"

namespace {

constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr unsigned kSide = 158;  // 158 x 158 quads: 49,928 triangles, 25,281 vertices

std::vector<float> SheetVertices() {
    std::vector<float> floats;
    for (unsigned y = 0; y <= kSide; ++y)
        for (unsigned x = 0; x <= kSide; ++x) {
            const float z = 0.2f * std::sin(0.3f * float(x)) * std::cos(0.2f * float(y));
            floats.insert(floats.end(), {float(x), float(y), z, 0, 0, 1, float(x) / 8, float(y) / 8});
        }
    return floats;
}

std::vector<uint16_t> SheetIndices() {
    std::vector<uint16_t> indices;
    for (unsigned y = 0; y < kSide; ++y)
        for (unsigned x = 0; x < kSide; ++x) {
            const uint16_t a = uint16_t(y * (kSide + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + kSide + 1),
                           d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, c, c, b, d});
        }
    return indices;
}

void BM_MeshIntersectRayVsPlainLoop(benchmark::State& state) {
    const std::vector<float> vertices = SheetVertices();
    const std::vector<uint16_t> indices = SheetIndices();
    ScenePack::Mesh pack;
    pack.set_vertexformat(int32_t(kFvf));
    pack.set_numvertices(int32_t((kSide + 1) * (kSide + 1)));
    pack.set_vertices(std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * 4));
    pack.set_numindices(int32_t(indices.size()));
    pack.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    Mesh mesh;
    mesh.Init(pack, nullptr, nullptr, 0, false);

    D3DXMATRIX rotation, translation, world;
    D3DXMatrixRotationZ(&rotation, 0.3f);
    D3DXMatrixTranslation(&translation, 5, -3, 2);
    world = rotation * translation;
    // The reference's triangles, in world space once and for all.
    std::vector<D3DXVECTOR3> corners(indices.size());
    for (size_t i = 0; i < indices.size(); ++i) {
        const D3DXVECTOR3 p(&vertices[size_t(indices[i]) * 8]);
        D3DXVec3TransformCoord(&corners[i], &p, &world);
    }
    D3DXVECTOR3 target(80.3f, 41.7f, 0), origin;
    D3DXVec3TransformCoord(&target, &target, &world);
    origin = target + D3DXVECTOR3(0, 0, 50);
    const D3DXVECTOR3 direction(0, 0, -1);

    D3DXVECTOR3 hit, referenceHit;
    uint32_t triangle = 0, referenceTriangle = 0;
    ReportRatio(
        state, "intersect_ray_vs_plain_loop", 1,
        [&] { benchmark::DoNotOptimize(mesh.IntersectRay(world, origin, direction, &hit, &triangle)); },
        [&] {
            float nearest = 3.4e38f;
            for (size_t k = 0; k < corners.size() / 3; ++k) {
                D3DXVECTOR3 point;
                if (!IntersectRayTriangle(corners[3 * k], corners[3 * k + 1], corners[3 * k + 2], origin, direction,
                                          &point))
                    continue;
                const D3DXVECTOR3 offset = point - origin;
                if (const float d = D3DXVec3Length(&offset); d < nearest) {
                    nearest = d;
                    referenceHit = point;
                    referenceTriangle = uint32_t(k);
                }
            }
            benchmark::DoNotOptimize(referenceHit);
        });
    state.counters["same_triangle"] = triangle == referenceTriangle ? 1 : 0;
    ResetProcessWide<CVertexBufferManager>();
    ResetProcessWide<CIndexBufferManager>();
}
BENCHMARK(BM_MeshIntersectRayVsPlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
