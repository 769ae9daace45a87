#pragma once
// Blurs a texture by adding many shifted copies of it into a ping-pong pair of render targets;
// the shifts come from a shared table of normally distributed offsets. Fixed-function stages only,
// several taps per draw through as many texture stages as the device offers.
#include <cstddef>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "Engine/ManagedTexture.h"
#include "platform/D3DX9.h"

class CRandomBlur {
public:
    static constexpr size_t kSampleCount = 10000;

    CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int height, int width);
    CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int size);
    ~CRandomBlur();
    CRandomBlur(const CRandomBlur&) = delete;
    CRandomBlur& operator=(const CRandomBlur&) = delete;

    void SetSource(IDirect3DTexture9* source);
    // The blurred picture (owned by the blur or the source itself), or null once not valid.
    IDirect3DTexture9* Render();

    // Passes and taps are clamped at 0; a change of any of the three drops the cached result.
    void SetPassesAndTaps(int passes, int taps, float displacement);
    // The total-blur rule: more blur means more passes and taps, then wider shifts.
    void SetTotalBlur(int totalBlur);
    void SetModulateFactor(float factor) { m_modulateFactor = factor; }
    float GetModulateFactor() const { return m_modulateFactor; }
    void Invalidate() { m_cacheValid = false; }
    bool IsValid() const { return m_valid; }
    void SetQuadSize(int right, int bottom);
    void SetCacheMode(bool on) { m_cacheMode = on; }
    bool IsCacheValid() const { return m_cacheValid; }

    int GetPasses() const { return m_passes; }
    int GetTaps() const { return m_taps; }
    float GetDisplacement() const { return m_displacement; }
    int GetLastTotalBlur() const { return m_lastTotalBlur; }
    void SetLastTotalBlur(int totalBlur) { m_lastTotalBlur = totalBlur; }
    DWORD GetTextureStages() const { return m_textureStages; }
    IDirect3DTexture9* GetSource() const { return m_pSource; }

    // The class-wide parameters of the total-blur rule (5, 4, 1e-4, 5 after every construction).
    static void SetBlurScale(int maxPasses, int maxTaps, float displacementPerUnit, float threshold);
    static const std::vector<D3DXVECTOR2>& GetSampleTable();
    // Passes, taps and displacement the total-blur rule gives for `totalBlur`.
    static void TotalBlurParameters(int totalBlur, int* passes, int* taps, float* displacement);
    // D3DFVF_TEXn for 1..8 stages, none for 0; any other count is logged and gives none.
    static DWORD GetTextureFVF(DWORD stages);
    // Weight byte of a draw: 255 at or above 1, 0 at or below 0, else rounded.
    static DWORD WeightByte(float weight);

private:
    HRESULT RenderPass(IDirect3DTexture9* source, CManagedTexture* target, int pass);
    void DrawSingle(float weight, float u, float v, IDirect3DTexture9* source);
    HRESULT DrawMulti(int first, int count, int pass, IDirect3DTexture9* source, float weight);
    void PassMean(int pass, float* mx, float* my) const;
    void FillQuad(float* vertices, size_t strideFloats, size_t pairOffset, float u, float v) const;
    bool SaveTargets();
    bool RestoreTargets();
    void ReleaseSaved();
    void Fail(unsigned line);
    CManagedTexture* PairEntry(size_t index);
    static void RefillSampleTable();

    RECT m_quad{};
    bool m_valid = true;
    int m_passes = 1;
    int m_taps = 1;
    float m_displacement = 0.f;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DTexture9* m_pSource = nullptr;
    std::vector<boost::intrusive_ptr<CManagedTexture>> m_pair;
    IDirect3DSurface9* m_pSavedDepth = nullptr;
    IDirect3DSurface9* m_pSavedTarget = nullptr;
    D3DVIEWPORT9 m_savedViewport{};
    D3DVIEWPORT9 m_viewport{};
    UINT m_width = 0;
    UINT m_height = 0;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    bool m_cacheMode = false;
    bool m_cacheValid = false;
    int m_lastTotalBlur = 0;
    bool m_modulate = true;
    float m_modulateFactor = 1.f;
    DWORD m_textureStages = 0;
    std::vector<float> m_vertices;
    UINT m_strideBytes = 0;
    size_t m_strideFloats = 0;
    bool m_sourceChanged = false;
};
