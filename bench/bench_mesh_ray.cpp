// Mesh::IntersectRay on a 50,000-triangle mesh (positions read from the buffer copy and taken to
// world space on every query) against a plain loop over the same triangles already in world space.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "RippledSheet.h"
#include "Engine/BufferManager.h"
#include "Engine/Mesh.h"
#include "Engine/MeshRayQuery.h"
#include "ScenePack/Scene.pb.h"
#include "Utils/ProcessWideTesting.h"

namespace {

// Casts one fixed ray into the rippled sheet in two ways and reports how their times compare. The
// mesh and the reference triangles come from the same pack and the same world matrix, so both
// sides face the same geometry. Each side leaves its triangle number in a variable outside its
// lambda, which lets the two answers be compared once the timing is over.
void BM_MeshIntersectRayVsPlainLoop(benchmark::State& state) {
    const ScenePack::Mesh pack = RippledSheet();
    std::vector<float> vertices(pack.vertices().size() / 4);
    std::memcpy(vertices.data(), pack.vertices().data(), vertices.size() * 4);
    std::vector<uint16_t> indices(pack.indices().size() / 2);
    std::memcpy(indices.data(), pack.indices().data(), indices.size() * 2);
    Mesh mesh;
    mesh.Init(pack, nullptr, nullptr, 0, false);

    D3DXMATRIX rotation, translation, world;
    D3DXMatrixRotationZ(&rotation, 0.3f);
    D3DXMatrixTranslation(&translation, 5, -3, 2);
    // Row vectors: the matrix on the left applies first, so the sheet turns about its own origin
    // and then moves.
    world = rotation * translation;
    // The reference's triangles, in world space once and for all.
    std::vector<D3DXVECTOR3> corners(indices.size());
    for (size_t i = 0; i < indices.size(); ++i) {
        const D3DXVECTOR3 p(&vertices[size_t(indices[i]) * kSheetFloatsPerVertex]);
        D3DXVec3TransformCoord(&corners[i], &p, &world);
    }
    D3DXVECTOR3 target(80.3f, 41.7f, 0), origin;
    // The aim point goes from (80.3, 41.7, 0) to about (69.4, 60.6, 2). The turn is about z, so an
    // origin 50 above it and a ray along -z still meet the sheet from above.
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
                // Strictly nearer wins, so of two hits at equal distance the triangle with the
                // lower number stays.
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
