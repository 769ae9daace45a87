// A pass of the ocean effect (Begin, BeginPass, EndPass, End of technique 0) against the same
// device calls made by hand: save the slots, set states, shaders, constants and textures, put the
// slots back. The ratio is the effect's own cost on top of the device's.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "platform/D3DX9.h"
#include "platform/ShaderIsolation.h"

const char* BenchContentFolder();

namespace {

// The index is also the sampler stage: texture i goes to the effect under semantic i and, in
// DirectPass, to stage i.
const char* const kTextureSemantics[] = {"TextureEnvironment", "TextureSpecular", "TextureBump1", "TextureBump2",
                                         "TextureBump3"};
// DirectPass saves, sets and restores these by index, so its values array must keep this order.
const D3DRENDERSTATETYPE kStates[] = {D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_FOGENABLE, D3DRS_CULLMODE};

struct Bench {
    Bench() {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        device = CreateBenchDevice(d3d);
        std::ifstream in(std::string(BenchContentFolder()) + "/shaders/Underwater.fx", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string fx = text.str();
        platform::OwnShaderText own;
        D3DXCreateEffect(device, fx.data(), UINT(fx.size()), nullptr, nullptr, 0, nullptr, &effect, nullptr);
        for (int i = 0; i < 5; ++i) {
            device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[i], nullptr);
            effect->SetTexture(effect->GetParameterBySemantic(nullptr, kTextureSemantics[i]), textures[i]);
        }
        // The shaders the pass sets, for the hand-made reference.
        UINT passes = 0;
        // With this flag the effect leaves the device as the pass set it. The shaders are read
        // between BeginPass and EndPass, while they are bound, and each getter adds a reference,
        // which the destructor releases.
        effect->Begin(&passes, D3DXFX_DONOTSAVESTATE);
        effect->BeginPass(0);
        device->GetVertexShader(&vs);
        device->GetPixelShader(&ps);
        effect->EndPass();
        effect->End();
    }
    // Unbinds the shaders and textures first, so the device holds no reference to them when they
    // are released; the device and then the Direct3D object go last.
    ~Bench() {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        for (DWORD s = 0; s < 5; ++s) device->SetTexture(s, nullptr);
        vs->Release();
        ps->Release();
        for (IDirect3DTexture9* t : textures) t->Release();
        effect->Release();
        device->Release();
        d3d->Release();
    }
    // Flag 0 makes Begin save the state and End put it back, which is the work DirectPass does by
    // hand. Nothing is drawn, so only state handling is timed.
    void EffectPass() {
        UINT passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        effect->EndPass();
        effect->End();
    }
    // The same calls: 4 states, 2 shaders, 8 vertex and 5 pixel parameters, 5 sampler stages.
    void DirectPass() {
        DWORD saved[4];
        IDirect3DBaseTexture9* savedTextures[5];
        IDirect3DVertexShader9* savedVs = nullptr;
        IDirect3DPixelShader9* savedPs = nullptr;
        // Four floats a register: the vertex parameters below fill registers 0 to 13 (4 + 4 + 6 x
        // 1 = 14), the pixel ones 0 to 4.
        float savedVsRegisters[14 * 4], savedPsRegisters[5 * 4];
        for (int i = 0; i < 4; ++i) device->GetRenderState(kStates[i], &saved[i]);
        for (DWORD s = 0; s < 5; ++s) device->GetTexture(s, &savedTextures[s]);
        device->GetVertexShader(&savedVs);
        device->GetPixelShader(&savedPs);
        device->GetVertexShaderConstantF(0, savedVsRegisters, 14);
        device->GetPixelShaderConstantF(0, savedPsRegisters, 5);

        const DWORD values[4] = {FALSE, FALSE, FALSE, D3DCULL_NONE};
        for (int i = 0; i < 4; ++i) device->SetRenderState(kStates[i], values[i]);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        // Pairs of first register and register count. A four-register entry uploads all 16 floats
        // of the parameter, a one-register entry its first four.
        static const UINT kVsRegisters[8][2] = {{0, 4}, {4, 4}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}};
        for (const auto& r : kVsRegisters) device->SetVertexShaderConstantF(r[0], parameter, r[1]);
        for (UINT r = 0; r < 5; ++r) device->SetPixelShaderConstantF(r, parameter, 1);
        for (DWORD s = 0; s < 5; ++s) device->SetTexture(s, textures[s]);

        for (int i = 0; i < 4; ++i) device->SetRenderState(kStates[i], saved[i]);
        for (DWORD s = 0; s < 5; ++s) {
            device->SetTexture(s, savedTextures[s]);
            // GetTexture added a reference to each texture it returned; it is dropped only after
            // the texture is bound again, and an empty stage gave null.
            if (savedTextures[s]) savedTextures[s]->Release();
        }
        device->SetVertexShader(savedVs);
        device->SetPixelShader(savedPs);
        if (savedVs) savedVs->Release();
        if (savedPs) savedPs->Release();
        device->SetVertexShaderConstantF(0, savedVsRegisters, 14);
        device->SetPixelShaderConstantF(0, savedPsRegisters, 5);
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    ID3DXEffect* effect = nullptr;
    IDirect3DTexture9* textures[5] = {};
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    float parameter[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

void BM_EffectPass(benchmark::State& state) {
    Bench b;
    for (auto _ : state) b.EffectPass();
}
BENCHMARK(BM_EffectPass);

void BM_DirectPass(benchmark::State& state) {
    Bench b;
    for (auto _ : state) b.DirectPass();
}
BENCHMARK(BM_DirectPass);

// Effect time over the hand-made calls (1 would be no cost of its own).
void BM_EffectOverDirectRatio(benchmark::State& state) {
    Bench b;
    // One pass is short, so each timed stretch holds 100 of them and the clock reads weigh little.
    ReportRatio(state, "ratio", 100, [&] { b.EffectPass(); }, [&] { b.DirectPass(); });
}
BENCHMARK(BM_EffectOverDirectRatio);

}  // namespace
