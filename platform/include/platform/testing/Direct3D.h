#pragma once
// Test hooks for the Direct3D 9 reference device and the virtual displays. Tests only.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Direct3D9.h"
#include "platform/Displays.h"

namespace platform::testing {

// Puts every hook below back to its default: displays from the environment, default caps, all
// formats supported, no failures, no memory limit, call recording off and the record cleared.
void ResetDirect3D();

// Displays: a PELAGOR_DISPLAYS-style description, or the full descriptions. Affects objects made
// by Direct3DCreate9 afterwards.
bool SetDisplays(std::string_view layout);
void SetDisplays(const std::vector<VirtualDisplay>& displays);

// Capabilities every adapter reports from now on (devices included).
D3DCAPS9 GetCaps();
void SetCaps(const D3DCAPS9& caps);
void SetStreamOffsetCap(bool on);
void SetTextureCaps(DWORD textureCaps);               // e.g. D3DPTEXTURECAPS_POW2
void SetMaxTextureStages(DWORD stages);               // MaxSimultaneousTextures and blend stages
void SetShaderVersions(DWORD vertexShader, DWORD pixelShader);  // D3DVS_VERSION / D3DPS_VERSION

// A refused format fails CheckDeviceFormat / CheckDepthStencilMatch (D3DERR_NOTAVAILABLE) and
// every creation of a resource in it (D3DERR_INVALIDCALL).
void RefuseFormat(D3DFORMAT format);

// Calls that can be made to fail.
enum class D3DCall {
    CreateDevice,
    CreateTexture,
    CreateCubeTexture,
    CreateVolumeTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateRenderTarget,
    CreateDepthStencilSurface,
    CreateOffscreenPlainSurface,
    CreateVertexShader,
    CreatePixelShader,
    CreateVertexDeclaration,
    LockRect,    // textures, cube textures and surfaces
    LockBuffer,  // vertex and index buffers
    LockBox,
    SetViewport,
    SetLight,
    LightEnable,
    Reset,
    Present,
    GetDepthStencilSurface,
    CreateAdditionalSwapChain,
    Count
};
// The next `times` calls fail with hr (times < 0: every call until ResetDirect3D).
void FailCall(D3DCall call, HRESULT hr = D3DERR_INVALIDCALL, int times = 1);

// Loses the device: TestCooperativeLevel gives D3DERR_DEVICELOST `lostChecks` times, then
// D3DERR_DEVICENOTRESET until a successful Reset; Present gives D3DERR_DEVICELOST meanwhile.
void LoseDevice(IDirect3DDevice9* device, unsigned lostChecks = 1);

// Makes all adapters one adapter group (adapter 0 the master), so adapter-group devices can be made.
void SetAdapterGroup(bool on);
// The next `presents` swap-chain presents with D3DPRESENT_DONOTWAIT give D3DERR_WASSTILLDRAWING.
void SetPresentBusy(unsigned presents);

// Caps every adapter's video memory at this many bytes (0: the adapter's own size).
void LimitVideoMemory(UINT64 bytes);
// Bytes of video memory the device's default-pool resources and swap chain take now.
UINT64 VideoMemoryUsed(IDirect3DDevice9* device);

// The call record: off by default (a renderer runs for hours). Entries read like
// "SetRenderState(27,1)", "SetTextureStageState(0,1,4)", "SetSamplerState(0,10,1)",
// "SetTransform(3)", "LightEnable(2,1)", "SetClipPlane(0)", "DrawIndexedPrimitive(4,0,0,3,0,1)".
void RecordDeviceCalls(bool on);
std::vector<std::string> DeviceCalls();
void ClearDeviceCalls();
// Calls of a device method by name since the last ClearDeviceCalls (counted even when not recording).
unsigned DeviceCallCount(std::string_view method);

struct DeviceCounters {
    unsigned scenes = 0;      // BeginScene / EndScene pairs completed
    unsigned draws = 0;       // accepted draw calls
    unsigned primitives = 0;  // primitives of the accepted draw calls
    unsigned presents = 0;
    unsigned clears = 0;
    unsigned resets = 0;      // successful resets
    unsigned leftOut = 0;     // accepted draws a warm-up left out (platform/DeviceWarmUp.h)
};
DeviceCounters GetDeviceCounters(IDirect3DDevice9* device);

// Live objects of a device, by kind ("texture", "cubetexture", "volumetexture", "surface",
// "vertexbuffer", "indexbuffer", "vertexshader", "pixelshader", "declaration").
unsigned LiveObjectCount(IDirect3DDevice9* device, std::string_view kind);

// The drawing back end of devices created from now on: as $PELAGOR_DRAW_BACKEND says ("counting"
// or "gl"; unset means gl), the counting one (no pixels), or OpenGL (falls back to counting with
// a log line where no context can be made).
enum class DrawBackendChoice { Environment, Counting, OpenGL };
void UseDrawBackend(DrawBackendChoice choice);
// On by default: where OpenGL draws on the CPU, block-compressed (DXT) textures go to it decoded.
// Off: they go compressed, as to a GPU. Affects textures the back end creates afterwards.
void DecodeBlockTexturesForSoftware(bool on);
// Levels (volume slices) of block-compressed textures the OpenGL back end uploaded decoded so far.
unsigned BlockLevelsDecoded();
// True when the device rasterises (its back end makes real pixels).
bool DeviceDrawsPixels(IDirect3DDevice9* device);
// Frames the OpenGL back end began drawing straight into a window, in this process so far.
unsigned FramesDrawnInWindow();

// D3DPERF_BeginEvent calls not yet matched by D3DPERF_EndEvent.
int PerfEventDepth();

}  // namespace platform::testing
