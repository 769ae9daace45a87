// Skinning 50,000 vertices, each blended from 4 of 32 bones, with the SSE kernel against the same
// arithmetic as a plain scalar loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "BenchRatio.h"
#include "Scripting/SkinningKernel.h"

namespace {

constexpr size_t kSkinVertices = 50000;
constexpr unsigned kSkinBones = 32;

// The fixed seed gives the same kind of load on each run. Both kernels read the same records and
// matrices and write to the same output, so only the arithmetic differs.
void BM_SkinningSSEVsScalar(benchmark::State& state) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.f, 1.f);
    alignas(16) D3DXMATRIX matrices[kSkinBones];  // the kernel loads rows as aligned blocks
    for (D3DXMATRIX& m : matrices) {
        D3DXMATRIX rotation, translation;
        D3DXMatrixRotationYawPitchRoll(&rotation, value(random), value(random), value(random));
        D3DXMatrixTranslation(&translation, value(random), value(random), value(random));
        // With row vectors the left factor acts first: a vertex is turned, then moved, and the
        // translation itself is not rotated.
        m = rotation * translation;
    }
    std::vector<SkinVertex> records(kSkinVertices);
    for (size_t i = 0; i < kSkinVertices; ++i) {
        SkinVertex& v = records[i];
        // A fourth component of 1 lets the translation act on the position, while 0 keeps it out
        // of the normal. The weights add up to 1, so blending does not scale the result.
        const float p[4] = {value(random), value(random), value(random), 1}, n[4] = {0, 0, 1, 0},
                    w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
        std::memcpy(v.position, p, 16);
        std::memcpy(v.normal, n, 16);
        std::memcpy(v.weight, w, 16);
        v.boneCount = 4;
        // The offsets 0, 5, 10 and 15 stay below 32, so a vertex gets four different bones. Vertex
        // 5, for example, gets 35, 40, 45 and 50 modulo 32, which is 3, 8, 13 and 18.
        for (int b = 0; b < 4; ++b) v.bone[b] = uint8_t((i * 7 + b * 5) % kSkinBones);
    }
    // The 32 passed to both kernels as the last argument is the output stride, so this size must
    // change with it.
    std::vector<BYTE> out(kSkinVertices * 32);
    const auto* bytes = reinterpret_cast<const BYTE*>(records.data());
    ReportRatio(
        state, "sse_vs_scalar", 1,
        [&] {
            SkinVerticesSSE(bytes, sizeof(SkinVertex), kSkinVertices, matrices, kSkinBones, out.data(), 32);
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            SkinVerticesScalar(bytes, sizeof(SkinVertex), kSkinVertices, matrices, kSkinBones, out.data(), 32);
            benchmark::DoNotOptimize(out.data());
        });
}
BENCHMARK(BM_SkinningSSEVsScalar)->Unit(benchmark::kMillisecond);

}  // namespace
