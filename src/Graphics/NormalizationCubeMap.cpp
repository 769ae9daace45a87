// The normalization cube: every texel holds its own direction, normalized and packed as colour.
#include "NormalizationCubeMap.h"

#include "Engine/StateManager.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

namespace {

// Fill divides by a literal 256, so the two have to change together.
constexpr UINT kEdge = 256;

// Maps -1..1 to 0..255 with rounding and clamps the ends: -1 gives 0, 0 gives 128, 1 gives 255.
BYTE ToByte(float k) {
    const float value = k * 0.5f + 0.5f;
    if (value >= 1) return 255;
    if (value <= 0) return 0;
    return BYTE(int(value * 255 + 0.5f));
}

// The direction of texel (u, v) on a face, in the order of D3DCUBEMAP_FACES.
D3DXVECTOR3 FaceDirection(UINT face, float u, float v) {
    // One component is always 1 or -1, the face's axis, so the vector is never zero and can be
    // normalized.
    switch (face) {
        case 0: return {1, -v, -u};
        case 1: return {-1, -v, u};
        case 2: return {u, 1, v};
        case 3: return {u, -1, -v};
        case 4: return {u, -v, 1};
        default: return {-u, -v, -1};
    }
}

}  // namespace

CNormalizationCubeMap& GetNormalizationCubeMap() { return ProcessWide<CNormalizationCubeMap>::Get(); }

CNormalizationCubeMap::~CNormalizationCubeMap() {
    if (m_pCube) m_pCube->Release();
}

bool CNormalizationCubeMap::Get(IDirect3DCubeTexture9** cube) {
    if (m_failed) return false;
    // Fill runs only if Create succeeded. Nothing here clears m_failed, so one failure is final
    // and isn't retried on each draw.
    if (!m_pCube && (!Create() || !Fill())) m_failed = true;
    *cube = m_pCube;
    return true;
}

bool CNormalizationCubeMap::Create() {
    IDirect3DDevice9* device = GetStateManager()->GetDevice();
    // A missing device takes the same failure path as a refused texture.
    const HRESULT hr = device ? device->CreateCubeTexture(kEdge, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &m_pCube,
                                                          nullptr)
                              : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        m_pCube = nullptr;
        LogMessage(GetMainLog(), "Failed to create normalization cube map: %s\n", DXGetErrorStringA(hr));
        return false;
    }
    D3DSURFACE_DESC desc{};
    m_pCube->GetLevelDesc(0, &desc);
    // The level description covers a single face, hence the factor of six.
    GetStateManager()->GetVideoMemory().AddCreatedTexture(6 * GetSurfaceMemorySize(desc));
    return true;
}

bool CNormalizationCubeMap::Fill() {
    for (UINT face = 0; face < 6; ++face) {
        IDirect3DSurface9* surface = nullptr;
        // GetCubeMapSurface adds a reference, so each path after it releases the surface.
        if (FAILED(m_pCube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface))) return false;
        D3DLOCKED_RECT locked{};
        if (const HRESULT hr = surface->LockRect(&locked, nullptr, 0); FAILED(hr)) {
            LogMessage(GetMainLog(), "Failed to lock normalization cube map face: %s\n", DXGetErrorStringA(hr));
            surface->Release();
            return false;
        }
        for (UINT r = 0; r < kEdge; ++r) {
            // Rows are stepped in bytes by Pitch, which may exceed the 1024 bytes of 256 texels.
            DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + size_t(r) * size_t(locked.Pitch));
            // Runs from -1 at row 0 through exactly 0 at row 128 to 0.9921875 at row 255.
            const float v = float(r) / 256.0f * 2.0f - 1.0f;
            for (UINT c = 0; c < kEdge; ++c) {
                const float u = float(c) / 256.0f * 2.0f - 1.0f;
                D3DXVECTOR3 direction = FaceDirection(face, u, v);
                D3DXVec3Normalize(&direction, &direction);
                // x goes to red, y to green, z to blue: texel (128, 128) of face 4 points along +z
                // and packs to 0x8080FF.
                row[c] = DWORD(ToByte(direction.x)) << 16 | DWORD(ToByte(direction.y)) << 8 | ToByte(direction.z);
            }
        }
        surface->UnlockRect();
        surface->Release();
    }
    return true;
}
