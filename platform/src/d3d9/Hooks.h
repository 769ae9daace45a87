#pragma once
// Process-wide state behind the Direct3D test hooks: caps, refused formats, injected failures,
// the memory limit, the call record and the call counts.
#include <array>
#include <atomic>
#include <cstdarg>
#include <set>
#include <string>
#include <vector>

#include "platform/Displays.h"
#include "platform/testing/Direct3D.h"

namespace platform::d3d9 {

using platform::testing::D3DCall;

// Device methods whose calls are counted (and recorded when recording is on).
enum class Method {
    SetRenderState, SetTextureStageState, SetSamplerState, SetTransform, MultiplyTransform, SetViewport,
    SetMaterial, SetLight, LightEnable, SetClipPlane, SetTexture, SetStreamSource, SetIndices, SetFVF,
    SetVertexDeclaration, SetVertexShader, SetPixelShader, SetVertexShaderConstantF, SetPixelShaderConstantF,
    SetVertexShaderConstantI, SetPixelShaderConstantI, SetVertexShaderConstantB, SetPixelShaderConstantB,
    SetRenderTarget, SetDepthStencilSurface, SetScissorRect, BeginScene, EndScene, Clear, Present, Reset,
    DrawPrimitive, DrawIndexedPrimitive, DrawPrimitiveUP, DrawIndexedPrimitiveUP, StretchRect, UpdateSurface,
    UpdateTexture, GetRenderTargetData, GetFrontBufferData, ColorFill, CreateTexture, CreateCubeTexture,
    CreateVolumeTexture, CreateVertexBuffer, CreateIndexBuffer, CreateRenderTarget, CreateDepthStencilSurface,
    CreateOffscreenPlainSurface, CreateVertexShader, CreatePixelShader, CreateVertexDeclaration,
    SetCursorProperties, GetVertexShader, GetRenderTarget, GetDepthStencilSurface, TestCooperativeLevel,
    Count
};
const char* MethodName(Method m);

struct Hooks {
    D3DCAPS9 caps{};
    std::set<DWORD> refusedFormats;
    std::array<int, size_t(D3DCall::Count)> failTimes{};
    std::array<HRESULT, size_t(D3DCall::Count)> failCodes{};
    UINT64 memoryLimit = 0;
    platform::testing::DrawBackendChoice drawBackend = platform::testing::DrawBackendChoice::Environment;
    bool decodeBlocksForSoftware = true;
    std::atomic<unsigned> blockLevelsDecoded{0};
    std::atomic<bool> recording{false};
    std::vector<std::string> record;
    std::array<std::atomic<unsigned>, size_t(Method::Count)> counts{};
    bool adapterGroup = false;
    unsigned presentBusy = 0;
};

Hooks& GetHooks();
D3DCAPS9 DefaultCaps();

// S_OK, or the injected failure of this call (consuming one).
HRESULT Injected(D3DCall call);
bool FormatRefused(D3DFORMAT format);
// Consumes one busy present (SetPresentBusy).
bool ConsumePresentBusy();

// Counts a call and, when recording, appends "Name(args)" with args printf-formatted.
inline void Count(Method m) { GetHooks().counts[size_t(m)].fetch_add(1, std::memory_order_relaxed); }
void RecordCall(Method m, const char* format, ...) __attribute__((format(printf, 2, 3)));
#define PELAGOR_D3D_CALL(method, ...)                                                        \
    do {                                                                                     \
        ::platform::d3d9::Count(::platform::d3d9::Method::method);                           \
        if (::platform::d3d9::GetHooks().recording.load(std::memory_order_relaxed))          \
            ::platform::d3d9::RecordCall(::platform::d3d9::Method::method, __VA_ARGS__);     \
    } while (0)

void ReplaceDisplays(const std::vector<VirtualDisplay>* displays);

}  // namespace platform::d3d9
