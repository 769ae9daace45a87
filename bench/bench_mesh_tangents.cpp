// Loading a 50,000-triangle mesh (buffers, vertex-cache optimisation) and mending its tangent
// frames, against copying its vertex and index bytes: the floor any loader has to pay.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "RippledSheet.h"
#include "Engine/BufferManager.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/Mesh.h"
#include "ScenePack/Scene.pb.h"
#include "Utils/ProcessWideTesting.h"

namespace {

// Sets a full mesh load plus tangent computation against two plain byte copies of the same pack.
// The mesh is built and destroyed inside the timed lambda, so each call pays for the whole load
// again. The vertex count is carried out in a variable because the mesh is gone by the time the
// counter is set.
void BM_MeshLoadAndMendVsCopy(benchmark::State& state) {
    const ScenePack::Mesh pack = RippledSheet();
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
            // assign reuses the capacity left by the previous call, so after the first one the
            // copy side pays for moving bytes and not for allocation.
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
