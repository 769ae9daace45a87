#pragma once
// The glow post-process: once a frame the chosen part of the scene is drawn into an off-screen
// target (the glow source), blurred, and added back onto the screen over the same rectangle.
// Glow objects are drawn with their own materials, occluders into depth only (alpha-cut geometry
// leaves holes), and source callbacks draw further content.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/BlurRender.h"
#include "Engine/GlowScene.h"
#include "Engine/RenderToTexture.h"

class CStateManager;
class TuningControl;

class Glow {
public:
    explicit Glow(IGlowServices& services);
    ~Glow();
    Glow(const Glow&) = delete;
    Glow& operator=(const Glow&) = delete;

    // Width or height 0: the size of the current render target. Replaces the blur target.
    HRESULT Init(IDirect3DDevice9* device, UINT width, UINT height, int blurSize);
    void Render();

    void AddObject(IGlowGeomObject* object) { m_objects.push_back(object); }
    void ClearObjects() { m_objects.clear(); }
    // Objects without meshes are not taken.
    void AddOccluder(IGlowGeomObject* object);
    void RemoveOccluder(IGlowGeomObject* object);
    void AddOccluderCallback(std::function<void()> callback) { m_occluderCallbacks.push_back(std::move(callback)); }
    // `bounds`, when given, says where the callback can draw anything but black this frame; with
    // every callback saying so (and no glow objects), the source and the blur are drawn only there.
    void AddSourceCallback(std::function<void()> callback, std::function<GlowSourceBounds()> bounds = {}) {
        m_sourceCallbacks.push_back(std::move(callback));
        m_sourceBounds.push_back(std::move(bounds));
    }
    // Not owned; the one it replaces is kept by whoever made it (the own one is freed at the end).
    void SetOccluderMaterial(Material* material) { m_pOpaqueOccluderMaterial = material; }

    bool IsInitialized() const { return m_initialized; }
    IDirect3DTexture9* GetBlurredTexture() const { return m_pBlurredTexture; }
    const D3DXMATRIX& GetTextureSpaceMatrix() const { return m_textureSpaceMatrix; }
    CRandomBlur* GetBlurTarget() const { return m_pBlur.get(); }
    CRenderToTexture& GetSource() { return m_source; }
    const std::vector<IGlowGeomObject*>& GetOccluders() const { return m_occluders; }
    Material* GetOpaqueOccluderMaterial() const { return m_pOpaqueOccluderMaterial; }
    Material* GetAlphaOccluderMaterial() const { return m_pAlphaOccluderMaterial; }

    void SetTotalBlur(float totalBlur) { m_totalBlur = int(totalBlur); }
    void SetNumAdds(float numAdds) { m_numAdds = int(numAdds); }
    void SetUseAdvancedSettings(bool on) { m_useAdvancedSettings = on; }
    void SetAdvancedBlur(float displacement, int iterations, int steps);
    void SetViewportExtents(float left, float top, float right, float bottom);
    void SetUseTextureSpaceOptimization(bool on) { m_useTextureSpaceOptimization = on; }
    void SetDrawSource(bool on) { m_drawSource = on; }
    // To the blur target of the moment; nothing while there is none.
    void SetModulateFactor(float factor);

    int GetTotalBlur() const { return m_totalBlur; }
    int GetNumAdds() const { return m_numAdds; }
    bool GetUseAdvancedSettings() const { return m_useAdvancedSettings; }
    bool GetUseTextureSpaceOptimization() const { return m_useTextureSpaceOptimization; }
    bool GetDrawSource() const { return m_drawSource; }

    // The glow rectangle in fractions of a viewport of that size: (a0, b0)-(a1, b1).
    void ComputeRectangle(float width, float height, float* a0, float* b0, float* a1, float* b1);
    // The source's texels the last frame could light (empty when nothing could glow).
    const RECT& GetLitSourceRect() const { return m_sourceDirty; }

private:
    // The part of the source target (`whole`, its viewport) the source callbacks can light.
    RECT LitSourceRect(const RECT& whole) const;
    // Clears and draws the source where it can be lit; returns that part.
    RECT DrawSource(CStateManager* cache, IDirect3DDevice9* device);
    // With `within`, meshes whose boxes lie outside those planes (the lit part) are left out.
    void DrawOccluders(CStateManager* cache, const D3DXPLANE* within = nullptr);
    void DrawObjects(IDirect3DDevice9* device);
    void ApplyBlurParameters();
    void Composite(IDirect3DDevice9* device, const D3DVIEWPORT9& viewport, float a0, float b0, float a1, float b1,
                   const RECT& lit);

    IGlowServices& m_services;
    std::vector<IGlowGeomObject*> m_objects;
    std::vector<IGlowGeomObject*> m_occluders;
    CRenderToTexture m_source;
    std::unique_ptr<CRandomBlur> m_pBlur;
    bool m_initialized = false;
    Material* m_pOpaqueOccluderMaterial = nullptr;
    Material* m_pAlphaOccluderMaterial = nullptr;
    Material* m_pOwnOpaqueMaterial = nullptr;
    bool m_shareDepth = false;
    int m_totalBlur = 0;
    int m_numAdds = 0;
    bool m_useAdvancedSettings = false;
    float m_advancedDisplacement = 0.f;
    int m_advancedIterations = 0;
    int m_advancedSteps = 0;
    bool m_drawSource = false;
    IDirect3DTexture9* m_pBlurredTexture = nullptr;
    std::vector<std::function<void()>> m_occluderCallbacks;
    std::vector<std::function<void()>> m_sourceCallbacks;
    std::vector<std::function<GlowSourceBounds()>> m_sourceBounds;  // one per source callback, may be empty
    // The source's texels that may be other than black, and the texture they belong to.
    RECT m_sourceDirty{};
    IDirect3DTexture9* m_pSourceDirtyOf = nullptr;
    float m_extentLeft = 0.f, m_extentTop = 0.f, m_extentRight = 0.f, m_extentBottom = 0.f;
    bool m_useTextureSpaceOptimization = true;
    D3DXMATRIX m_textureSpaceMatrix;
};

// Declares the keys under `root` (".TotalBlur", ...) and binds the glow's setters to them; the
// ids (TuningControl::BindingId) let the owner unbind before the glow goes.
std::vector<uint64_t> GlowTuningBindings(Glow* glow, TuningControl* tuning, const std::string& root);
