#pragma once
// What a geometry object needs of its scene beyond what its meshes need (MeshSceneLink): the
// materials a clone copies or reuses, and the registration of clones. Scene implements it.
#include <string>

class Material;
class Object;

class IGeomObjectScene {
public:
    // The material registered under the name, or null.
    virtual Material* GetMaterial(const std::string& name) = 0;
    // Registers a material made by a clone under its own name; the scene keeps it for its life.
    virtual void AddMaterial(Material* material) = 0;
    virtual void AddObject(Object* object) = 0;

protected:
    ~IGeomObjectScene() = default;
};
