#pragma once
// A material's own working copy of the effect it selected, with the selection, per-map and
// per-frame bindings, the OmniPass light machinery and the meta-effect compile state.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/EffectUpdate.h"
#include "Engine/Effect.h"
#include "Engine/Material.h"
#include "Engine/Technique.h"
#include "MaterialMaps.h"
#include "Utils/Timer.h"

class CStateManager;
class ILightSet;

struct MapSlot {
    std::string name;
    int id = 0;
    bool present = false;
};

// The seven per-map variables a technique may declare for one slot.
class MapVariableBinding {
public:
    enum : uint8_t {
        Texture = 1,
        TexCoordIndex = 2,
        TransformMatrix = 4,
        TransformFlags = 8,
        AddressU = 16,
        AddressV = 32,
        Drift = 64
    };
    void Bind(Technique& technique, const std::string& slotName);
    void Apply(MaterialMaps& maps, int id, bool force);
    uint8_t GetFlags() const { return m_flags; }

private:
    uint8_t m_flags = 0;
    EffectVariablePtr m_variables[7];
};

enum FrameVariableId : int {
    FvWorldViewProjectionMatrix = 0,
    FvViewProjectionMatrix = 1,
    FvWorldViewMatrix = 2,
    FvWorldMatrix = 3,
    FvInverseWorldMatrix = 4,
    FvEyePosition = 5,
    FvTextureFactor = 6,
    FvInverseTransposeWorldMatrix = 7,
    FvNormalizationCubeMap = 8,
    FvLightPosition = 9,
    FvLightRangeValues = 10,
    FvLightMaterialAmbient = 11,
    FvLightMaterialDiffuse = 12,
    FvLightMaterialSpecular = 13,
    FvMaterialDiffuse = 14,
    FvEnvironmentType = 15,
    FvInverseTransposeWorldViewMatrix = 16,
    FvSpecularType = 17,
    FvInverseTransposeViewMatrix = 18,
    FvFogColor = 20,
    FvFogDensity = 21,
    FvFogLinearParameters = 22,
    FvAmbient = 23,
    FvAmbientColor = 24,
    FvLightRange = 25,
    FvLightDirection = 26,
    FvShaderLightParameters = 27,
    FvTime = 28,
    FvProjectionMatrix = 29,
    FvViewMatrix = 30,
    FvDepthBias = 31,
    FvClipPlane = 32,
    FvDiffuseBlend = 33,
};

struct FrameVariableBinding {
    EffectVariablePtr variable;
    FrameVariableId id;
};

class MaterialEffect : public Effect {
public:
    explicit MaterialEffect(Material* owner);
    // The material's copy: every field of `other`, the slots pointing at the copy's own maps.
    MaterialEffect(const MaterialEffect& other, Material* owner);
    ~MaterialEffect();
    MaterialEffect& operator=(const MaterialEffect&) = delete;

    // Selection
    void SelectEffect();
    void ChooseTechnique();
    bool SetTechnique(const std::string& name);
    void ApplyPass(int passIndex);
    // The selection failure, logged with the drawn object's name on the first pass only.
    void ReportFailureOnce();
    int OmniPassLightSlot(int passIndex) const;
    uint32_t ComputePassCount() const;
    // Takes `source` as the working copy (an effect copy; onto itself changes nothing).
    void CopyEffect(const Effect& source);

    // Map bindings
    void BindMapVariables(Technique& technique);
    void ApplyMapVariables(int lightSlot);

    // Frame variables and lights
    void BindFrameVariables(Technique& technique, std::vector<FrameVariableBinding>& list);
    void UpdateFrameVariables(int lightSlot);
    void BindLightVariables();
    void SetLightVariables(int lightSlot);
    void ApplyOmniPass(int passIndex);
    void ApplyAmbientPass(int passIndex);
    void SetupAmbientEffect();
    void BindAmbientVariables();

    // Colour mix and meta effects
    void ApplyColorMix();
    void CompileMetaEffect();
    bool BindTexCoordIndexVariable(const std::string& name);
    void RefreshTexCoordTable();

    Material* m_pOwner;
    bool m_effectFound = false;
    bool m_staticReset = false;
    bool m_reportFailure = true;
    std::string m_effectPattern = "Basic.*";
    Technique* m_pTechnique = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    CStateManager* m_pStateManager;
    CLocalTimer m_timer;
    std::array<MapSlot, MapSlotCount> m_slots;
    MaterialMaps m_maps;
    std::array<MapVariableBinding, MapSlotCount> m_mapBindings;
    std::vector<FrameVariableBinding> m_frameBindings;
    bool m_omniPass = false;
    Effect* m_pAmbientEffect = nullptr;  // the manager's, not owned
    Technique m_ambientTechnique;
    EffectVariablePtr m_lightVariables[8];
    MapVariableBinding m_ambientDiffuse, m_ambientLight, m_ambientEnvironment, m_ambientBump, m_ambientEnvAlpha;
    EffectVariablePtr m_ambientTextureFactor;
    std::string m_ambientEffectPattern = "Basic.*";
    std::vector<D3DXVECTOR4> m_scratch[8];  // per light array variable; grows to its declared size
    uint32_t m_passCount = 1;
    bool m_techniqueReady = false;
    bool m_texCoordChanged = false;
    std::map<int, int32_t> m_texCoordTable;
    std::string m_chosenTechnique;

private:
    void InitSlots();
    void LogSelectionFailure(const char* who, const std::string& pattern) const;
    std::vector<std::string> PresentMapNames() const;
    const ILightSet* LightSet() const;
    void WriteFrameVariable(const FrameVariableBinding& binding, int lightSlot);
    void WriteLightFrameVariable(EffectVariable& variable, FrameVariableId id, int lightSlot);

    // Keeps the material registered with the effect manager for its life.
    class Observer : public EffectUpdateObserver {
    public:
        explicit Observer(Material* owner);
        void OnEffectUpdate(const std::shared_ptr<Effect>& effect) override;

    private:
        Material* m_pOwner;
    };
    Observer m_observer;
};

// The 32 bits of a state value read as an IEEE single.
float DwordAsFloat(DWORD value);
// The process-wide switch that dumps every compiled meta effect to "CompiledMetaEffects".
void SetWriteCompiledMetaEffects(bool write);
