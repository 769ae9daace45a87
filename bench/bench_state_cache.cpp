// SetRenderState through the state cache against calling the device directly, for a typical
// pass: a scope with sixteen render states of which most already hold the value set.
#include <benchmark/benchmark.h>


#include "BenchDevice.h"
#include "BenchRatio.h"
#include "Engine/StateManager.h"

namespace {

struct PassState {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// Twelve of the sixteen equal the defaults, as in most material passes.
const PassState kPass[] = {
    {D3DRS_ZENABLE, 1},          {D3DRS_ZWRITEENABLE, 1},      {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_FILLMODE, 3},         {D3DRS_LIGHTING, 1},          {D3DRS_FOGENABLE, 0},
    {D3DRS_ALPHATESTENABLE, 0},  {D3DRS_STENCILENABLE, 0},     {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_SHADEMODE, 2},        {D3DRS_COLORWRITEENABLE, 15}, {D3DRS_SPECULARENABLE, 0},
    {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_ALPHAREF, 128},
};

struct Device {
    Device() {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        device = CreateBenchDevice(d3d);
        cache.SetDevice(device);
    }
    ~Device() {
        cache.SetDevice(nullptr);
        device->Release();
        d3d->Release();
    }
    void DirectPass() {
        for (const PassState& s : kPass) device->SetRenderState(s.state, s.value);
        // What the scope's end puts back, sent unconditionally.
        for (int i = 12; i < 16; ++i) device->SetRenderState(kPass[i].state, 0);
    }
    void CachedPass() {
        cache.PushStates();
        for (const PassState& s : kPass) cache.SetRenderState(s.state, s.value);
        cache.PopStates();
    }
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    CStateManager cache;
};

void BM_DeviceDirect(benchmark::State& state) {
    Device d;
    for (auto _ : state) d.DirectPass();
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_DeviceDirect);

void BM_StateCache(benchmark::State& state) {
    Device d;
    for (auto _ : state) d.CachedPass();
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_StateCache);

// Both in one run, reporting cache time over direct time (below 1 means the cache is faster).
void BM_CacheOverDirectRatio(benchmark::State& state) {
    Device d;
    ReportRatio(state, "ratio", 100, [&] { d.CachedPass(); }, [&] { d.DirectPass(); });
}
BENCHMARK(BM_CacheOverDirectRatio);

}  // namespace
