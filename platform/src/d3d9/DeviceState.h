#pragma once
// Everything a device holds between calls: the pipeline state a back end draws with.
#include <map>

#include "d3d9/Objects.h"

namespace platform::d3d9 {

constexpr UINT kRenderStates = 256;
constexpr UINT kTextureStages = 8;
constexpr UINT kStageStates = 33;
constexpr UINT kSamplers = 16 + 5;  // pixel samplers, then the displacement map and 4 vertex samplers
constexpr UINT kSamplerStates = 14;
constexpr UINT kTransforms = 512;
constexpr UINT kClipPlanes = 6;
constexpr UINT kStreams = 16;
constexpr UINT kRenderTargets = 4;
constexpr UINT kVertexConstantsF = 256;
constexpr UINT kPixelConstantsF = 224;
constexpr UINT kConstantsI = 16;
constexpr UINT kConstantsB = 16;

// Slot of a sampler number (0..15, D3DDMAPSAMPLER, D3DVERTEXTEXTURESAMPLER0..3); kSamplers if invalid.
inline UINT SamplerSlot(DWORD sampler) {
    if (sampler < 16) return sampler;
    if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3) return 16 + (sampler - D3DDMAPSAMPLER);
    return kSamplers;
}

struct LightSlot {
    D3DLIGHT9 light;
    BOOL enabled = FALSE;
};

struct StreamBinding {
    VertexBuffer* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
    UINT frequency = 1;
};

struct DeviceState {
    DWORD renderStates[kRenderStates];
    DWORD stageStates[kTextureStages][kStageStates];
    DWORD samplerStates[kSamplers][kSamplerStates];
    D3DMATRIX transforms[kTransforms];
    std::map<DWORD, LightSlot> lights;
    D3DMATERIAL9 material;
    D3DVIEWPORT9 viewport;
    float clipPlanes[kClipPlanes][4];
    RECT scissor;

    IDirect3DBaseTexture9* textures[kSamplers];
    StreamBinding streams[kStreams];
    IndexBuffer* indices = nullptr;
    VertexDeclaration* declaration = nullptr;
    DWORD fvf = 0;
    VertexShader* vertexShader = nullptr;
    PixelShader* pixelShader = nullptr;
    float vertexConstantsF[kVertexConstantsF][4];
    int vertexConstantsI[kConstantsI][4];
    BOOL vertexConstantsB[kConstantsB];
    float pixelConstantsF[kPixelConstantsF][4];
    int pixelConstantsI[kConstantsI][4];
    BOOL pixelConstantsB[kConstantsB];

    Surface* renderTargets[kRenderTargets];
    Surface* depthStencil = nullptr;

    // No colour channel of target 0 is written (a depth pass).
    bool WritesNoColour() const { return (renderStates[D3DRS_COLORWRITEENABLE] & 0xF) == 0; }
};

// The documented defaults of a fresh or reset device (bindings are left to the device).
void LoadDefaultStates(DeviceState& state, bool autoDepthStencil);

}  // namespace platform::d3d9
