// Parsing a scene pack of 200 meshes of 5,000 vertices (about 33 MB, the size of a large
// shipped pack): MB/s of the parse, and its time against copying the same bytes once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "BenchRatio.h"
#include "ScenePack/Scene.pb.h"
#include "Scene/ScenePackReader.h"

namespace {

constexpr int kMeshes = 200;
constexpr int kVertices = 5000;
// Three position floats, three normal floats and two texture coordinates make 8 * 4 = 32 bytes;
// this must agree with the vertex format set in MakePack.
constexpr int kStride = 32;  // position, normal, one texture-coordinate set

// The diagonal of a 4x4 matrix stored flat falls on indices 0, 5, 10 and 15, the multiples of 5.
void SetIdentity(ScenePack::Matrix* matrix) {
    for (int i = 0; i < 16; ++i) matrix->add_values(i % 5 == 0 ? 1.0f : 0.0f);
}

std::string MakePack() {
    ScenePack::Scene pack;
    for (int m = 0; m < kMeshes; ++m) {
        ScenePack::GeomObject* object = pack.add_geomobject();
        object->mutable_object()->set_name("Rock" + std::to_string(m));
        object->mutable_object()->set_parentname("Scene Root");
        ScenePack::MatrixFrame* frame = object->mutable_object()->add_matrixframe();
        frame->set_time(0);
        SetIdentity(frame->mutable_matrix());
        ScenePack::MeshFrame* meshFrame = object->add_meshframe();
        meshFrame->set_time(0);
        ScenePack::Mesh* mesh = meshFrame->add_mesh();
        mesh->set_materialname("Rock");
        // Direct3D's flags for position (0x002), normal (0x010) and one texture set (0x100).
        mesh->set_vertexformat(0x112);
        mesh->set_numvertices(kVertices);
        std::string vertices(size_t(kVertices) * kStride, '\0');
        // Filler bytes, not meaningful floats: the cast keeps the low 8 bits, and adding m makes
        // each mesh's data differ.
        for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = char(i * 7 + m);
        mesh->set_vertices(vertices);
        std::string indices;
        // Each triangle starts one vertex after the last, so 5,000 vertices give 4,998 triangles
        // and 14,994 indices.
        for (int t = 0; t + 2 < kVertices; ++t)
            for (int k = 0; k < 3; ++k) {
                // Indices are 16-bit, low byte first: 4999 (0x1387) is stored as 0x87, 0x13.
                // kVertices must therefore not exceed 65,536.
                indices.push_back(char((t + k) & 0xFF));
                indices.push_back(char((t + k) >> 8));
            }
        mesh->set_numindices(int(indices.size() / 2));
        mesh->set_indices(indices);
    }
    return pack.SerializeAsString();
}

void BM_ScenePackParse(benchmark::State& state) {
    const std::string bytes = MakePack();
    for (auto _ : state) {
        // A fresh message on every pass keeps objects from piling up; its construction and
        // destruction are timed too.
        ScenePack::Scene scene;
        if (!ParseScenePack(bytes.data(), bytes.size(), "Bench.SSS", &scene)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(scene.geomobject_size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ScenePackParse)->Unit(benchmark::kMillisecond);

// Reference: one copy of the pack's bytes, the least any reader must do.
void BM_ScenePackParseVsCopy(benchmark::State& state) {
    const std::string bytes = MakePack();
    // Allocated and filled before timing, so the reference measures the memcpy alone.
    std::string copy(bytes.size(), '\0');
    ReportRatio(state, "parse/copy", 1,
                [&] {
                    ScenePack::Scene scene;
                    ParseScenePack(bytes.data(), bytes.size(), "Bench.SSS", &scene);
                    benchmark::DoNotOptimize(scene.geomobject_size());
                },
                [&] {
                    std::memcpy(copy.data(), bytes.data(), bytes.size());
                    // Without this the compiler could drop a copy whose result is never read.
                    benchmark::DoNotOptimize(copy.data());
                });
}
BENCHMARK(BM_ScenePackParseVsCopy)->Unit(benchmark::kMillisecond);

void BM_ScenePackValidate(benchmark::State& state) {
    const std::string bytes = MakePack();
    ScenePack::Scene scene;
    // Parsed once outside the timed loop; every pass then validates this same scene.
    ParseScenePack(bytes.data(), bytes.size(), "Bench.SSS", &scene);
    for (auto _ : state) benchmark::DoNotOptimize(ValidateScenePack(&scene, "Bench.SSS"));
    // Counted in packed bytes, so the rate compares directly with that of BM_ScenePackParse.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ScenePackValidate)->Unit(benchmark::kMillisecond);

}  // namespace
