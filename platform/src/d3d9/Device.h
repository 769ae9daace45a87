/*
 * Defines a Direct3D 9 device that is constructed first, then given its swap chain by Initialise,
 * and used from there through IDirect3DDevice9. Creation calls check their arguments, charge
 * default-pool bytes through Charge and pass the device to the new object; Register, Unregister
 * and Refund are the other half of that bookkeeping. Binding slots take their references through
 * Bind and are read back through HandOut, so both sides of a slot follow one ownership rule. A
 * draw travels as a DrawCall through the validating, submitting and counting helpers. Tests read
 * the counters, state and memory use straight from the device.
 */
#pragma once
// The headless reference device: validates as documented, keeps every state, holds resources in
// memory, counts scenes, draws and presents, and charges video memory against the adapter.
#include <memory>
#include <set>

#include "d3d9/DrawBackend.h"
#include "d3d9/Hooks.h"

namespace platform::d3d9 {

// Names are enough here, because the header uses both types through pointers alone. A source file
// that calls into one of them, as the creation code does with Direct3D::FormatUsable, has to
// include its header itself.
class Direct3D;
class SwapChain;

// One reference-counted object implements the whole interface, and resources are built with a
// pointer back to it. The public members after the swap chain group are not part of the interface:
// they are there for the device's own objects and for tests, which need a Device pointer to reach
// them.
class Device final : public IDirect3DDevice9 {
public:
    // A constructor has no result to report failure with, so the step that can fail is left to
    // Initialise. The creator has to check that HRESULT before it gives the device out.
    Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior);
    ~Device() override;
    // Builds the swap chain; fails for parameters the adapter cannot present.
    HRESULT Initialise(D3DPRESENT_PARAMETERS* parameters);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    // Returns the raised count: the first call on a new device gives 2, as m_refs starts at 1 for
    // the creator.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override;

    // Device
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
    // Succeeds without doing anything. Managed textures and buffers are charged zero bytes when
    // created, so evicting them would free nothing in the video memory count.
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** d3d) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* bitmap) override;
    void STDMETHODCALLTYPE SetCursorPosition(int x, int y, DWORD flags) override;
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL show) override;
    // The leading 1 is the implicit chain, counted even while m_implicitChain is still null
    // because that object is made on demand. With two entries in m_heads the result is 3.
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override { return 1 + UINT(m_heads.size()); }
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* parameters) override;
    HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow,
                                      const void* dirtyRegion) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                            IDirect3DSurface9** surface) override;
    // Accepts either mode and stores nothing, so no later call can depend on it.
    void STDMETHODCALLTYPE SetDialogBoxMode(BOOL) override {}
    // Neither gamma call returns a result, so a caller gets no sign of a swap chain index that
    // does not exist.
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void STDMETHODCALLTYPE GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;

    // Creation
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override;
    // Refuses render-target and depth-stencil usage outright, before the checks it shares with the
    // other two texture kinds.
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                                  D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                                  HANDLE* shared) override;
    // One edge length stands for width and height, so the shared check sees a square and a
    // square-only device cannot refuse it for its shape.
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DCubeTexture9** texture, HANDLE* shared) override;
    // The pool decides the cost: a default-pool buffer is charged its full length, a managed or
    // system-memory one is charged zero.
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
    // Accepts no multisampling and does not read quality. The surface is always in the default
    // pool, so its bytes are charged in full.
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                                 IDirect3DSurface9** surface, HANDLE* shared) override;
    // Neither quality nor discard is read. The signature has no lockable flag, and the surface is
    // built with that flag set to true.
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                        D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                        IDirect3DSurface9** surface, HANDLE* shared) override;
    // Takes the default, system-memory and scratch pools and refuses the managed one; just the
    // default pool costs video memory.
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** surface, HANDLE* shared) override;

    // Copies
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                                            IDirect3DSurface9* dest, const POINT* destPoint) override;
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) override;
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                          const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;

    // Targets and scenes
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* target) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index, IDirect3DSurface9** target) override;
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                    DWORD stencil) override;

    // Fixed-function state
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* material) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override;
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD index, float* plane) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* numPasses) override;
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override;
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* rect) override;

    // Drawing
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                                   UINT numVertices, UINT startIndex, UINT primitiveCount) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                                              UINT stride) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                                     UINT primitiveCount, const void* indexData,
                                                     D3DFORMAT indexFormat, const void* vertexData,
                                                     UINT stride) override;

    // Vertex input and shaders
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                      IDirect3DVertexDeclaration9** declaration) override;
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override;
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* fvf) override;
    // No length comes with the code, so it has to be found from the data itself, by measuring the
    // token stream or reading the size of a compiled blob, before the code can be copied.
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT start, const int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT start, int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                              UINT stride) override;
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                                              UINT* stride) override;
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT stream, UINT setting) override;
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT stream, UINT* setting) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** indices) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT start, const int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT start, int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) override;

    // Swap chains (SwapChain.cpp)
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters,
                                                        IDirect3DSwapChain9** swapChain) override;
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override;
    // The other heads of an adapter-group device, on the adapters after this one.
    HRESULT AddHeads(D3DPRESENT_PARAMETERS* parameters, UINT count);
    // Lends the pointer without adding a reference, so the caller must not release it. GetDirect3D
    // is the counted way to the same object.
    Direct3D* Direct3DObject() const { return m_d3d; }
    // True for Lost and for NotReset alike, so a device that is only waiting for its Reset still
    // counts as lost here.
    bool IsLost() const { return m_cooperative != Cooperative::Ok; }
    // Adds one without looking at the cooperative state; the caller has to have decided already
    // that this present counts.
    void CountPresent() { ++m_counters.presents; }
    // Refers to the live member. Copy the structure if the values must survive a later change to
    // the device's parameters.
    const D3DPRESENT_PARAMETERS& PresentParameters() const { return m_present; }

    // Bookkeeping of the objects it created (DeviceChild).
    void Register(DeviceChild* child);
    // The set of children holds plain pointers, so a child must be taken out before its memory
    // goes, or the set keeps a dangling pointer.
    void Unregister(DeviceChild* child);
    // Charges video memory; false when the budget does not hold it.
    bool Charge(UINT64 bytes);
    // Must be given what was charged, once for each charge. The counter is unsigned: with 100
    // bytes in use, a refund of 101 would wrap to the largest 64-bit value instead of going below
    // zero.
    void Refund(UINT64 bytes) { m_videoUsed -= bytes; }

    // Test hooks.
    void Lose(unsigned lostChecks);
    // The sum of charges less refunds. Textures, buffers and plain surfaces outside the default
    // pool are charged zero and do not show in it.
    UINT64 VideoMemoryUsed() const { return m_videoUsed; }
    const platform::testing::DeviceCounters& Counters() const { return m_counters; }
    unsigned LiveObjects(std::string_view kind) const;
    const DeviceState& State() const { return m_state; }
    // Both accessors dereference m_backend unchecked, so the backend must exist before either is
    // called. This one is for reading; Drawing() allows changes.
    const DrawBackend& Backend() const { return *m_backend; }
    DrawBackend& Drawing() { return *m_backend; }

private:
    // Code that needs to tell the two failing states apart must compare m_cooperative itself, as
    // IsLost() folds them into one answer.
    enum class Cooperative { Ok, Lost, NotReset };

    HRESULT CreateSwapChain(const D3DPRESENT_PARAMETERS& parameters);
    void ReleaseHeads();
    bool IsHeadSurface(const DeviceChild* child) const;
    void PresentHeads();
    HRESULT HeadBackBuffer(UINT swapChain, UINT backBuffer, IDirect3DSurface9** surface);
    HRESULT HeadFrontBufferData(UINT swapChain, IDirect3DSurface9* dest);
    void ReleaseSwapChain();
    void ReleaseBindings();
    void BindDefaults();
    UINT64 Budget() const;
    // All three references can be written, but the check changes levels alone: 0 becomes a real
    // level count. Callers must size and build the texture with the value it leaves behind, not
    // with the one they were given.
    HRESULT CheckTextureArguments(UINT& width, UINT& height, UINT depth, UINT& levels, DWORD usage,
                                  D3DFORMAT format, D3DPOOL pool, D3DRESOURCETYPE type) const;
    // Constant on both sides: validation can refuse a draw but cannot adjust the call or the
    // device's own fields. SubmitDraw takes the call as mutable, so changes to it belong there.
    HRESULT ValidateDraw(const DrawCall& call) const;
    HRESULT SubmitDraw(DrawCall& call);
    void CountDraw(const DrawCall& call);
    // Holds a reference on whatever a binding slot points at.
    template <class T>
    static void Bind(T*& slot, T* object) {
        // The new object gains its reference before the old one loses its own. When both are the
        // same object and the slot holds the last reference, the opposite order would destroy it
        // and then store a dead pointer.
        if (object) object->AddRef();
        // Passing a null object just empties the slot: the old reference is dropped here and null
        // is stored.
        if (slot) slot->Release();
        slot = object;
    }
    // Gives out what a binding slot holds, with a reference for the caller.
    template <class I, class T>
    static HRESULT HandOut(T* object, I** out) {
        // A null out pointer is the one failure. An empty slot is not an error: the caller
        // receives null together with D3D_OK.
        if (!out) return D3DERR_INVALIDCALL;
        *out = object;
        // This reference belongs to the caller, who has to release it. The slot keeps its own, so
        // unbinding the object later does not invalidate the caller's pointer.
        if (object) object->AddRef();
        return D3D_OK;
    }

    // Atomic, so counts from several threads are not lost. Fields such as m_videoUsed and
    // m_inScene are plain and get no such protection.
    std::atomic<ULONG> m_refs{1};
    // A plain pointer: nothing is released through it automatically, so any reference held on the
    // parent has to be managed by hand.
    Direct3D* m_d3d;
    bool m_holdsFullScreenMode = false;  // its full-screen chain set the adapter's mode
    UINT m_adapter;
    D3DDEVICE_CREATION_PARAMETERS m_creation;
    // Zeroed from the start, whereas m_creation and m_caps have no initialiser here and must be
    // filled before they are read.
    D3DPRESENT_PARAMETERS m_present{};
    D3DCAPS9 m_caps;
    DeviceState m_state{};  // value-initialised: binding slots start empty, whatever the heap held
    // Owned by the device. Members are destroyed in reverse order, so being declared after m_state
    // means the backend goes first and the state is still intact while it does.
    std::unique_ptr<DrawBackend> m_backend;
    // A set, so registering the same child twice leaves one entry and one Unregister removes it.
    // It does not own the children.
    std::set<DeviceChild*> m_children;
    // This pointer and m_autoDepth are not smart pointers; destroying the device object does not
    // by itself release what they refer to.
    Surface* m_backBuffer = nullptr;
    Surface* m_autoDepth = nullptr;
    FrontBuffer m_front;
    // 64 bits wide, so 32-bit buffer lengths can be added up past 4 GiB without wrapping.
    UINT64 m_videoUsed = 0;
    bool m_inScene = false;
    Cooperative m_cooperative = Cooperative::Ok;
    unsigned m_lostChecks = 0;
    BOOL m_cursorShown = FALSE;
    platform::testing::DeviceCounters m_counters;
    SwapChain* m_implicitChain = nullptr;  // made on first GetSwapChain(0)
    std::vector<SwapChain*> m_heads;
    // Per head, set on first use (GammaRamp.cpp).
    std::vector<D3DGAMMARAMP> m_gammaRamps;
};

// The result type opens up members the interface does not have, such as Charge and Register.
Device* AsDevice(IDirect3DDevice9* device);

}  // namespace platform::d3d9
