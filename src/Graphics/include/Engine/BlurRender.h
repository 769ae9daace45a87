#pragma once
// Blurs a texture by adding many shifted copies of it into a ping-pong pair of render targets;
// the shifts come from a shared table of normally distributed offsets. Fixed-function stages only,
// several taps per draw through as many texture stages as the device offers.
#include <cstddef>
#include <memory>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "Engine/ManagedTexture.h"
#include "Engine/RenderToTexture.h"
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
    // The part of the source, in fractions of its size, outside which it is black: the passes then
    // draw only as far as their taps carry the lit part, and leave black what they would have left
    // black. Only for targets whose black is exact (8-bit and smaller colour formats).
    void SetLitArea(float left, float top, float right, float bottom);
    void SetLitEverywhere();
    // The texels of the last result outside which it is black (its whole size when not known).
    const RECT& GetResultRect() const { return m_resultRect; }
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
    static bool KeepsAlpha(D3DFORMAT format);

private:
    // Draws the pass within `region` of the target (texels) and leaves the rest black.
    HRESULT RenderPass(IDirect3DTexture9* source, size_t slot, int pass, const RECT& region);
    // True when a pass is one draw that covers the region and the target has no alpha.
    bool WritesWholeRegion(int stages, const RECT& region) const;
    // How far, in texels, a pass's taps read from the texel they write.
    void PassReach(int pass, LONG* x, LONG* y) const;
    // The lit part in texels of a picture of that size (all of it when not known).
    RECT LitRect(UINT width, UINT height) const;
    // The target texels the lit part of a source of that size can reach in the first pass.
    RECT LitTexels(UINT sourceWidth, UINT sourceHeight) const;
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
    bool m_litKnown = false;
    float m_lit[4] = {0.f, 0.f, 1.f, 1.f};
    // Per pair entry: the texels that may be other than black, and the texture they belong to.
    RECT m_dirty[2] = {};
    IDirect3DTexture9* m_pDirtyOf[2] = {};
    RECT m_resultRect{};
};

class CStateManager;

// Keeps the bright parts of a picture: source plus the diffuse colour minus a threshold colour,
// summed over the channels, scaled up steeply and multiplied by the source, so texels below the
// threshold go black and those above keep their own colour. Eight fixed-function stages.
class CBrillianceSelector {
public:
    static constexpr DWORD kStages = 8;

    // Its target: width x height in `format`, made on first use and again after a device reset.
    CBrillianceSelector(UINT width, UINT height, D3DFORMAT format);
    ~CBrillianceSelector();
    CBrillianceSelector(const CBrillianceSelector&) = delete;
    CBrillianceSelector& operator=(const CBrillianceSelector&) = delete;

    void SetThreshold(D3DCOLOR threshold);
    D3DCOLOR GetThreshold() const { return m_threshold; }
    // Added to the source before the threshold comes off (the vertex colour of the quad).
    void SetDiffuse(D3DCOLOR diffuse) { m_diffuse = diffuse; }
    // The bright parts of `source`, in the selector's own target; null when that cannot be drawn.
    // The device's targets and viewport are put back.
    IDirect3DTexture9* Render(IDirect3DDevice9* device, IDirect3DTexture9* source);
    // The 1x1 texture holding the threshold colour (filled on use).
    IDirect3DTexture9* GetThresholdTexture();

private:
    void SetStages(CStateManager* cache, IDirect3DDevice9* device, IDirect3DTexture9* source,
                   IDirect3DTexture9* threshold) const;

    boost::intrusive_ptr<CManagedTexture> m_pTarget;
    boost::intrusive_ptr<CManagedTexture> m_pThreshold;
    IDirect3DTexture9* m_pFilledThreshold = nullptr;  // the texture that holds m_threshold now
    D3DCOLOR m_threshold = 0xFF808080;
    D3DCOLOR m_diffuse = 0;
    UINT m_width;
    UINT m_height;
};

// Redirects the scene into a texture of its own between BeginScene and Render, then puts it on
// the screen with a soft haze added: the picture (or only its bright parts) smeared into two
// small layers, first across and then down, and added back at a low alpha.
class CLayeredBlur {
public:
    static constexpr UINT kLayerSize = 512;
    static constexpr int kSmearSteps = 5;
    static constexpr int kSmearStepPixels = 2;
    static constexpr DWORD kFirstSmearAlpha = 5;
    static constexpr DWORD kLastSmearAlpha = 50;
    static constexpr DWORD kScreenAlpha = 100;

    CLayeredBlur();
    ~CLayeredBlur();
    CLayeredBlur(const CLayeredBlur&) = delete;
    CLayeredBlur& operator=(const CLayeredBlur&) = delete;

    // Width or height 0: the size of the current render target.
    HRESULT Init(IDirect3DDevice9* device, UINT width, UINT height);
    // With a selector only the parts brighter than `threshold` are smeared.
    void UseBrillianceSelector(bool on, D3DCOLOR threshold = 0xFF808080);
    CBrillianceSelector* GetBrillianceSelector() const { return m_pSelector.get(); }
    // Scene draws from here on land in the blur's own texture.
    HRESULT BeginScene();
    // Puts the scene on the screen and adds the smeared layers; E_FAIL without a BeginScene.
    HRESULT Render();
    bool IsInitialized() const { return m_scene.IsInitialized(); }
    // Alpha of smear step `step` (0 = the widest shift, the faintest copy).
    static DWORD SmearAlpha(int step);

private:
    HRESULT Smear(IDirect3DTexture9* source, CManagedTexture* layer, bool across);

    IDirect3DDevice9* m_pDevice = nullptr;
    CRenderToTexture m_scene;
    std::unique_ptr<CBrillianceSelector> m_pSelector;
    boost::intrusive_ptr<CManagedTexture> m_layers[2];
    bool m_inScene = false;
};
