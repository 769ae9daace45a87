#pragma once
// What a mesh needs of the scene it belongs to and of the materials that scene holds. The scene
// model implements it; the rendering core never sees the scene's own types. Materials are kept
// by the scene: a mesh only holds the pointer it was given.
#include <string>

#include "platform/D3DX9.h"

class Material;
class GeomObject;
class Object;

class MeshSceneLink {
public:
    // The material slots a mesh asks about.
    enum MaterialSlot { kLightSlot, kAlphaSlot, kDiffuseAlphaSlot, kBumpSlot };

    virtual ~MeshSceneLink() = default;

    // The owner's name, for buffer names and log lines.
    virtual std::string GetObjectName(const GeomObject* owner) const = 0;
    // True when the name matches one of the scene's smoothing patterns.
    virtual bool MatchesNamePattern(const std::string& name) const = 0;
    // The material registered under the name, or null.
    virtual Material* GetMaterial(const std::string& name) = 0;
    // A default material carrying the name, which the scene keeps for its life.
    virtual Material* AddDefaultMaterial(const std::string& name) = 0;

    virtual bool IsSlotPresent(const Material* material, MaterialSlot slot) const = 0;
    // Sets the light map's texture-coordinate channel (which marks the map changed).
    virtual void SetLightMapChannel(Material* material, unsigned channel) = 0;
    // The texture-coordinate channel the bump map reads; 0 without a bump map.
    virtual unsigned GetBumpMapChannel(const Material* material) const = 0;
    // Brings the material's technique up to date and says whether it reads tangent frames.
    virtual bool NeedsTangents(Material* material) = 0;

    // Scene objects as drawing and skinning see them: the owner and the bones (not owned).
    virtual const Object* GetOwnerObject(const GeomObject* owner) const = 0;
    // The object registered under the name, whatever its kind; null when none.
    virtual const Object* FindObject(const std::string& name) const = 0;
    virtual const D3DXMATRIX& GetWorldMatrix(const Object* object) const = 0;
    // The first key-frame matrix, or the identity without key frames.
    virtual D3DXMATRIX GetInitialMatrix(const Object* object) const = 0;
    virtual const Object* GetParent(const Object* object) const = 0;
    // Set while the scene's static-object manager holds the object.
    virtual bool IsStatic(const Object* object) const = 0;
};
