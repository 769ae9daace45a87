// Re-uploading one changed member of a shared vertex buffer against re-uploading the whole
// buffer, as a scene with many static meshes does when one of them changes.
#include <benchmark/benchmark.h>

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

}  // namespace
