#pragma once
// The renderer's size rule for its video-memory estimate, the tallies kept by it with the creation
// wrappers that feed them, and the names of formats in log lines.
#include <vector>

#include "platform/D3DX9.h"

// 4 for A8R8G8B8, X8R8G8B8, D24S8, D24X8, G16R16F; 2 for R5G6B5, A1R5G5B5, A4R4G4B4, R16F; else 0.
UINT GetBytesPerPixel(D3DFORMAT format);
// One level: DXT1 (w*h/16)*8, DXT2..5 w*h, others bytes-per-pixel * w * h.
UINT GetLevelMemorySize(UINT width, UINT height, D3DFORMAT format);
UINT GetSurfaceMemorySize(const D3DSURFACE_DESC& desc);
// Sum over the levels; 0 for null.
UINT GetTextureMemorySize(IDirect3DTexture9* texture);
// 6 times the sum over the levels of a face; 0 for null.
UINT GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture);

// What the renderer has put into video memory, in bytes by kind (textures are only ever added),
// and the wrappers that create resources on the device and count them on success.
class CVideoMemory {
public:
    void SetDevice(IDirect3DDevice9* device) { m_pDevice = device; }

    UINT GetTotal() const { return m_total; }
    UINT GetVertexBufferBytes() const { return m_vertexBuffers; }
    UINT GetIndexBufferBytes() const { return m_indexBuffers; }
    UINT GetLoadedTextureBytes() const { return m_loadedTextures; }
    UINT GetCreatedTextureBytes() const { return m_createdTextures; }

    void AddLoadedTexture(UINT bytes);
    void AddCreatedTexture(UINT bytes);
    void AddVertexBuffer(UINT bytes);
    void AddIndexBuffer(UINT bytes);
    void SubtractVertexBuffer(UINT bytes);
    void SubtractIndexBuffer(UINT bytes);
    void Log() const;

    HRESULT CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture);
    HRESULT CreateRenderTargetTextureD3DX(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture);
    HRESULT CreateCubeTexture(UINT edge, D3DFORMAT format, IDirect3DCubeTexture9** texture);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer);
    HRESULT CreateTextureFromFileEx(LPCSTR file, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture);
    HRESULT CreateTextureFromResourceEx(LPCSTR resource, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture);
    HRESULT CreateTextureFromFileInMemoryEx(LPCVOID data, UINT size, UINT width, UINT height, UINT mipLevels,
                                            D3DFORMAT format, DWORD filter, DWORD mipFilter, D3DXIMAGE_INFO* info,
                                            IDirect3DTexture9** texture);
    HRESULT CreateTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DTexture9** texture);
    HRESULT CreateTextureFromFile(LPCSTR file, IDirect3DTexture9** texture);
    HRESULT CreateTextureFromResource(LPCSTR resource, IDirect3DTexture9** texture);
    HRESULT CreateCubeTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DCubeTexture9** texture);
    // Buffers created here or by the buffer managers (bookkeeping only; nothing is released).
    void AddCreatedVertexBuffer(IDirect3DVertexBuffer9* buffer) { m_createdVertexBuffers.push_back(buffer); }
    void AddCreatedIndexBuffer(IDirect3DIndexBuffer9* buffer) { m_createdIndexBuffers.push_back(buffer); }

private:
    HRESULT CountLoaded(HRESULT hr, IDirect3DTexture9** texture);

    IDirect3DDevice9* m_pDevice = nullptr;
    UINT m_total = 0;
    UINT m_vertexBuffers = 0;
    UINT m_indexBuffers = 0;
    UINT m_loadedTextures = 0;
    UINT m_createdTextures = 0;
    std::vector<IDirect3DVertexBuffer9*> m_createdVertexBuffers;
    std::vector<IDirect3DIndexBuffer9*> m_createdIndexBuffers;
};

// "D3DFMT_A8R8G8B8" and so on; "UNKNOWN FORMAT" for a value without a name.
const char* GetFormatName(D3DFORMAT format);
