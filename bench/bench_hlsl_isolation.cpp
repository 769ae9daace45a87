// What compiling HLSL in the helper process costs: a compile here against one in the helper
// (cache off, the first time a text is seen) and one answered from the data-folder cache; and a
// shader read from the program's own resources, which the effect loader compiles here.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "BenchRatio.h"
#include "Utils/ResourceStorage.h"
#include "platform/ShaderIsolation.h"
#include "platform/Testing.h"
#include "platform/Win32.h"
#include "platform/d3dx9/Shader.h"

namespace {

const char kShader[] =
    "float4x4 WorldViewProjection : register(c0);\n"
    "float4 Tint : register(c4);\n"
    "struct VS_OUTPUT { float4 position : POSITION; float2 uv : TEXCOORD0; };\n"
    "VS_OUTPUT main(float4 position : POSITION, float2 uv : TEXCOORD0) {\n"
    "    VS_OUTPUT o;\n"
    "    o.position = mul(position, WorldViewProjection) + Tint;\n"
    "    o.uv = uv;\n"
    "    return o;\n"
    "}\n";

void CompileText(const char* text, size_t size) {
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    if (FAILED(D3DXCompileShader(text, UINT(size), nullptr, nullptr, "main", "vs_2_0", 0, &code, &errors, nullptr)))
        std::abort();
    code->Release();
    if (errors) errors->Release();
}

void Compile() { CompileText(kShader, sizeof kShader - 1); }

void InProcess() {
    platform::OwnShaderText own;
    Compile();
}

// A private data folder, so the cache starts empty and the user's stays untouched.
void UsePrivateHome() {
    static const std::string home = [] {
        char folder[] = "/tmp/pelagor-bench-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        setenv("PELAGOR_HOME", folder, 1);
        return std::string(folder);
    }();
    (void)home;
}

void BM_HlslInHelperVersusHere(benchmark::State& state) {
    UsePrivateHome();
    platform::testing::UseShaderCache(false);
    ReportRatio(state, "helper/here", 3, Compile, InProcess);
    platform::testing::UseShaderCache(true);
}
BENCHMARK(BM_HlslInHelperVersusHere)->Unit(benchmark::kMillisecond);

void BM_HlslFromCacheVersusHere(benchmark::State& state) {
    UsePrivateHome();
    Compile();  // fills the cache
    ReportRatio(state, "cache/here", 3, Compile, InProcess);
}
BENCHMARK(BM_HlslFromCacheVersusHere)->Unit(benchmark::kMillisecond);

// The shader as one of the program's resources: read through the resource storage, which marks
// it as the program's own, and compiled here as the effect loader does.
void CompileOwnResource() {
    Storage::CResourceStorage resources;
    Storage::IStorageFile* file = resources.Open("BenchShader.hlsl");
    if (!file || !file->IsOwnResource()) std::abort();
    const DWORD size = file->GetSize();
    const char* text = static_cast<const char*>(file->GetData(size));
    {
        platform::OwnShaderText own;
        CompileText(text, size);
    }
    resources.Close(file);
}

void BM_HlslInHelperVersusOwnResource(benchmark::State& state) {
    UsePrivateHome();
    platform::testing::AddResource("#10", "BenchShader.hlsl", std::string(kShader, sizeof kShader - 1));
    platform::testing::UseShaderCache(false);
    ReportRatio(state, "helper/own", 3, Compile, CompileOwnResource);
    platform::testing::UseShaderCache(true);
}
BENCHMARK(BM_HlslInHelperVersusOwnResource)->Unit(benchmark::kMillisecond);

}  // namespace
