#pragma once
// Seaweed: geometry objects of a loaded scene that leave the scene's own drawing and are drawn
// here, farthest first, bent by four travelling waves in a vs.1.1 program (the root of a blade
// still, its tip moving most), lightened and darkened by the same waves and fogged in the
// frame's fog mode. A Perlin wind scale makes gusts. LeavesManager owns one Leaves per seaweed
// object of a scene and the nine programs' shaders. Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Scene/RenderQueue.h"
#include "Underwater/FogSettings.h"
#include "Utils/Timer.h"
#include "Utils/TuningBindings.h"
#include "platform/D3DX9.h"

class CStateManager;
class GeomObject;
class LeavesManager;
class Scene;
class TuningControl;

class Leaves final : public RenderQueueObject, public RenderQueueObjectPart {
public:
    // The render queue's group of transparent parts.
    static constexpr int32_t kGroup = 200000;

    explicit Leaves(LeavesManager* owner);
    Leaves(const Leaves&) = delete;
    Leaves& operator=(const Leaves&) = delete;

    // Takes the object (its meshes stop setting their own vertex format when a program is
    // given); false, with a message, for an object without meshes.
    bool Init(Scene* scene, GeomObject* geometry, IDirect3DVertexShader9* shader,
              IDirect3DVertexDeclaration9* declaration);
    const std::string& GetName() const { return m_name; }
    GeomObject* GetGeomObject() const { return m_pGeometry; }

    // The wave distortion times this moment's wind scale.
    void UpdateWindScale();
    // Minus the distance from the scene's current camera; nothing without a camera.
    void UpdateSortDistance();
    float GetSortKey() const { return m_key; }

    // RenderQueueObject: one part, itself.
    int GetPartCount() override { return 1; }
    RenderQueueObjectPart* GetPart(unsigned) override { return this; }
    // RenderQueueObjectPart.
    void Render() override;
    void UpdateSortKey() override { UpdateSortDistance(); }

    // Program state before a draw (LeavesShaders.cpp).
    void ApplyShaderConstants();
    void ApplyShadowShaderConstants();
    void ApplyEffectVariables();

    void SetWaveDistort(float x, float y, float z);
    void SetWaveDistortX(const D3DXVECTOR4& v) { m_waveDistort[0] = v; }
    void SetWaveDistortY(const D3DXVECTOR4& v) { m_waveDistort[1] = v; }
    void SetWaveDistortZ(const D3DXVECTOR4& v) { m_waveDistort[2] = v; }
    const D3DXVECTOR4& GetWaveDistortX() const { return m_waveDistort[0]; }
    const D3DXVECTOR4& GetWaveDistortY() const { return m_waveDistort[1]; }
    const D3DXVECTOR4& GetWaveDistortZ() const { return m_waveDistort[2]; }
    void SetWaveDirX(const D3DXVECTOR4& v) { m_waveDirX = v; }
    void SetWaveDirY(const D3DXVECTOR4& v) { m_waveDirY = v; }
    void SetWaveSpeed(const D3DXVECTOR4& v) { m_waveSpeed = v; }
    void SetLightingWaveScale(const D3DXVECTOR4& v) { m_lightingWaveScale = v; }
    void SetLightingScaleBias(const D3DXVECTOR4& v) { m_lightingScaleBias = v; }
    void SetWaveFrequency(float f) { m_waveFrequency = f; }
    void SetWindMaxScale(float s) { m_windMaxScale = s; }
    void SetWindMinScale(float s) { m_windMinScale = s; }
    void SetWindChangeFrequency(float f) { m_windChangeFrequency = f; }
    void SetAmbientColor(const D3DXVECTOR4& c) { m_ambientColor = c; }
    void SetLighting(bool on) { m_lighting = on; }
    bool GetLighting() const { return m_lighting; }
    void SetEffectMode(bool on) { m_effectMode = on; }
    bool GetEffectMode() const { return m_effectMode; }
    void SetProjectedShadows(bool on) { m_projectedShadows = on; }
    void SetShadowProjection(const D3DXMATRIX& m) { m_shadowProjection = m; }
    void SetVertexShader(IDirect3DVertexShader9* shader) { m_pVertexShader = shader; }
    void SetDeclaration(IDirect3DVertexDeclaration9* declaration) { m_pDeclaration = declaration; }
    void SetShadowVertexShader(IDirect3DVertexShader9* shader) { m_pShadowVertexShader = shader; }
    void SetShadowDeclaration(IDirect3DVertexDeclaration9* declaration) { m_pShadowDeclaration = declaration; }

    // Read back by tests and the manager.
    IDirect3DVertexShader9* GetVertexShader() const { return m_pVertexShader; }
    IDirect3DVertexDeclaration9* GetDeclaration() const { return m_pDeclaration; }
    IDirect3DVertexShader9* GetShadowVertexShader() const { return m_pShadowVertexShader; }
    IDirect3DVertexDeclaration9* GetShadowDeclaration() const { return m_pShadowDeclaration; }
    const D3DXVECTOR4& GetScaledDistort(int axis) const { return m_scaledDistort[size_t(axis)]; }
    float GetWaveFrequency() const { return m_waveFrequency; }
    float GetWindMinScale() const { return m_windMinScale; }
    float GetWindMaxScale() const { return m_windMaxScale; }
    float GetWindChangeFrequency() const { return m_windChangeFrequency; }
    const D3DXVECTOR4& GetWaveDirX() const { return m_waveDirX; }
    const D3DXVECTOR4& GetWaveDirY() const { return m_waveDirY; }
    const D3DXVECTOR4& GetWaveSpeed() const { return m_waveSpeed; }
    const D3DXVECTOR4& GetLightingWaveScale() const { return m_lightingWaveScale; }
    const D3DXVECTOR4& GetLightingScaleBias() const { return m_lightingScaleBias; }
    const D3DXVECTOR4& GetAmbientColor() const { return m_ambientColor; }
    CLocalTimer& GetTimer() { return m_timer; }

private:
    // Registers c0..c25 shared by the plain and projected-shadow programs, up to c21-c24.
    void WriteWaveConstants(IDirect3DDevice9* device, bool lightingRegisters);

    LeavesManager* m_pOwner;
    CStateManager* m_pStateManager;
    IDirect3DDevice9* m_pDevice;
    bool m_initialized = false;
    bool m_meshesUseDeclaration = false;  // as Init left the meshes' flag
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    IDirect3DVertexShader9* m_pVertexShader = nullptr;
    CLocalTimer m_timer;
    Scene* m_pScene = nullptr;
    GeomObject* m_pGeometry = nullptr;
    std::array<D3DXVECTOR4, 3> m_waveDistort{};
    D3DXVECTOR4 m_waveDirX{0, 0, 0, 0}, m_waveDirY{0, 0, 0, 0}, m_waveSpeed{0, 0, 0, 0};
    D3DXVECTOR4 m_lightingWaveScale{0, 0, 0, 0}, m_lightingScaleBias{0, 0, 0, 0};
    std::string m_name;
    float m_waveFrequency = 1.0f;
    float m_windMaxScale = 1.0f, m_windMinScale = 1.0f, m_windChangeFrequency = 0.0f;
    std::array<D3DXVECTOR4, 3> m_scaledDistort{};
    D3DXMATRIX m_shadowProjection;
    IDirect3DVertexDeclaration9* m_pShadowDeclaration = nullptr;
    IDirect3DVertexShader9* m_pShadowVertexShader = nullptr;
    bool m_projectedShadows = false;
    D3DXVECTOR4 m_ambientColor{1, 1, 1, 1};
    bool m_lighting = true;
    bool m_effectMode = false;
};

// The objects one group of the groups file selected.
struct LeavesGroup {
    std::string name;
    std::vector<GeomObject*> objects;
};

class LeavesManager {
public:
    explicit LeavesManager(Scene* scene);
    // The file-driven form: reads the groups file, adds their leaves and, with a tuning
    // control, binds each group's keys under `tuningRoot` + "." + the group's name.
    LeavesManager(Scene* scene, TuningControl* tuning, const std::string& tuningRoot, const std::string& groupsFile);
    ~LeavesManager();
    LeavesManager(const LeavesManager&) = delete;
    LeavesManager& operator=(const LeavesManager&) = delete;

    // Takes the named geometry object out of the scene's drawing and draws it as seaweed; null,
    // with a message, when the scene has no such object or it has no meshes.
    Leaves* AddLeaves(const std::string& name);
    // The first added with that name.
    Leaves* FindLeaves(const std::string& name) const;
    // Keeps the frame's fog and gives every Leaves its programs for it (creating them on first
    // need) or, in effect mode, its object's fog overrides.
    void SelectShaders(const FogSettings& fog);
    size_t GetCount() const { return m_leaves.size(); }
    Leaves* GetLeaves(size_t index) const { return index < m_leaves.size() ? m_leaves[index].get() : nullptr; }
    const FogSettings& GetFogSettings() const { return m_fog; }
    void UpdateSortDistances();
    void SortLeaves();
    // Farthest first; without a current camera the order is kept.
    void RenderAll();
    void SetWaveFrequencyAll(float frequency);
    void SetLighting(bool on);
    void SetEffectMode(bool on);

    void LoadGroupsFile(const std::string& fileName);
    void BindAllGroupsTuning();
    void BindGroupTuning(const LeavesGroup& group, const std::string& objectName);
    const std::vector<LeavesGroup>& GetGroups() const { return m_groups; }

private:
    struct ShaderPair {
        IDirect3DVertexDeclaration9* declaration = nullptr;
        IDirect3DVertexShader9* shader = nullptr;
    };
    // Slots 0-2: plain programs for linear, exponential and squared exponential fog; 3-5: the
    // projected-shadow programs for the same kinds.
    static int FogKind(int32_t mode);
    void ReadGroups(const std::vector<std::string>& lines);

    TuningControl* m_pTuning = nullptr;
    std::string m_tuningRoot;
    Scene* m_pScene;
    FogSettings m_fog;
    std::vector<std::unique_ptr<Leaves>> m_leaves;
    std::array<ShaderPair, 6> m_shaders{};
    std::vector<LeavesGroup> m_groups;
    bool m_lighting = true;
    bool m_effectMode = false;
    std::vector<Tuning::BindingId> m_bindings;
};

// The seaweed programs from their files in the main storage, assembled, with their vertex
// declaration. False (out-arguments untouched) below vs 1.1 without a message, or with one for
// a missing file, an assembly error or a refused shader.
bool CreateLeavesVertexShader(IDirect3DVertexShader9** shader, IDirect3DVertexDeclaration9** declaration,
                              const std::string& fileName);
bool CreateLeavesShadowVertexShader(IDirect3DVertexShader9** shader, IDirect3DVertexDeclaration9** declaration,
                                    const std::string& fileName);
