#pragma once
// The eleven texture maps of a material, by slot id, behind the few operations the material
// uses of them. Only this file's source knows the map classes.
#include <cstdint>
#include <memory>

#include "Engine/Material.h"
#include "platform/D3DX9.h"

namespace ScenePack {
class TextureMap;
}

class MaterialMaps {
public:
    MaterialMaps();
    MaterialMaps(const MaterialMaps& other);
    ~MaterialMaps();
    MaterialMaps& operator=(const MaterialMaps&) = delete;

    Map* Get(int id) const;
    // Loads the slot's map from a pack entry (empty prefix); true when it then holds a texture.
    bool LoadFromPack(int id, const ScenePack::TextureMap& map, const PackImagesByName& images, IMapScene* scene);
    // Loads the slot's map combined with the map of `otherId` (-1: none).
    bool LoadCombined(int id, const ScenePack::TextureMap& map, const PackImagesByName& images, IMapScene* scene,
                      int otherId);

    bool HasTexture(int id) const;
    IDirect3DBaseTexture9* GetCurrentTexture(int id) const;
    bool HasCubeTexture(int id) const;
    DWORD GetTexCoordIndex(int id) const;
    void SetTexCoordIndex(int id, DWORD index);
    D3DMATRIX GetTransformMatrix(int id) const;
    D3DXVECTOR4 GetDrift(int id) const;
    DWORD GetTransformFlags(int id) const;
    DWORD GetAddressU(int id) const;
    DWORD GetAddressV(int id) const;
    bool ConsumeChange(int id);
    void UpdateTransform(int id);
    uint32_t GetAlphaFactor(int id) const;
    void SetFrameRate(int id, float rate);

private:
    struct Slots;
    std::unique_ptr<Slots> m_pSlots;
};
