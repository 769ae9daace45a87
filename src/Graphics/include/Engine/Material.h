#pragma once
// The surface description every drawn mesh carries: material colours, culling and alpha
// reference, eleven texture-map slots, JSON metadata and named integer variables. It picks an
// effect by the names of the maps it holds, feeds that effect's variables each frame and
// applies one pass of the chosen technique before each draw.
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "Engine/EffectVariable.h"
#include "platform/D3DX9.h"

class MaterialEffect;
class Map;
class Technique;
class TuningControl;
namespace ScenePack {
class Material;
class TextureImage;
}  // namespace ScenePack

// The pack's texture images by name (not owned).
typedef std::map<std::string, const ScenePack::TextureImage*> PackImagesByName;

// What texture maps need of the scene they load into (Engine/Map.h).
class IMapScene;

struct MaterialVariable {
    EffectVariablePtr variable;  // null until bound
    bool isStatic = false;
    int32_t value = 0;
};

enum MaterialMapId : int {
    MapDiffuse = 0,
    MapDiffuse2 = 1,
    MapDiffuse3 = 2,
    MapBump = 3,
    MapEnvironment = 4,
    MapAlpha = 5,
    MapLight = 6,
    MapDiffuseAlpha = 7,
    MapEnvironmentAlpha = 8,
    MapProjection = 9,
    MapSpecular = 10,
    MapSlotCount = 11,
    MapUnknown = 11,
};

// The map ids the pack loader skips, process-wide (tests reset it with ResetProcessWide).
struct DisabledMapIds {
    std::set<int> ids;
};

class Material {
public:
    typedef std::map<std::string, MaterialVariable> VariableMap;
    typedef std::map<std::string, const int32_t*> MetaVariableValues;

    Material();
    Material(const ScenePack::Material& pack, const PackImagesByName& images, IMapScene* scene);
    Material(const Material& source, const std::string& newName);
    virtual ~Material();
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Called when an effect file was loaded again.
    virtual void OnEffectUpdate(const std::string& effectName);

    // Per pass, after EnsureTechnique.
    HRESULT ApplyPass(IDirect3DDevice9* device, int passIndex);
    uint32_t GetPassCount();
    bool HasPassCountOverride() const { return m_passCountOverride; }
    bool NeedsTangents() const;
    bool HasAlphaMap() const;

    // Selection
    void EnsureTechnique();
    bool IsReady() const;
    Technique* GetTechnique() const;
    // Ensures, then the technique when ready, else null.
    Technique* GetReadyTechnique();
    bool SetTechnique(const std::string& name);
    bool IsOmniPass() const;
    Technique* GetAmbientTechnique() const;

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    MaterialEffect* GetEffectState() const { return m_pEffect.get(); }
    Map* GetMap(int id) const;
    bool IsSlotPresent(int id) const;
    uint32_t GetPresentSlotMask() const;
    void SetSlotPresent(int id, bool present);
    void SetMapFrameRate(int id, uint32_t rate);

    D3DMATERIAL9& GetD3DMaterial() { return m_material; }
    const D3DMATERIAL9& GetD3DMaterial() const { return m_material; }
    bool IsTwoSided() const { return m_twoSided; }
    void SetTwoSided(bool twoSided) { m_twoSided = twoSided; }
    void SetAlphaRef(uint32_t value) { m_alphaRef = value; }
    uint32_t GetAlphaRef() const { return m_alphaRef; }

    void SetMaterialVariable(const std::string& name, int32_t value);
    const VariableMap& GetMaterialVariables() const { return m_variables; }
    VariableMap& GetMaterialVariables() { return m_variables; }
    MetaVariableValues& GetMetaVariables() { return m_metaVariables; }
    void ApplyMaterialVariables();

    void SetEffectPattern(const std::string& pattern);
    void SetAmbientEffectPattern(const std::string& pattern);

    bool IsDirty() const { return m_dirty; }
    void SetDirty() { m_dirty = true; }
    // The JSON metadata as text ("null" when none).
    std::string GetMetadataText() const;

    void PrintMaps() const;

    // The process-wide table of map ids the pack loader skips (empty unless something disables one).
    static bool IsMapIdEnabled(int id);
    static void DisableMapId(int id);
    // Map id of a pack texture map type name; MapUnknown for anything else (case-sensitive).
    static int MapIdFromTypeName(const std::string& typeName);

private:
    friend class MaterialEffect;
    struct Metadata;
    void LoadMaps(const ScenePack::Material& pack, const PackImagesByName& images, IMapScene* scene);

    D3DMATERIAL9 m_material;
    std::string m_name;
    bool m_twoSided = true;
    std::unique_ptr<MaterialEffect> m_pEffect;
    uint32_t m_alphaRef = 0;
    VariableMap m_variables;
    bool m_passCountOverride = false;
    uint32_t m_passCountOverrideValue = 0;
    MetaVariableValues m_metaVariables;
    bool m_dirty = true;
    std::unique_ptr<Metadata> m_pMetadata;
};

// A bare material with all colours and the power zero; the caller owns it.
Material* CreateDefaultMaterial();

// Binds every ParamX..W of every variable of the technique to the tuning key prefix + param;
// a change writes that one component of the material's variable of that name. The ids of the
// bindings are appended to `bindings` when given, so an owner can unbind them before it goes.
void MakeMaterialVariableSetter(Technique* technique, Material* material, TuningControl* control,
                                const std::string& prefix, std::vector<uint64_t>* bindings = nullptr);
void MakeTechniqueVariableSetter(Technique* technique, TuningControl* control, const std::string& prefix);

// The depth bias of the materials' extra light passes, process-wide (0.001 at start); the
// application binds it to "MultipassDepthBias".
void SetMultipassDepthBias(float value);
float GetMultipassDepthBias();
