/*
 * Holds the objects, materials, lights and cached resources of one scene and draws them frame by
 * frame. AddObject registers an object by name, links it under the root if it has no parent, and
 * passes geometry on to the render list, octree manager and occluders, and lights to the light
 * list. Render hands the camera over, updates the hierarchy, culls, refreshes the occluder planes,
 * then sorts and draws the parts. Some camera pointers are process-wide, so a scene must withdraw
 * its own before it goes.
 */
#include "Scene/Scene.h"

#include <algorithm>
#include <utility>
#include <boost/regex.hpp>

#include "Animation/Octree.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "MeshDrawing.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/OccluderList.h"
#include "Scene/RenderQueue.h"
#include "Scene/SceneLightList.h"
#include "Scene/ScenePackReader.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"
#include "ScenePack/Scene.pb.h"

namespace {

struct ModifierCamera {
    Camera* camera = nullptr;
};

// Searching backwards from position 0 tests the start of the text only, without scanning the rest.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Shared by the whole process and not owned; ForgetCamera resets it when it points to this scene's
// camera.
Camera* GetModifierCamera() { return ProcessWide<ModifierCamera>::Get().camera; }
void SetModifierCamera(Camera* camera) { ProcessWide<ModifierCamera>::Get().camera = camera; }

Scene::Scene(IDirect3DDevice9* device)
    : EffectUpdateObserver(GetEffectUpdateManager()),
      m_pRoot(new GeomObject("SceneRoot")),
      m_pDevice(device),
      m_pLightList(new SceneLightList()),
      m_pOccluders(std::make_unique<OccluderList>()),
      m_pOctree(std::make_unique<COctreeManager>(this)) {}

Scene::~Scene() {
    Unbind();
    // Nothing process-wide may keep pointing into this scene.
    ForgetCamera();
    // A shared list outlives this scene: it must not keep our lights once they are freed.
    for (Light* light : m_lights) m_pLightList->RemoveLight(light);
    // The lights had to leave the list while they still exist, since the loop below frees them.
    m_pLightList->Renumber();
    // Each entry of both containers is deleted, which is why AddObject neither parks the
    // registered object itself nor parks a refused one twice.
    for (auto& [name, object] : m_objects) delete object;
    for (Object* object : m_unregistered) delete object;
    m_defaultMaterials.clear();
    for (auto& [name, material] : m_materials) delete material;
    // Replaced materials live until here, so pointers handed out before the replacement stay valid
    // as long as the scene.
    for (Material* material : m_replacedMaterials) delete material;
    for (auto& [key, texture] : m_textureCache)
        if (texture) texture->Release();
    for (auto& [key, resource] : m_resources)
        if (resource) resource->Release();
    // A list passed to SetLightList belongs to the caller and is left alone.
    if (m_ownsLightList) delete m_pLightList;
    // The root is not in m_objects, so it needs its own delete.
    delete m_pRoot;
    m_pOccluders.reset();
    m_pOctree.reset();
    // The observer manager may already be gone at this point, hence the null check.
    if (EffectUpdateManager* manager = GetManager()) manager->RemoveObserver(this);
}

// --- Registry ---

void Scene::AddObject(Object* obj) {
    if (!obj) return;
    const std::string& name = obj->GetName();
    // A refused object is not linked, drawn or lit; the one registered first keeps the name.
    const auto existing = m_objects.find(name);
    if (existing != m_objects.end()) {
        LogMessage(GetMainLog(), "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
        // Refused but still ours to free (unless it is the registered object itself).
        if (existing->second != obj &&
            std::find(m_unregistered.begin(), m_unregistered.end(), obj) == m_unregistered.end())
            m_unregistered.push_back(obj);
        return;
    }
    m_objects.emplace(name, obj);
    if (StartsWith(name, "bb_")) obj->SetBillboard(true);
    // "bb2_" does not begin with "bb_", so a name meets only one of the two tests.
    if (StartsWith(name, "bb2_")) {
        obj->SetBillboard(true);
        obj->SetBillboardZAxis(false);
    }
    // Objects without a parent hang under the root, so that the root's update reaches them. An
    // object with a parent keeps it.
    if (!obj->GetParent()) m_pRoot->Link(obj);
    if (obj->GetType() == Object::TypeGeometry) RegisterGeometry(static_cast<GeomObject*>(obj));
    else if (obj->GetType() == Object::TypeLight) RegisterLight(static_cast<Light*>(obj));
}

void Scene::RegisterGeometry(GeomObject* object) {
    // Geometry without meshes stays findable by name but has nothing to draw, cull or use as an
    // occluder.
    if (!object->HasMeshes()) return;
    object->SetOctreeManager(m_pOctree.get());
    // The meshes keep the address of the octree manager's container. UpdateOccluders assigns new
    // contents to that same container, so the address stays good.
    for (size_t i = 0; i < object->GetMeshCount(); ++i) object->GetMesh(i)->SetOccluders(&m_pOctree->GetOccluders());
    for (int i = 0; i < object->GetPartCount(); ++i) m_renderList.push_back(object->GetPart(unsigned(i)));
    // The word may stand anywhere in the name, but its case must match.
    if (object->GetName().find("Occluder") != std::string::npos) {
        m_pOccluders->Add(object);
        // An occluder hides others; it is neither drawn nor hidden itself.
        object->SetVisible(false, false);
        object->ClearOccludable();
    }
}

void Scene::RegisterLight(Light* light) {
    light->Enable();
    m_pLightList->AddLight(light);
    m_pLightList->Renumber();
    m_lights.push_back(light);
}

// Takes the object out of the scene without deleting it, so from here on the caller has to free
// it.
void Scene::RemoveObject(Object* obj) {
    if (!obj) return;
    // Searched by pointer, because a refused duplicate bears the name of another object that must
    // stay registered.
    for (auto it = m_objects.begin(); it != m_objects.end(); ++it)
        if (it->second == obj) {
            m_objects.erase(it);
            break;
        }
    m_unregistered.erase(std::remove(m_unregistered.begin(), m_unregistered.end(), obj), m_unregistered.end());
    if (Object* parent = obj->GetParent()) parent->Unlink(obj);
    if (obj->GetType() == Object::TypeGeometry) ForgetGeometry(static_cast<GeomObject*>(obj));
    else if (obj->GetType() == Object::TypeLight) ForgetLight(static_cast<Light*>(obj));
    else if (obj == m_pCurrentCamera) ForgetCamera();
}

// Unlike RemoveObject, this keeps ownership and the link to the parent: the object is no longer
// found by name, drawn or used as a light, but the destructor still frees it.
void Scene::UnregisterObject(Object* obj) {
    const auto it = std::find_if(m_objects.begin(), m_objects.end(), [obj](const auto& entry) { return entry.second == obj; });
    if (!obj || it == m_objects.end()) return;
    m_objects.erase(it);
    m_unregistered.push_back(obj);
    if (obj->GetType() == Object::TypeGeometry) ForgetGeometry(static_cast<GeomObject*>(obj));
    else if (obj->GetType() == Object::TypeLight) ForgetLight(static_cast<Light*>(obj));
    else if (obj == m_pCurrentCamera) ForgetCamera();
}

void Scene::ForgetGeometry(GeomObject* object) {
    for (int i = 0; i < object->GetPartCount(); ++i) {
        const auto it = std::find(m_renderList.begin(), m_renderList.end(), object->GetPart(unsigned(i)));
        if (it != m_renderList.end()) m_renderList.erase(it);
    }
    // Called for any geometry; for an object that is no occluder it removes nothing.
    RemoveOccluderSource(object);
    m_pOctree->RemoveObject(object);
}

void Scene::RemoveOccluderSource(const Object* object) { m_pOccluders->Remove(object); }

void Scene::ForgetLight(Light* light) {
    // Once out of m_lights, the light is not touched again by SetLightList or the destructor, so
    // its owner may free it.
    m_lights.erase(std::remove(m_lights.begin(), m_lights.end(), light), m_lights.end());
    m_pLightList->RemoveLight(light);
    m_pLightList->Renumber();
}

Object* Scene::FindObject(const std::string& name) {
    // std::as_const picks the const overload; without it this function would call itself without
    // end.
    return const_cast<Object*>(std::as_const(*this).FindObject(name));
}

GeomObject* Scene::GetGeomObject(const std::string& name) {
    Object* object = FindObject(name);
    // The type is checked before the static_cast, so a name that belongs to another kind of object
    // gives null like an unknown one.
    return object && object->GetType() == Object::TypeGeometry ? static_cast<GeomObject*>(object) : nullptr;
}

Camera* Scene::GetCamera(const std::string& name) {
    Object* object = FindObject(name);
    return object && object->GetType() == Object::TypeCamera ? static_cast<Camera*>(object) : nullptr;
}

bool Scene::MatchesNamePattern(const std::string& text) const {
    for (const std::string& pattern : m_namePatterns) {
        try {
            // The pattern has to match the whole text: "wall.*" accepts "wall_01" but not
            // "old_wall". A pattern that throws is logged and the next one is tried.
            if (boost::regex_match(text, boost::regex(pattern, boost::regex::ECMAScript))) return true;
        } catch (const std::exception& error) {
            LogMessage(GetMainLog(), "Scene: name pattern \"%s\" failed: %s\n", pattern.c_str(), error.what());
        }
    }
    return false;
}

// --- Materials ---

Material* Scene::GetMaterial(const std::string& name) {
    const auto it = m_materials.find(name);
    return it == m_materials.end() ? nullptr : it->second;
}

Material* Scene::GetMaterialByIndex(unsigned index) {
    if (index >= m_materials.size()) return nullptr;
    // Counts through the container's own order, so adding a material can shift the index of
    // others.
    return std::next(m_materials.begin(), index)->second;
}

void Scene::AddMaterial(Material* material) {
    if (material) PutMaterial(material->GetName(), material);
}

void Scene::PutMaterial(const std::string& name, Material* material) {
    Material*& entry = m_materials[name];
    // Storing the same pointer again must not park it, or the destructor would delete it twice.
    if (entry && entry != material) m_replacedMaterials.push_back(entry);
    entry = material;
}

// --- Lights and cameras ---

void Scene::SetLightList(SceneLightList* list) {
    // The list already in use is ignored here, since an owned one would otherwise be deleted and
    // then used again.
    if (!list || list == m_pLightList) return;
    if (m_ownsLightList) delete m_pLightList;
    m_ownsLightList = false;
    m_pLightList = list;
    for (Light* light : m_lights) m_pLightList->AddLight(light);
    m_pLightList->Renumber();
}

void Scene::HandOverCamera() {
    Camera* camera = m_pCurrentCamera;
    if (camera) {
        // Copies, not references: camera changes after this call reach the billboards only with
        // the next hand-over.
        m_billboardCamera.world = camera->GetWorldMatrix();
        m_billboardCamera.view = camera->GetViewMatrix();
        m_billboardCamera.up = camera->GetUpVector();
        SetBillboardCamera(&m_billboardCamera);
    } else if (GetBillboardCamera() == &m_billboardCamera) {
        SetBillboardCamera(nullptr);
    }
    SetModifierCamera(camera);
    Map::SetCurrentCamera(camera);
}

void Scene::ForgetCamera() {
    if (GetBillboardCamera() == &m_billboardCamera) SetBillboardCamera(nullptr);
    if (m_pCurrentCamera) {
        if (GetModifierCamera() == m_pCurrentCamera) SetModifierCamera(nullptr);
        // The cast converts to the interface part of the camera, so that both sides of the
        // comparison have the same type.
        if (Map::GetCurrentCamera() == static_cast<IMapCamera*>(m_pCurrentCamera)) Map::SetCurrentCamera(nullptr);
    }
    m_pCurrentCamera = nullptr;
}

// --- Per frame ---

void Scene::BeginDrawing() {
    // The hand-over comes before the root update, so code run during that update already finds
    // this frame's camera.
    if (m_pCurrentCamera) HandOverCamera();
    else if (!m_saidNoCamera) {  // whatever view the device holds stays: a pack without a camera shows nothing
        LogMessage(GetMainLog(), "Scene: no camera\n");
        m_saidNoCamera = true;
    }
    m_pRoot->Update();
    if (m_pCurrentCamera) {
        // Applied after the update, so that the view and the copied frustum planes follow this
        // frame's transforms. Without a camera m_frustum keeps its last values.
        m_pCurrentCamera->Apply(m_pDevice);
        std::copy_n(m_pCurrentCamera->GetFrustumPlanes(), m_frustum.size(), m_frustum.begin());
    }
    m_pLightList->Update();
}

void Scene::Render() {
    // If drawing is not possible the whole frame is skipped, hierarchy and light updates included.
    if (!StateCacheCanDraw()) return;
    BeginDrawing();
    // Depends on the frustum copied by BeginDrawing.
    CullStaticObjects();
    UpdateOccluders();
    for (RenderQueueObjectPart* part : m_renderList) part->UpdateSortKey();
    // All keys must be fresh before sorting. std::sort is not stable, so parts with equal group
    // and key have no fixed order.
    std::sort(m_renderList.begin(), m_renderList.end(), RenderQueueLess);
    for (RenderQueueObjectPart* part : m_renderList) part->Render();
}

void Scene::UpdateOccluders() {
    m_pOccluders->Update(m_pCurrentCamera);
    // The meshes test against the octree manager's copy.
    m_pOctree->GetOccluders() = m_pOccluders->GetOccluderPlanes();
}

// --- MeshSceneLink ---

std::string Scene::GetObjectName(const GeomObject* owner) const {
    return owner ? static_cast<const Object*>(owner)->GetName() : std::string();
}

Material* Scene::AddDefaultMaterial(const std::string& name) {
    // Kept apart from m_materials, so GetMaterial does not find it. Each call makes a new
    // material, even for a name used before.
    m_defaultMaterials.emplace_back(CreateDefaultMaterial());
    m_defaultMaterials.back()->SetName(name);
    return m_defaultMaterials.back().get();
}

namespace {
// Indexed by MaterialSlot, so the entries must follow the order of that enumeration.
constexpr int kSlotMaps[] = {MapLight, MapAlpha, MapDiffuseAlpha, MapBump};
}

bool Scene::IsSlotPresent(const Material* material, MaterialSlot slot) const {
    return material && material->IsSlotPresent(kSlotMaps[slot]);
}

void Scene::SetLightMapChannel(Material* material, unsigned channel) {
    if (Map* map = material ? material->GetMap(MapLight) : nullptr) map->SetTexCoordIndex(channel);
}

unsigned Scene::GetBumpMapChannel(const Material* material) const {
    Map* map = material && material->IsSlotPresent(MapBump) ? material->GetMap(MapBump) : nullptr;
    // Zero stands both for channel 0 and for a material without a bump map.
    return map ? unsigned(map->GetTexCoordIndex()) : 0u;
}

bool Scene::NeedsTangents(Material* material) {
    if (!material) return false;
    // The technique is ensured first, so that the question is put to a material that is ready to
    // answer it.
    material->EnsureTechnique();
    return material->NeedsTangents();
}

const Object* Scene::GetOwnerObject(const GeomObject* owner) const { return owner; }

const Object* Scene::FindObject(const std::string& name) const {
    const auto it = m_objects.find(name);
    return it == m_objects.end() ? nullptr : it->second;
}

// Like the three accessors after it, this uses the object unchecked, so callers must not pass
// null.
const D3DXMATRIX& Scene::GetWorldMatrix(const Object* object) const { return object->GetWorldMatrix(); }

D3DXMATRIX Scene::GetInitialMatrix(const Object* object) const { return object->GetInitialMatrix()->matrix; }

const Object* Scene::GetParent(const Object* object) const { return object->GetParent(); }

bool Scene::IsStatic(const Object* object) const { return object->IsStatic(); }

// --- IOctreeScene ---

void Scene::GetGeomObjects(std::vector<IOctreeGeomObject*>* objects) {
    // Appends to what the vector already holds, and lists registered objects only.
    for (auto& [name, object] : m_objects)
        if (object->GetType() == Object::TypeGeometry) objects->push_back(static_cast<GeomObject*>(object));
}

size_t Scene::GetRootChildCount() { return m_pRoot->GetChildren().size(); }

// The index must be below GetRootChildCount; it counts direct children of the root, not deeper
// ones.
bool Scene::IsRootChildStatic(size_t index) { return m_pRoot->GetChildren()[index]->IsStatic(); }

void Scene::ClearRootChildStaticFlag(size_t index) { m_pRoot->GetChildren()[index]->ClearStaticFlag(); }
