#pragma once
// The device state cache: every render, texture-stage and sampler state passes through it, a
// change reaches the device only when the value really changes, and nested scopes put back what
// was changed inside them. It also caches transforms, lights and the user clip plane, and runs the
// reset sequence over the device objects; the video-memory tallies are its CVideoMemory's.
#include "Engine/DeviceObject.h"
#include "Engine/VideoMemory.h"
#include "Utils/ProcessWide.h"
#include "platform/D3DX9.h"

class CStateManager {
public:
    static constexpr unsigned kStages = 8;
    static constexpr unsigned kStageTypes = 33;
    static constexpr unsigned kSamplers = 8;
    static constexpr unsigned kSamplerTypes = 14;
    static constexpr unsigned kRenderStates = 210;
    static constexpr unsigned kLevels = 11;  // the base and ten nested scopes
    static constexpr unsigned kLights = 8;

    CStateManager();
    ~CStateManager();
    CStateManager(const CStateManager&) = delete;
    CStateManager& operator=(const CStateManager&) = delete;

    // Device
    void SetDevice(IDirect3DDevice9* device);
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    D3DCAPS9* GetDeviceCaps();
    bool ResetDevice(D3DPRESENT_PARAMETERS* presentParameters);
    // Tells every device object to drop its resources, without a reset.
    void NotifyDeviceObjectsLost();
    void RegisterDeviceObject(CDeviceObject* object);
    void UnregisterDeviceObject(CDeviceObject* object);

    // States
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    DWORD GetRenderState(D3DRENDERSTATETYPE state) const;
    DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
    DWORD GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;
    void PushStates();
    void PopStates();

    // Transforms
    void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    D3DMATRIX* GetTransformCache(D3DTRANSFORMSTATETYPE type);
    void SetNearPlaneOffset(float offset);

    // Lights
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) const;
    bool IsLightEnabled(DWORD index) const;
    int GetEnabledLightCount() const { return m_enabledLightCount; }
    void SetCurrentLightSet(void* lightSet) { m_pCurrentLightSet = lightSet; }
    void* GetCurrentLightSet() const { return m_pCurrentLightSet; }

    // User clip plane: kept in world space, given to the device in clip space while a vertex
    // shader is bound.
    HRESULT SetClipPlane(DWORD index, const float plane[4]);
    bool IsClipPlaneEnabled() const;
    bool TransformClipPlane();
    bool ApplyClipPlane();
    void UseClipSpaceClipPlane();
    void UseWorldSpaceClipPlane();
    void MarkClipPlaneWorldSpace() { m_clipPlaneWorldSpace = true; }

    // Sets random states through the cache and compares them with the device; false on a mismatch.
    bool SelfTest(unsigned rounds = 1000, unsigned changesPerRound = 5000);

    // Video memory: the tallies and the creation wrappers live in CVideoMemory; these forward.
    CVideoMemory& GetVideoMemory() { return m_videoMemory; }
    const CVideoMemory& GetVideoMemory() const { return m_videoMemory; }
    UINT GetVideoMemoryTotal() const { return m_videoMemory.GetTotal(); }
    void AddLoadedTextureMemory(UINT bytes) { m_videoMemory.AddLoadedTexture(bytes); }
    void AddCreatedTextureMemory(UINT bytes) { m_videoMemory.AddCreatedTexture(bytes); }
    void AddVertexBufferMemory(UINT bytes) { m_videoMemory.AddVertexBuffer(bytes); }
    void AddIndexBufferMemory(UINT bytes) { m_videoMemory.AddIndexBuffer(bytes); }
    void SubtractVideoMemory(UINT bytes) { m_videoMemory.SubtractVertexBuffer(bytes); }
    void SubtractIndexMemory(UINT bytes) { m_videoMemory.SubtractIndexBuffer(bytes); }
    void LogVideoMemory() const { m_videoMemory.Log(); }
    HRESULT CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture) {
        return m_videoMemory.CreateRenderTargetTexture(width, height, format, texture);
    }
    HRESULT CreateRenderTargetTextureD3DX(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture) {
        return m_videoMemory.CreateRenderTargetTextureD3DX(width, height, format, texture);
    }
    HRESULT CreateCubeTexture(UINT edge, D3DFORMAT format, IDirect3DCubeTexture9** texture) {
        return m_videoMemory.CreateCubeTexture(edge, format, texture);
    }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface) {
        return m_videoMemory.CreateDepthStencilSurface(width, height, format, surface);
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer) {
        return m_videoMemory.CreateVertexBuffer(length, usage, fvf, pool, buffer);
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer) {
        return m_videoMemory.CreateIndexBuffer(length, usage, format, pool, buffer);
    }
    HRESULT CreateTextureFromFileEx(LPCSTR file, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture) {
        return m_videoMemory.CreateTextureFromFileEx(file, info, texture);
    }
    HRESULT CreateTextureFromResourceEx(LPCSTR resource, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture) {
        return m_videoMemory.CreateTextureFromResourceEx(resource, info, texture);
    }
    HRESULT CreateTextureFromFileInMemoryEx(LPCVOID data, UINT size, UINT width, UINT height, UINT mipLevels,
                                            D3DFORMAT format, DWORD filter, DWORD mipFilter, D3DXIMAGE_INFO* info,
                                            IDirect3DTexture9** texture) {
        return m_videoMemory.CreateTextureFromFileInMemoryEx(data, size, width, height, mipLevels, format, filter,
                                                             mipFilter, info, texture);
    }
    HRESULT CreateTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DTexture9** texture) {
        return m_videoMemory.CreateTextureFromFileInMemory(data, size, texture);
    }
    HRESULT CreateTextureFromFile(LPCSTR file, IDirect3DTexture9** texture) {
        return m_videoMemory.CreateTextureFromFile(file, texture);
    }
    HRESULT CreateTextureFromResource(LPCSTR resource, IDirect3DTexture9** texture) {
        return m_videoMemory.CreateTextureFromResource(resource, texture);
    }
    HRESULT CreateCubeTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DCubeTexture9** texture) {
        return m_videoMemory.CreateCubeTextureFromFileInMemory(data, size, texture);
    }
    void AddCreatedVertexBuffer(IDirect3DVertexBuffer9* buffer) { m_videoMemory.AddCreatedVertexBuffer(buffer); }
    void AddCreatedIndexBuffer(IDirect3DIndexBuffer9* buffer) { m_videoMemory.AddCreatedIndexBuffer(buffer); }

private:
    // One kind of state (render, texture-stage, sampler): the cache, and per level the change
    // flags and the records of old values.
    struct Record {
        DWORD key;
        DWORD oldValue;
    };
    template <unsigned N>
    struct StateBlock {
        DWORD values[N];
        unsigned char changed[kLevels][N];
        Record records[kLevels][N + 1];
        unsigned recordCount[kLevels];
        unsigned level = 0;
    };
    struct LightSlot {
        BOOL enabled;
        D3DLIGHT9 light;
    };
    enum Kind { kRender, kStage, kSampler };

    template <unsigned N>
    void Set(StateBlock<N>& block, Kind kind, DWORD key, DWORD value);
    template <unsigned N>
    void Restore(StateBlock<N>& block, Kind kind);
    void SendToDevice(Kind kind, DWORD key, DWORD value);
    void LoadDefaults();
    void ResetLights();
    unsigned TransformSlot(D3DTRANSFORMSTATETYPE type) const;

    IDirect3DDevice9* m_pDevice = nullptr;
    D3DCAPS9 m_caps = {};
    StateBlock<kStages * kStageTypes> m_stageStates;
    StateBlock<kSamplers * kSamplerTypes> m_samplerStates;
    StateBlock<kRenderStates> m_renderStates;
    unsigned m_refusedScopes = 0;  // pushes refused beyond the last level, so their pops pair up
    D3DMATRIX m_transforms[15];
    float m_nearPlaneOffset = 0.f;
    LightSlot m_lights[kLights];
    int m_enabledLightCount = 0;
    CDeviceObjectList m_deviceObjects;
    CVideoMemory m_videoMemory;
    void* m_pCurrentLightSet = nullptr;
    float m_clipPlane[4] = {};       // clip space
    float m_worldClipPlane[4] = {};  // world space
    bool m_clipPlaneDirty = true;
    bool m_clipPlaneWorldSpace = true;
};

// The process-wide state cache, created on first use (possibly before any device exists).
inline CStateManager* GetStateManager() { return &ProcessWide<CStateManager>::Get(); }
