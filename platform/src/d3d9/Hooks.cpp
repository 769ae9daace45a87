/*
 * Keeps the one process-wide set of switches and counters through which tests steer the Direct3D
 * code and watch it. The functions in platform::testing write the switches, and Injected,
 * FormatRefused and ConsumePresentBusy turn them into answers for the code under test. In the
 * other direction, RecordCall fills the call record and the macro in the header raises the
 * counters, which DeviceCalls and DeviceCallCount read back. A lock guards the record, while the
 * counters are atomics. ResetDirect3D restores the defaults, so one test's settings need not reach
 * the next.
 */
#include "d3d9/Hooks.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "d3d9/Device.h"

namespace platform::d3d9 {
namespace {

// Guards Hooks::record while it is appended to, copied or cleared. New code that touches the
// record must take it too, since an append can move the whole vector.
std::mutex g_recordLock;

// Must follow the order of Method, because MethodName uses the enum value as the index. Two
// swapped names would label the record wrongly and make DeviceCallCount return the other method's
// count.
const char* const kMethodNames[] = {
    "SetRenderState", "SetTextureStageState", "SetSamplerState", "SetTransform", "MultiplyTransform", "SetViewport",
    "SetMaterial", "SetLight", "LightEnable", "SetClipPlane", "SetTexture", "SetStreamSource", "SetIndices", "SetFVF",
    "SetVertexDeclaration", "SetVertexShader", "SetPixelShader", "SetVertexShaderConstantF", "SetPixelShaderConstantF",
    "SetVertexShaderConstantI", "SetPixelShaderConstantI", "SetVertexShaderConstantB", "SetPixelShaderConstantB",
    "SetRenderTarget", "SetDepthStencilSurface", "SetScissorRect", "BeginScene", "EndScene", "Clear", "Present", "Reset",
    "DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP", "DrawIndexedPrimitiveUP", "StretchRect", "UpdateSurface",
    "UpdateTexture", "GetRenderTargetData", "GetFrontBufferData", "ColorFill", "CreateTexture", "CreateCubeTexture",
    "CreateVolumeTexture", "CreateVertexBuffer", "CreateIndexBuffer", "CreateRenderTarget", "CreateDepthStencilSurface",
    "CreateOffscreenPlainSurface", "CreateVertexShader", "CreatePixelShader", "CreateVertexDeclaration",
    "SetCursorProperties", "GetVertexShader", "GetRenderTarget", "GetDepthStencilSurface", "TestCooperativeLevel",
};
// Catches a name or an enumerator added on one side alone, but not names in the wrong order.
static_assert(sizeof kMethodNames / sizeof kMethodNames[0] == size_t(Method::Count));

// Restores field by field, because the atomics in Hooks rule out assigning a fresh object. A field
// added to Hooks needs a line here as well, or its value survives ResetDirect3D.
void ResetHooks(Hooks& h) {
    h.caps = DefaultCaps();
    h.refusedFormats.clear();
    h.failTimes.fill(0);
    h.failCodes.fill(S_OK);
    h.memoryLimit = 0;
    h.adapterGroup = false;
    h.presentBusy = 0;
    h.drawBackend = platform::testing::DrawBackendChoice::Environment;
    h.decodeBlocksForSoftware = true;
    h.blockLevelsDecoded = 0;
    h.recording = false;
    {
        std::lock_guard<std::mutex> g(g_recordLock);
        h.record.clear();
    }
    for (auto& c : h.counts) c = 0;
}

}  // namespace

const char* MethodName(Method m) { return kMethodNames[size_t(m)]; }

// Built on first use, which the language makes safe between threads, and never deleted, so code
// that runs during process exit can still reach it. It goes through ResetHooks because the member
// defaults alone would leave the caps all zero.
Hooks& GetHooks() {
    static Hooks* hooks = [] {
        auto* h = new Hooks;
        ResetHooks(*h);
        return h;
    }();
    return *hooks;
}

// Starts from an all-zero structure, so a capability that is not named below is reported as
// missing. ResetHooks copies the result into the hooks, where the setters further down can change
// it for a test.
D3DCAPS9 DefaultCaps() {
    D3DCAPS9 c{};
    c.DeviceType = D3DDEVTYPE_HAL;
    c.Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES;
    c.Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO |
                              D3DPRESENT_INTERVAL_THREE | D3DPRESENT_INTERVAL_FOUR;
    c.CursorCaps = D3DCURSORCAPS_COLOR;
    c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
                D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION |
                D3DDEVCAPS_PUREDEVICE;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPPLANESCALEDPOINTS | D3DPMISCCAPS_BLENDOP |
                          D3DPMISCCAPS_SEPARATEALPHABLEND;
    c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                   D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_FOGRANGE |
                   D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
    c.ZCmpCaps = c.AlphaCmpCaps = 0xff;
    c.SrcBlendCaps = c.DestBlendCaps = 0x3fff;
    c.ShadeCaps = 0x00084208;
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                    D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                    D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    c.TextureFilterCaps = c.CubeTextureFilterCaps = c.VolumeTextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    c.TextureAddressCaps = c.VolumeTextureAddressCaps =
        D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
        D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    c.MaxTextureWidth = c.MaxTextureHeight = 8192;
    c.MaxVolumeExtent = 2048;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 8192;
    c.MaxAnisotropy = 16;
    c.MaxVertexW = 1e10f;
    c.GuardBandLeft = c.GuardBandTop = -1e8f;
    c.GuardBandRight = c.GuardBandBottom = 1e8f;
    c.StencilCaps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE | D3DSTENCILCAPS_INCRSAT |
                    D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR |
                    D3DSTENCILCAPS_TWOSIDED;
    c.FVFCaps = 8 | D3DFVFCAPS_PSIZE;
    c.TextureOpCaps = 0x03ffffff;
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                             D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = 8;
    c.MaxUserClipPlanes = 6;
    c.MaxVertexBlendMatrices = 4;
    c.MaxVertexBlendMatrixIndex = 0;
    c.MaxPointSize = 8192.f;
    c.MaxPrimitiveCount = 0x00ffffff;
    c.MaxVertexIndex = 0x00ffffff;
    c.MaxStreams = 16;
    c.MaxStreamStride = 255;
    c.VertexShaderVersion = D3DVS_VERSION(3, 0);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = D3DPS_VERSION(3, 0);
    c.PixelShader1xMaxValue = 65504.f;
    c.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    c.NumberOfAdaptersInGroup = 1;
    c.DeclTypes = 0x3ff;
    c.NumSimultaneousRTs = 4;
    c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                              D3DPTFILTERCAPS_MAGFLINEAR;
    // Filled by position: capability flags, dynamic flow control depth, temporary registers,
    // static flow control depth. The pixel shader structure has the instruction slots as a fifth
    // field.
    c.VS20Caps = {1, 24, 32, 4};
    c.PS20Caps = {0x1f, 24, 32, 4, 512};
    c.MaxVShaderInstructionsExecuted = 65535;
    c.MaxPShaderInstructionsExecuted = 65535;
    c.MaxVertexShader30InstructionSlots = 32768;
    c.MaxPixelShader30InstructionSlots = 32768;
    return c;
}

// A count of 0 means no failure, a positive count is used up one call at a time, and a negative
// one is never lowered, so the call keeps failing. After FailCall(call, hr, 2), the first two
// calls return hr and the third returns S_OK.
HRESULT Injected(D3DCall call) {
    Hooks& h = GetHooks();
    int& times = h.failTimes[size_t(call)];
    if (times == 0) return S_OK;
    if (times > 0) --times;
    return h.failCodes[size_t(call)];
}

bool FormatRefused(D3DFORMAT format) {
    const auto& refused = GetHooks().refusedFormats;
    return !refused.empty() && refused.count(DWORD(format)) != 0;
}

// Uses up one busy present for each true result: after SetPresentBusy(2) it answers true, true,
// then false.
bool ConsumePresentBusy() {
    unsigned& busy = GetHooks().presentBusy;
    if (busy == 0) return false;
    --busy;
    return true;
}

// Does not look at the recording flag itself; PELAGOR_D3D_CALL tests it first, so the arguments
// are not formatted while recording is off. Formatting happens before the lock is taken, which
// keeps the locked part down to building and appending the entry.
void RecordCall(Method m, const char* format, ...) {
    char args[256];
    va_list list;
    va_start(list, format);
    // Cuts the argument text at 255 characters and still ends it with a zero, so a long argument
    // list gives a shortened entry rather than an overrun.
    std::vsnprintf(args, sizeof args, format, list);
    va_end(list);
    std::lock_guard<std::mutex> g(g_recordLock);
    GetHooks().record.push_back(std::string(MethodName(m)) + "(" + args + ")");
}

}  // namespace platform::d3d9

namespace platform::testing {

using platform::d3d9::GetHooks;

void ResetDirect3D() {
    platform::d3d9::ResetHooks(GetHooks());
    platform::d3d9::ReplaceDisplays(nullptr);
}

bool SetDisplays(std::string_view layout) {
    std::vector<VirtualDisplay> displays;
    // Parses into a local list first, so a layout that cannot be parsed leaves the current
    // displays as they were.
    if (!ParseVirtualDisplays(layout, &displays, nullptr)) return false;
    platform::d3d9::ReplaceDisplays(&displays);
    return true;
}

void SetDisplays(const std::vector<VirtualDisplay>& displays) { platform::d3d9::ReplaceDisplays(&displays); }

D3DCAPS9 GetCaps() { return GetHooks().caps; }
// Replaces the whole structure, so call it before the setters below that change single fields;
// otherwise their changes are lost.
void SetCaps(const D3DCAPS9& caps) { GetHooks().caps = caps; }

void SetStreamOffsetCap(bool on) {
    DWORD& caps2 = GetHooks().caps.DevCaps2;
    // Changes this one bit and keeps the rest of DevCaps2.
    caps2 = on ? (caps2 | D3DDEVCAPS2_STREAMOFFSET) : (caps2 & ~DWORD(D3DDEVCAPS2_STREAMOFFSET));
}

void SetTextureCaps(DWORD textureCaps) { GetHooks().caps.TextureCaps = textureCaps; }

void SetMaxTextureStages(DWORD stages) {
    GetHooks().caps.MaxSimultaneousTextures = stages;
    GetHooks().caps.MaxTextureBlendStages = stages;
}

void SetShaderVersions(DWORD vertexShader, DWORD pixelShader) {
    GetHooks().caps.VertexShaderVersion = vertexShader;
    GetHooks().caps.PixelShaderVersion = pixelShader;
}

void RefuseFormat(D3DFORMAT format) { GetHooks().refusedFormats.insert(DWORD(format)); }

// Overwrites an earlier injection for the same call, since one code and one count are kept per
// call. A count of 0 switches the failure off, and a negative one makes it last until it is
// replaced or reset.
void FailCall(D3DCall call, HRESULT hr, int times) {
    GetHooks().failCodes[size_t(call)] = hr;
    GetHooks().failTimes[size_t(call)] = times;
}

void LoseDevice(IDirect3DDevice9* device, unsigned lostChecks) {
    // A pointer for which AsDevice gives null is ignored here, and the queries below answer it
    // with 0, false or empty counters.
    if (auto* d = platform::d3d9::AsDevice(device)) d->Lose(lostChecks);
}

void LimitVideoMemory(UINT64 bytes) { GetHooks().memoryLimit = bytes; }

void SetAdapterGroup(bool on) { GetHooks().adapterGroup = on; }
void SetPresentBusy(unsigned presents) { GetHooks().presentBusy = presents; }

UINT64 VideoMemoryUsed(IDirect3DDevice9* device) {
    const auto* d = platform::d3d9::AsDevice(device);
    return d ? d->VideoMemoryUsed() : 0;
}

void RecordDeviceCalls(bool on) { GetHooks().recording = on; }

// Returns a copy made under the lock, so a test can walk through it while other threads go on
// recording.
std::vector<std::string> DeviceCalls() {
    std::lock_guard<std::mutex> g(platform::d3d9::g_recordLock);
    return GetHooks().record;
}

// Empties the record and zeroes the counts but leaves the recording flag as it was, so a test can
// clear between two steps without switching recording on again.
void ClearDeviceCalls() {
    {
        std::lock_guard<std::mutex> g(platform::d3d9::g_recordLock);
        GetHooks().record.clear();
    }
    for (auto& c : GetHooks().counts) c = 0;
}

// Works with recording off too, because calls are counted either way. An unknown name gives 0,
// just like a method that was not called, so a misspelt name does not show up as an error.
unsigned DeviceCallCount(std::string_view method) {
    for (size_t i = 0; i < size_t(platform::d3d9::Method::Count); ++i)
        if (method == platform::d3d9::MethodName(platform::d3d9::Method(i))) return GetHooks().counts[i];
    return 0;
}

DeviceCounters GetDeviceCounters(IDirect3DDevice9* device) {
    const auto* d = platform::d3d9::AsDevice(device);
    if (!d) return {};
    DeviceCounters counters = d->Counters();
    // The back end keeps this number itself, so it is filled in over the copy of the device's
    // counters.
    counters.leftOut = d->Backend().DrawsLeftOut();
    return counters;
}

void UseDrawBackend(DrawBackendChoice choice) { platform::d3d9::GetHooks().drawBackend = choice; }

void DecodeBlockTexturesForSoftware(bool on) { platform::d3d9::GetHooks().decodeBlocksForSoftware = on; }

unsigned BlockLevelsDecoded() { return platform::d3d9::GetHooks().blockLevelsDecoded.load(); }

bool DeviceDrawsPixels(IDirect3DDevice9* device) {
    const auto* d = platform::d3d9::AsDevice(device);
    return d && d->Backend().DrawsPixels();
}

unsigned LiveObjectCount(IDirect3DDevice9* device, std::string_view kind) {
    const auto* d = platform::d3d9::AsDevice(device);
    return d ? d->LiveObjects(kind) : 0;
}

}  // namespace platform::testing
