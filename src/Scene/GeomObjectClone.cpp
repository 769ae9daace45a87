#include <vector>

#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Scene/GeomObject.h"
#include "Scene/GeomObjectScene.h"

GeomObject* GeomObject::Clone(const std::string& suffix, IGeomObjectScene* scene, Object* parent, bool copyMaterials,
                              bool ownBuffers, bool link, bool recursive) {
    GeomObject* clone = new GeomObject(*this, Object::GetName() + suffix, ownBuffers);
    if (copyMaterials) clone->CopyMaterials(suffix, scene);
    if (link) {
        if (parent) parent->Link(clone);
        else if (GetParent()) GetParent()->Link(clone);
    }
    if (recursive) {
        // Lights and cameras under a geometry object stay with the original. A copy starts under
        // its source's parent, so the children are walked from a snapshot, and each copy is moved
        // under this clone.
        const std::vector<Object*> children = GetChildren();
        for (Object* child : children) {
            if (child->GetType() != TypeGeometry) continue;
            GeomObject* copy =
                static_cast<GeomObject*>(child)->Clone(suffix, scene, clone, copyMaterials, ownBuffers, link, true);
            if (copy->GetParent() != clone) clone->Link(copy);
        }
    }
    if (scene && link) scene->AddObject(clone);
    return clone;
}

// A second clone with the same suffix reuses the materials the first one made. Without a scene
// to keep new materials the clone shares the originals.
void GeomObject::CopyMaterials(const std::string& suffix, IGeomObjectScene* scene) {
    if (!scene) return;
    for (Mesh* mesh : m_meshes) {
        Material* original = mesh->GetMaterial();
        if (!original) continue;
        const std::string name = original->GetName() + suffix;
        Material* material = scene->GetMaterial(name);
        if (!material) {
            material = new Material(*original, name);
            scene->AddMaterial(material);
        }
        mesh->SetMaterial(material);
    }
}
