// Loading a 50,000-triangle mesh (buffers, vertex-cache optimisation) and mending its tangent
// frames, against copying its vertex and index bytes: the floor any loader has to pay.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "Engine/BufferManager.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/Mesh.h"
#include "Scene/Scene.pb.h"
#include "Utils/ProcessWideTesting.h"

namespace {

constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr unsigned kSide = 158;  // 158 x 158 quads: 49,928 triangles, 25,281 vertices

// A rippled sheet whose mapping is mirrored on every other column, so the mender has seams to split.
ScenePack::Mesh Sheet() {
    std::vector<float> floats;
    for (unsigned y = 0; y <= kSide; ++y)
        for (unsigned x = 0; x <= kSide; ++x) {
            const float z = 0.2f * std::sin(0.3f * float(x)) * std::cos(0.2f * float(y));
            const float s = (x / 8) % 2 ? float(8 - x % 8) : float(x % 8);
            floats.insert(floats.end(), {float(x), float(y), z, 0, 0, 1, s / 8, float(y) / 8});
        }
    std::vector<uint16_t> indices;
    for (unsigned y = 0; y < kSide; ++y)
        for (unsigned x = 0; x < kSide; ++x) {
            const uint16_t a = uint16_t(y * (kSide + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + kSide + 1),
                           d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, c, c, b, d});
        }
    ScenePack::Mesh mesh;
    mesh.set_vertexformat(int32_t(kFvf));
    mesh.set_numvertices(int32_t((kSide + 1) * (kSide + 1)));
    mesh.set_vertices(std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * 4));
    mesh.set_numindices(int32_t(indices.size()));
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return mesh;
}

void BM_MeshLoadAndMendVsCopy(benchmark::State& state) {
    const ScenePack::Mesh pack = Sheet();
    std::vector<BYTE> vertexCopy, indexCopy;
    unsigned splitVertices = 0;
    ReportRatio(
        state, "load_and_mend_vs_copy", 1,
        [&] {
            Mesh mesh;
            mesh.Init(pack, nullptr, nullptr, 0, true);
            mesh.ComputeTangents(false, false);
            splitVertices = mesh.GetNumVertices();
            benchmark::DoNotOptimize(mesh.GetTangentStream(false)->GetData());
        },
        [&] {
            vertexCopy.assign(pack.vertices().begin(), pack.vertices().end());
            indexCopy.assign(pack.indices().begin(), pack.indices().end());
            benchmark::DoNotOptimize(vertexCopy.data());
            benchmark::DoNotOptimize(indexCopy.data());
        });
    state.counters["vertices_after_split"] = splitVertices;
    ResetProcessWide<CVertexBufferManager>();
    ResetProcessWide<CIndexBufferManager>();
}
BENCHMARK(BM_MeshLoadAndMendVsCopy)->Unit(benchmark::kMillisecond);

}  // namespace
