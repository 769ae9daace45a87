// Re-uploading one changed member of a shared vertex buffer against re-uploading the whole
// buffer, as a scene with many static meshes does when one of them changes. And what making a
// large shared buffer costs the device and the driver when the first part of it is written and drawn.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "Engine/BufferManager.h"
#include "Utils/ProcessWideTesting.h"
#include "Engine/StateManager.h"

namespace {

constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 32 bytes
constexpr unsigned kMembers = 64;
constexpr UINT kMemberBytes = 32 * 1024;

struct Scene {
    Scene() {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        device = CreateBenchDevice(d3d);
        GetStateManager()->SetDevice(device);
        for (unsigned i = 0; i < kMembers; ++i) {
            members.push_back(GetVertexBufferManager()->CreateVertexBuffer(kMemberBytes, kFvf, D3DUSAGE_WRITEONLY,
                                                                           D3DPOOL_DEFAULT, false, "SimpleMesh"));
            members.back()->Lock()[0] = BYTE(i);
        }
        members.front()->Prepare();
    }
    ~Scene() {
        members.clear();
        ResetProcessWide<CVertexBufferManager>();
        GetStateManager()->SetDevice(nullptr);
        device->Release();
        d3d->Release();
    }
    void ChangeOne() {
        CManagedBuffer& m = *members[kMembers / 2];
        ++m.Lock()[1];
        benchmark::DoNotOptimize(m.GetOffset());
    }
    void ChangeAll() {
        for (auto& m : members) ++m->Lock()[1];
        benchmark::DoNotOptimize(members.back()->GetOffset());
    }
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::vector<std::shared_ptr<CManagedBuffer>> members;
};

void BM_UploadChangedMember(benchmark::State& state) {
    Scene s;
    for (auto _ : state) s.ChangeOne();
    state.SetBytesProcessed(int64_t(state.iterations()) * kMemberBytes);
}
BENCHMARK(BM_UploadChangedMember);

void BM_UploadWholeBuffer(benchmark::State& state) {
    Scene s;
    for (auto _ : state) s.ChangeAll();
    state.SetBytesProcessed(int64_t(state.iterations()) * kMemberBytes * kMembers);
}
BENCHMARK(BM_UploadWholeBuffer);

// Both in one run, reporting one member's upload time over the whole buffer's.
void BM_MemberOverWholeRatio(benchmark::State& state) {
    Scene s;
    ReportRatio(state, "member_over_whole", 20, [&] { s.ChangeOne(); }, [&] { s.ChangeAll(); });
}
BENCHMARK(BM_MemberOverWholeRatio);

// A loading scene's largest shared buffer (18.8 MB): made, its first MiB written, drawn from once
// (which makes the driver's copy), released; beside it the same through plain memory.
void BM_CreateLargeBufferAndDrawOnce(benchmark::State& state) {
    constexpr UINT kBytes = 18800 * 1024, kWritten = 1 << 20;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* device = CreateBenchDevice(d3d);
    const auto create = [&] {
        IDirect3DVertexBuffer9* vb = nullptr;
        device->CreateVertexBuffer(kBytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vb, nullptr);
        void* bytes = nullptr;
        vb->Lock(0, kWritten, &bytes, 0);
        std::memset(bytes, 0x3f, kWritten);
        vb->Unlock();
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZ);
        device->SetStreamSource(0, vb, 0, 12);
        device->DrawPrimitive(D3DPT_POINTLIST, 0, 1);
        device->EndScene();
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    };
    const auto plain = [&] {
        std::vector<uint8_t> bytes(kBytes);
        std::memset(bytes.data(), 0x3f, kWritten);
        benchmark::DoNotOptimize(bytes.data());
    };
    ReportRatio(state, "ratio_to_plain_vector", 3, create, plain);
    device->Release();
    d3d->Release();
}
BENCHMARK(BM_CreateLargeBufferAndDrawOnce)->Unit(benchmark::kMillisecond);

}  // namespace
