/*
 * Declares the COM-style interfaces through which the engine talks to Direct3D 9; the bodies
 * belong to the classes that implement them. Control starts at Direct3DCreate9, whose object
 * describes the adapters and creates a device. The device then creates resources, shaders and swap
 * chains, holds the bindings and states that its draw calls read, and presents the result. The
 * methods are a selection of Direct3D 9's (IDirect3D9 has no RegisterSoftwareDevice, for
 * instance), so the vtable order is this layer's own: callers and implementation must be built
 * against the same declarations.
 */
#pragma once
// Direct3D 9 as the engine uses it: a headless reference device over the virtual display set.
// Objects are COM-style with real reference counts; getters that hand out an object add a reference.
#include "platform/d3d9/Types.h"

// The interfaces name one another in their signatures, so they are declared ahead: CreateDevice
// takes an IDirect3DDevice9**, yet the device is defined last.
struct IDirect3D9;
struct IDirect3DDevice9;
struct IDirect3DResource9;
struct IDirect3DBaseTexture9;
struct IDirect3DTexture9;
struct IDirect3DCubeTexture9;
struct IDirect3DVolumeTexture9;
struct IDirect3DSurface9;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;
struct IDirect3DVertexShader9;
struct IDirect3DPixelShader9;
struct IDirect3DVertexDeclaration9;
struct IDirect3DSwapChain9;

// Plain pointer aliases. Copying one does not add a reference, so a second owner must call AddRef
// itself.
typedef IDirect3D9* LPDIRECT3D9;
typedef IDirect3DDevice9* LPDIRECT3DDEVICE9;
typedef IDirect3DResource9* LPDIRECT3DRESOURCE9;
typedef IDirect3DBaseTexture9* LPDIRECT3DBASETEXTURE9;
typedef IDirect3DTexture9* LPDIRECT3DTEXTURE9;
typedef IDirect3DCubeTexture9* LPDIRECT3DCUBETEXTURE9;
typedef IDirect3DVolumeTexture9* LPDIRECT3DVOLUMETEXTURE9;
typedef IDirect3DSurface9* LPDIRECT3DSURFACE9;
typedef IDirect3DVertexBuffer9* LPDIRECT3DVERTEXBUFFER9;
typedef IDirect3DIndexBuffer9* LPDIRECT3DINDEXBUFFER9;
typedef IDirect3DVertexShader9* LPDIRECT3DVERTEXSHADER9;
typedef IDirect3DPixelShader9* LPDIRECT3DPIXELSHADER9;
typedef IDirect3DVertexDeclaration9* LPDIRECT3DVERTEXDECLARATION9;
typedef IDirect3DSwapChain9* LPDIRECT3DSWAPCHAIN9;

// Declarations without storage: one source file must define these ids. They are what
// QueryInterface and IDirect3DSurface9::GetContainer take to choose an interface.
extern const IID IID_IDirect3D9;
extern const IID IID_IDirect3DDevice9;
extern const IID IID_IDirect3DResource9;
extern const IID IID_IDirect3DBaseTexture9;
extern const IID IID_IDirect3DTexture9;
extern const IID IID_IDirect3DCubeTexture9;
extern const IID IID_IDirect3DVolumeTexture9;
extern const IID IID_IDirect3DSurface9;
extern const IID IID_IDirect3DVertexBuffer9;
extern const IID IID_IDirect3DIndexBuffer9;
extern const IID IID_IDirect3DVertexShader9;
extern const IID IID_IDirect3DPixelShader9;
extern const IID IID_IDirect3DVertexDeclaration9;
extern const IID IID_IDirect3DSwapChain9;

// Adapter arguments are indexes from 0 to GetAdapterCount() - 1. The queries need no device, so a
// caller can settle formats and modes before CreateDevice.
struct IDirect3D9 : IUnknown {
    STDMETHOD_(UINT, GetAdapterCount)() PURE;
    STDMETHOD(GetAdapterIdentifier)(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) PURE;
    // Bounds the mode index of EnumAdapterModes for the same adapter and format: a count of 12
    // makes modes 0 to 11 valid. A count for one format says nothing about another.
    STDMETHOD_(UINT, GetAdapterModeCount)(UINT adapter, D3DFORMAT format) PURE;
    STDMETHOD(EnumAdapterModes)(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) PURE;
    STDMETHOD(GetAdapterDisplayMode)(UINT adapter, D3DDISPLAYMODE* displayMode) PURE;
    STDMETHOD(CheckDeviceType)(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                               BOOL windowed) PURE;
    // The answer holds for this combination of usage, resource type and format. A format that can
    // be sampled may still be refused as a render target, so ask again with the usage that will be
    // passed at creation.
    STDMETHOD(CheckDeviceFormat)(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                 D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) PURE;
    // qualityLevels receives a count, while the creation calls take an index below it: 4 levels
    // allow multisampleQuality 0 to 3.
    STDMETHOD(CheckDeviceMultiSampleType)(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                          D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels) PURE;
    STDMETHOD(CheckDepthStencilMatch)(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) PURE;
    STDMETHOD(CheckDeviceFormatConversion)(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                           D3DFORMAT targetFormat) PURE;
    STDMETHOD(GetDeviceCaps)(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) PURE;
    STDMETHOD_(HMONITOR, GetAdapterMonitor)(UINT adapter) PURE;
    // The parameters are not const because the runtime may write the values it settled on into
    // them, such as a back buffer size given as 0. For an adapter-group device they are an array
    // with one entry per head. The caller owns the reference returned in device.
    STDMETHOD(CreateDevice)(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                            D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DDevice9** device) PURE;
};

// Common base of textures, surfaces and buffers. Shaders, vertex declarations and swap chains
// derive from IUnknown directly, so they have no priority or resource type and cannot be passed as
// a resource.
struct IDirect3DResource9 : IUnknown {
    // Adds a reference to the device; without a matching Release the device outlives its last real
    // user.
    STDMETHOD(GetDevice)(IDirect3DDevice9** device) PURE;
    STDMETHOD_(DWORD, SetPriority)(DWORD priority) PURE;
    STDMETHOD_(DWORD, GetPriority)() PURE;
    STDMETHOD_(void, PreLoad)() PURE;
    // Identifies the concrete kind behind a base pointer; check it before casting an
    // IDirect3DBaseTexture9* from GetTexture down to a 2D, cube or volume texture.
    STDMETHOD_(D3DRESOURCETYPE, GetType)() PURE;
};

// The type SetTexture and UpdateTexture work with, so 2D, cube and volume textures share one
// binding path.
struct IDirect3DBaseTexture9 : IDirect3DResource9 {
    // Applies to managed textures and returns the previous value. It names the most detailed level
    // to use: 2 on a 256-texel-wide texture starts sampling at the 64-texel level.
    STDMETHOD_(DWORD, SetLOD)(DWORD lod) PURE;
    STDMETHOD_(DWORD, GetLOD)() PURE;
    STDMETHOD_(DWORD, GetLevelCount)() PURE;
    STDMETHOD(SetAutoGenFilterType)(D3DTEXTUREFILTERTYPE filter) PURE;
    STDMETHOD_(D3DTEXTUREFILTERTYPE, GetAutoGenFilterType)() PURE;
    STDMETHOD_(void, GenerateMipSubLevels)() PURE;
};

// Level 0 is the largest and each next one halves both sides, not going below 1: a 256x64 texture
// has a level 7 of 2x1.
struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
    STDMETHOD(GetLevelDesc)(UINT level, D3DSURFACE_DESC* desc) PURE;
    // The surface shares the level's storage instead of copying it, and comes with a reference the
    // caller must release.
    STDMETHOD(GetSurfaceLevel)(UINT level, IDirect3DSurface9** surface) PURE;
    // A null rect locks the whole level. Step from row to row by the returned Pitch, not by width
    // times texel size, since rows may be padded; in block-compressed formats one Pitch step
    // covers a row of blocks.
    STDMETHOD(LockRect)(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) PURE;
    STDMETHOD(UnlockRect)(UINT level) PURE;
    // Coordinates are those of level 0, and null marks the whole texture. UpdateTexture relies on
    // these marks to decide what to copy.
    STDMETHOD(AddDirtyRect)(const RECT* dirtyRect) PURE;
};

// Six faces, each with its own mip chain, so a surface is addressed by face and level together; a
// lock must be undone with the same pair.
struct IDirect3DCubeTexture9 : IDirect3DBaseTexture9 {
    STDMETHOD(GetLevelDesc)(UINT level, D3DSURFACE_DESC* desc) PURE;
    STDMETHOD(GetCubeMapSurface)(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) PURE;
    STDMETHOD(LockRect)(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                        DWORD flags) PURE;
    STDMETHOD(UnlockRect)(D3DCUBEMAP_FACES face, UINT level) PURE;
    STDMETHOD(AddDirtyRect)(D3DCUBEMAP_FACES face, const RECT* dirtyRect) PURE;
};

struct IDirect3DVolumeTexture9 : IDirect3DBaseTexture9 {
    STDMETHOD(GetLevelDesc)(UINT level, D3DVOLUME_DESC* desc) PURE;
    // Two strides come back: the texel at (x, y, z) lies at z * SlicePitch + y * RowPitch + x *
    // texel size from the returned pointer.
    STDMETHOD(LockBox)(UINT level, D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) PURE;
    STDMETHOD(UnlockBox)(UINT level) PURE;
    STDMETHOD(AddDirtyBox)(const D3DBOX* dirtyBox) PURE;
};

struct IDirect3DSurface9 : IDirect3DResource9 {
    // The texture that holds this surface (riid of a texture interface), or the device for a
    // stand-alone surface.
    STDMETHOD(GetContainer)(REFIID riid, void** container) PURE;
    STDMETHOD(GetDesc)(D3DSURFACE_DESC* desc) PURE;
    // The rules of the texture's LockRect hold here too; a surface taken from a texture level
    // locks that level's texels.
    STDMETHOD(LockRect)(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) PURE;
    STDMETHOD(UnlockRect)() PURE;
};

struct IDirect3DVertexBuffer9 : IDirect3DResource9 {
    // Offset and size are bytes, not vertices: with a 32-byte stride, vertex 10 starts at 320.
    // Zero for both locks the whole buffer. The pointer is valid until Unlock.
    STDMETHOD(Lock)(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) PURE;
    STDMETHOD(Unlock)() PURE;
    STDMETHOD(GetDesc)(D3DVERTEXBUFFER_DESC* desc) PURE;
};

struct IDirect3DIndexBuffer9 : IDirect3DResource9 {
    // Bytes again: with 16-bit indexes, triangle 100 of a list starts at 100 * 3 * 2 = 600.
    STDMETHOD(Lock)(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) PURE;
    STDMETHOD(Unlock)() PURE;
    STDMETHOD(GetDesc)(D3DINDEXBUFFER_DESC* desc) PURE;
};

struct IDirect3DVertexShader9 : IUnknown {
    STDMETHOD(GetDevice)(IDirect3DDevice9** device) PURE;
    // The shader's tokens; with a null data, *sizeOfData receives the byte size.
    STDMETHOD(GetFunction)(void* data, UINT* sizeOfData) PURE;
};

struct IDirect3DPixelShader9 : IUnknown {
    STDMETHOD(GetDevice)(IDirect3DDevice9** device) PURE;
    // Same two-step protocol as the vertex shader's: ask for the size with null data, allocate,
    // then call again.
    STDMETHOD(GetFunction)(void* data, UINT* sizeOfData) PURE;
};

struct IDirect3DVertexDeclaration9 : IUnknown {
    STDMETHOD(GetDevice)(IDirect3DDevice9** device) PURE;
    // The elements including D3DDECL_END; with a null elements, *numElements receives the count.
    STDMETHOD(GetDeclaration)(D3DVERTEXELEMENT9* elements, UINT* numElements) PURE;
};

// A swap chain: the implicit one of each head of a device, or an additional one for another
// window. An additional swap chain holds a reference on its device.
struct IDirect3DSwapChain9 : IUnknown {
    // D3DPRESENT_DONOTWAIT: D3DERR_WASSTILLDRAWING instead of waiting while the device is busy.
    STDMETHOD(Present)(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                       const void* dirtyRegion, DWORD flags) PURE;
    STDMETHOD(GetFrontBufferData)(IDirect3DSurface9* destSurface) PURE;
    // Adds a reference. It must be released before IDirect3DDevice9::Reset, which fails while a
    // back buffer is still held.
    STDMETHOD(GetBackBuffer)(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) PURE;
    STDMETHOD(GetRasterStatus)(D3DRASTER_STATUS* rasterStatus) PURE;
    STDMETHOD(GetDisplayMode)(D3DDISPLAYMODE* mode) PURE;
    STDMETHOD(GetDevice)(IDirect3DDevice9** device) PURE;
    STDMETHOD(GetPresentParameters)(D3DPRESENT_PARAMETERS* presentationParameters) PURE;
};

// The Set calls leave state in the device that later draws read, and it stays until replaced. Code
// that changes state for one draw must therefore put it back, or following draws inherit it.
struct IDirect3DDevice9 : IUnknown {
    // Separates a lost device that must wait (D3DERR_DEVICELOST) from one that is ready for Reset
    // (D3DERR_DEVICENOTRESET).
    STDMETHOD(TestCooperativeLevel)() PURE;
    STDMETHOD_(UINT, GetAvailableTextureMem)() PURE;
    STDMETHOD(EvictManagedResources)() PURE;
    STDMETHOD(GetDirect3D)(IDirect3D9** d3d) PURE;
    STDMETHOD(GetDeviceCaps)(D3DCAPS9* caps) PURE;
    STDMETHOD(GetDisplayMode)(UINT swapChain, D3DDISPLAYMODE* mode) PURE;
    STDMETHOD(GetCreationParameters)(D3DDEVICE_CREATION_PARAMETERS* parameters) PURE;
    STDMETHOD(SetCursorProperties)(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) PURE;
    STDMETHOD_(void, SetCursorPosition)(int x, int y, DWORD flags) PURE;
    STDMETHOD_(BOOL, ShowCursor)(BOOL show) PURE;
    STDMETHOD_(UINT, GetNumberOfSwapChains)() PURE;
    // Default-pool resources and additional swap chains must be released first, or the call fails.
    // Render states and bindings return to their defaults, so set them again afterwards.
    STDMETHOD(Reset)(D3DPRESENT_PARAMETERS* presentationParameters) PURE;
    STDMETHOD(Present)(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                       const void* dirtyRegion) PURE;
    STDMETHOD(GetBackBuffer)(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                             IDirect3DSurface9** surface) PURE;
    STDMETHOD_(void, SetDialogBoxMode)(BOOL enable) PURE;
    // Each head starts with the identity ramp (entry i = i * 257).
    STDMETHOD_(void, SetGammaRamp)(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) PURE;
    // Entries are 16-bit; in the identity ramp the last one is 255 * 257 = 65535, full scale.
    STDMETHOD_(void, GetGammaRamp)(UINT swapChain, D3DGAMMARAMP* ramp) PURE;

    // Zero levels asks for the full chain down to 1x1: 256x64 gives 9 levels, counted from the
    // longer side.
    STDMETHOD(CreateTexture)(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                             IDirect3DTexture9** texture, HANDLE* sharedHandle) PURE;
    STDMETHOD(CreateVolumeTexture)(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* sharedHandle) PURE;
    STDMETHOD(CreateCubeTexture)(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) PURE;
    // Length is in bytes. An fvf of 0 makes a buffer whose layout comes from a vertex declaration.
    STDMETHOD(CreateVertexBuffer)(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                  IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) PURE;
    // Format fixes the index size, 2 or 4 bytes, and length is in bytes: 300 indexes of
    // D3DFMT_INDEX16 need 600.
    STDMETHOD(CreateIndexBuffer)(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) PURE;
    STDMETHOD(CreateRenderTarget)(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                  DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                                  HANDLE* sharedHandle) PURE;
    STDMETHOD(CreateDepthStencilSurface)(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                         DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                         HANDLE* sharedHandle) PURE;
    STDMETHOD(CreateOffscreenPlainSurface)(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DSurface9** surface, HANDLE* sharedHandle) PURE;

    // Copies from a system-memory surface to a default-pool one, without scaling or format
    // conversion.
    STDMETHOD(UpdateSurface)(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                             IDirect3DSurface9* destinationSurface, const POINT* destPoint) PURE;
    STDMETHOD(UpdateTexture)(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) PURE;
    // The way back from the device: the destination is a system-memory surface of the target's
    // size and format, which can then be locked.
    STDMETHOD(GetRenderTargetData)(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) PURE;
    STDMETHOD(GetFrontBufferData)(UINT swapChain, IDirect3DSurface9* destSurface) PURE;
    STDMETHOD(StretchRect)(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                           const RECT* destRect, D3DTEXTUREFILTERTYPE filter) PURE;
    STDMETHOD(ColorFill)(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) PURE;

    // Setting target 0 also resets the viewport to the whole new target, so call SetViewport after
    // this, not before. Target 0 cannot be null; a null at a higher index turns that target off.
    STDMETHOD(SetRenderTarget)(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) PURE;
    // Adds a reference, so code that saves a target and restores it must still release its own
    // pointer.
    STDMETHOD(GetRenderTarget)(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) PURE;
    STDMETHOD(SetDepthStencilSurface)(IDirect3DSurface9* newZStencil) PURE;
    STDMETHOD(GetDepthStencilSurface)(IDirect3DSurface9** zStencilSurface) PURE;

    STDMETHOD(BeginScene)() PURE;
    STDMETHOD(EndScene)() PURE;
    // With count 0 and null rects the whole viewport is cleared, not necessarily the whole target.
    STDMETHOD(Clear)(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) PURE;

    STDMETHOD(SetTransform)(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) PURE;
    STDMETHOD(GetTransform)(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) PURE;
    STDMETHOD(MultiplyTransform)(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) PURE;
    STDMETHOD(SetViewport)(const D3DVIEWPORT9* viewport) PURE;
    STDMETHOD(GetViewport)(D3DVIEWPORT9* viewport) PURE;
    STDMETHOD(SetMaterial)(const D3DMATERIAL9* material) PURE;
    STDMETHOD(GetMaterial)(D3DMATERIAL9* material) PURE;
    STDMETHOD(SetLight)(DWORD index, const D3DLIGHT9* light) PURE;
    STDMETHOD(GetLight)(DWORD index, D3DLIGHT9* light) PURE;
    STDMETHOD(LightEnable)(DWORD index, BOOL enable) PURE;
    STDMETHOD(GetLightEnable)(DWORD index, BOOL* enable) PURE;
    // Reads four floats a, b, c, d; points with a*x + b*y + c*z + d*w >= 0 are kept.
    STDMETHOD(SetClipPlane)(DWORD index, const float* plane) PURE;
    STDMETHOD(GetClipPlane)(DWORD index, float* plane) PURE;
    // States that are floats travel as their bit pattern, not a converted number: 1.0f is passed
    // as 0x3F800000.
    STDMETHOD(SetRenderState)(D3DRENDERSTATETYPE state, DWORD value) PURE;
    STDMETHOD(GetRenderState)(D3DRENDERSTATETYPE state, DWORD* value) PURE;
    STDMETHOD(ValidateDevice)(DWORD* numPasses) PURE;

    STDMETHOD(GetTexture)(DWORD stage, IDirect3DBaseTexture9** texture) PURE;
    // Null unbinds the stage. The device keeps a reference to a bound texture, so the caller's
    // Release does not destroy it while it is bound.
    STDMETHOD(SetTexture)(DWORD stage, IDirect3DBaseTexture9* texture) PURE;
    STDMETHOD(GetTextureStageState)(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) PURE;
    STDMETHOD(SetTextureStageState)(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) PURE;
    STDMETHOD(GetSamplerState)(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) PURE;
    STDMETHOD(SetSamplerState)(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) PURE;
    STDMETHOD(SetScissorRect)(const RECT* rect) PURE;
    STDMETHOD(GetScissorRect)(RECT* rect) PURE;

    // Counts primitives, not vertices: 12 triangles read 36 vertices as a list but 14 as a strip.
    STDMETHOD(DrawPrimitive)(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) PURE;
    // baseVertexIndex is added to every index read, so index 5 with base 100 fetches vertex 105.
    // minVertexIndex and numVertices give the range of indexes used, counted before the base is
    // added.
    STDMETHOD(DrawIndexedPrimitive)(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                    UINT numVertices, UINT startIndex, UINT primitiveCount) PURE;
    // Vertices come from the caller's memory instead of stream 0, and that stream is left unbound
    // afterwards: call SetStreamSource again before a buffered draw.
    STDMETHOD(DrawPrimitiveUP)(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount,
                               const void* vertexStreamZeroData, UINT vertexStreamZeroStride) PURE;
    // Leaves the index buffer unbound as well as stream 0.
    STDMETHOD(DrawIndexedPrimitiveUP)(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                      UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                      const void* vertexStreamZeroData, UINT vertexStreamZeroStride) PURE;

    // No length is passed, so the array must end with D3DDECL_END or the reader runs past it.
    STDMETHOD(CreateVertexDeclaration)(const D3DVERTEXELEMENT9* vertexElements,
                                       IDirect3DVertexDeclaration9** declaration) PURE;
    STDMETHOD(SetVertexDeclaration)(IDirect3DVertexDeclaration9* declaration) PURE;
    STDMETHOD(GetVertexDeclaration)(IDirect3DVertexDeclaration9** declaration) PURE;
    // Shares one slot with SetVertexDeclaration: whichever is called last decides the vertex
    // layout.
    STDMETHOD(SetFVF)(DWORD fvf) PURE;
    STDMETHOD(GetFVF)(DWORD* fvf) PURE;
    // The token stream carries its own end token, which is why no size is passed.
    STDMETHOD(CreateVertexShader)(const DWORD* function, IDirect3DVertexShader9** shader) PURE;
    STDMETHOD(SetVertexShader)(IDirect3DVertexShader9* shader) PURE;
    STDMETHOD(GetVertexShader)(IDirect3DVertexShader9** shader) PURE;
    // A register is four floats, and the count is in registers: a 4x4 matrix at register 10 takes
    // count 4, reads 16 floats and fills 10 to 13.
    STDMETHOD(SetVertexShaderConstantF)(UINT startRegister, const float* constantData, UINT vector4fCount) PURE;
    STDMETHOD(GetVertexShaderConstantF)(UINT startRegister, float* constantData, UINT vector4fCount) PURE;
    STDMETHOD(SetVertexShaderConstantI)(UINT startRegister, const int* constantData, UINT vector4iCount) PURE;
    STDMETHOD(GetVertexShaderConstantI)(UINT startRegister, int* constantData, UINT vector4iCount) PURE;
    STDMETHOD(SetVertexShaderConstantB)(UINT startRegister, const BOOL* constantData, UINT boolCount) PURE;
    STDMETHOD(GetVertexShaderConstantB)(UINT startRegister, BOOL* constantData, UINT boolCount) PURE;
    // Vertex i is read at offsetInBytes + i * stride: offset 64 and stride 32 put vertex 3 at byte
    // 160.
    STDMETHOD(SetStreamSource)(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                               UINT stride) PURE;
    STDMETHOD(GetStreamSource)(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                               UINT* stride) PURE;
    // Used for instancing. The setting persists, so streams must go back to 1 before ordinary
    // draws.
    STDMETHOD(SetStreamSourceFreq)(UINT streamNumber, UINT setting) PURE;
    STDMETHOD(GetStreamSourceFreq)(UINT streamNumber, UINT* setting) PURE;
    STDMETHOD(SetIndices)(IDirect3DIndexBuffer9* indexData) PURE;
    STDMETHOD(GetIndices)(IDirect3DIndexBuffer9** indexData) PURE;
    STDMETHOD(CreatePixelShader)(const DWORD* function, IDirect3DPixelShader9** shader) PURE;
    STDMETHOD(SetPixelShader)(IDirect3DPixelShader9* shader) PURE;
    STDMETHOD(GetPixelShader)(IDirect3DPixelShader9** shader) PURE;
    // Pixel constants are a register set apart from the vertex ones: writing register 0 here
    // leaves vertex register 0 alone.
    STDMETHOD(SetPixelShaderConstantF)(UINT startRegister, const float* constantData, UINT vector4fCount) PURE;
    STDMETHOD(GetPixelShaderConstantF)(UINT startRegister, float* constantData, UINT vector4fCount) PURE;
    STDMETHOD(SetPixelShaderConstantI)(UINT startRegister, const int* constantData, UINT vector4iCount) PURE;
    STDMETHOD(GetPixelShaderConstantI)(UINT startRegister, int* constantData, UINT vector4iCount) PURE;
    STDMETHOD(SetPixelShaderConstantB)(UINT startRegister, const BOOL* constantData, UINT boolCount) PURE;
    STDMETHOD(GetPixelShaderConstantB)(UINT startRegister, BOOL* constantData, UINT boolCount) PURE;

    // Swap chains: 0 .. GetNumberOfSwapChains()-1 are the implicit ones (one per head of an
    // adapter-group device). Additional swap chains present windowed to their own window.
    STDMETHOD(CreateAdditionalSwapChain)(D3DPRESENT_PARAMETERS* presentationParameters,
                                         IDirect3DSwapChain9** swapChain) PURE;
    // Reaches the implicit chains by index and adds a reference; an additional chain is reached
    // through the pointer its creation returned.
    STDMETHOD(GetSwapChain)(UINT swapChain, IDirect3DSwapChain9** swapChainOut) PURE;
};

// The Direct3D object over the virtual display set; null for an SDK version other than D3D_SDK_VERSION.
IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion);

// Markers for graphics debuggers; they do nothing here.
int WINAPI D3DPERF_BeginEvent(D3DCOLOR color, LPCWSTR name);
int WINAPI D3DPERF_EndEvent();
void WINAPI D3DPERF_SetMarker(D3DCOLOR color, LPCWSTR name);
DWORD WINAPI D3DPERF_GetStatus();
