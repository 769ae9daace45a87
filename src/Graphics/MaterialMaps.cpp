// The eleven maps of a material, constructed as the slot table sets them up.
#include "MaterialMaps.h"

#include "Engine/Map.h"

// Holds the maps by value, so one allocation covers them all and the defaulted copy of this struct
// copies each map.
struct MaterialMaps::Slots {
    DiffuseMap diffuse, diffuse2, diffuse3, bump;
    EnvironmentMap environment;
    AlphaMap alpha;
    LightMap light;
    DiffuseAlphaMap diffuseAlpha;
    AlphaMap environmentAlpha;
    ProjectionMap projection;
    EnvironmentMap specular;

    Map* Get(int id) {
        // The position in this array is the slot id, so its order must match the slot constants.
        // An id out of range gives null, which most MaterialMaps methods dereference unchecked;
        // they need a valid id.
        Map* const maps[MapSlotCount] = {&diffuse,      &diffuse2, &diffuse3,         &bump,       &environment, &alpha,
                                         &light,        &diffuseAlpha, &environmentAlpha, &projection, &specular};
        return id >= 0 && id < MapSlotCount ? maps[id] : nullptr;
    }
};

MaterialMaps::MaterialMaps() : m_pSlots(std::make_unique<Slots>()) {
    // A braced list in a range-for needs one element type, hence the cast of the combined map to
    // its base. The factor 255 is full alpha, which WriteFrameVariable turns into 0xFF000000.
    for (DiffuseMap* map : {&m_pSlots->diffuse, &m_pSlots->diffuse2, &m_pSlots->diffuse3, &m_pSlots->bump,
                            static_cast<DiffuseMap*>(&m_pSlots->diffuseAlpha)})
        map->SetAlphaFactor(255);
    m_pSlots->alpha.SetTypeId(5);
    m_pSlots->environmentAlpha.SetTypeId(5);
}

// Copies the maps into a new table, so the two materials do not share slots.
MaterialMaps::MaterialMaps(const MaterialMaps& other) : m_pSlots(std::make_unique<Slots>(*other.m_pSlots)) {}

// Defined here because unique_ptr needs the complete Slots type to delete it.
MaterialMaps::~MaterialMaps() = default;

Map* MaterialMaps::Get(int id) const { return m_pSlots->Get(id); }

bool MaterialMaps::LoadFromPack(int id, const ScenePack::TextureMap& map, const PackImagesByName& images,
                                IMapScene* scene) {
    Map* slot = Get(id);
    slot->LoadFromPack(map, images, scene, std::string());
    // The answer reflects what the slot holds after the load, not a result from the load itself.
    return HasTexture(id);
}

bool MaterialMaps::LoadCombined(int id, const ScenePack::TextureMap& map, const PackImagesByName& images,
                                IMapScene* scene, int otherId) {
    // Any negative otherId, not just -1, means there is no second map.
    Get(id)->LoadCombined(map, images, scene, otherId < 0 ? nullptr : Get(otherId));
    return HasTexture(id);
}

bool MaterialMaps::HasTexture(int id) const { return !Get(id)->GetTextures().empty(); }

IDirect3DBaseTexture9* MaterialMaps::GetCurrentTexture(int id) const { return Get(id)->GetCurrentTexture(); }

// The cast fails for slots whose map is not an EnvironmentMap, and those give false even when they
// hold a texture.
bool MaterialMaps::HasCubeTexture(int id) const {
    const auto* map = dynamic_cast<const EnvironmentMap*>(Get(id));
    return map && map->GetCube() != nullptr;
}

DWORD MaterialMaps::GetTexCoordIndex(int id) const { return Get(id)->GetTexCoordIndex(); }
void MaterialMaps::SetTexCoordIndex(int id, DWORD index) { Get(id)->SetTexCoordIndex(index); }
D3DMATRIX MaterialMaps::GetTransformMatrix(int id) const { return Get(id)->GetMatrix(); }
D3DXVECTOR4 MaterialMaps::GetDrift(int id) const { return Get(id)->GetDrift(); }
DWORD MaterialMaps::GetTransformFlags(int id) const { return Get(id)->GetTransformFlags(); }
DWORD MaterialMaps::GetAddressU(int id) const { return Get(id)->GetAddressU(); }
DWORD MaterialMaps::GetAddressV(int id) const { return Get(id)->GetAddressV(); }
bool MaterialMaps::ConsumeChange(int id) { return Get(id)->ConsumeChange(); }
void MaterialMaps::UpdateTransform(int id) { Get(id)->UpdateTransform(0, 0); }
void MaterialMaps::SetFrameRate(int id, float rate) { Get(id)->SetFrameRate(rate); }

// Maps without an alpha factor report 0, which reads as fully transparent, not as the default 255.
uint32_t MaterialMaps::GetAlphaFactor(int id) const {
    const auto* map = dynamic_cast<const DiffuseMap*>(Get(id));
    return map ? map->GetAlphaFactor() : 0;
}
