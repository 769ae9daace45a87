// Operations of the scene that the program itself does not call: lookups by kind, pattern walks,
// switches for all lights, the occluders and the octree, and the resource cache. Kept working
// for tools and scripts.
#include <boost/regex.hpp>

#include "Animation/Octree.h"
#include "Engine/Material.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/OccluderList.h"
#include "Scene/Scene.h"
#include "Scene/SceneLightList.h"
#include "Utils/Log.h"

namespace {

// False (logged) for a pattern that does not compile.
bool CompilePattern(const std::string& pattern, boost::regex* out) {
    try {
        // The assignment compiles the pattern and throws if it is malformed.
        out->assign(pattern, boost::regex::ECMAScript);
        return true;
    } catch (const std::exception& error) {
        LogMessage(GetMainLog(), "Scene: bad name pattern \"%s\": %s\n", pattern.c_str(), error.what());
        return false;
    }
}

bool FullMatch(const std::string& text, const boost::regex& regex) {
    try {
        // Boost can also throw while matching, when a match becomes too complex; that counts as no
        // match.
        return boost::regex_match(text, regex);
    } catch (const std::exception& error) {
        LogMessage(GetMainLog(), "Scene: name match of \"%s\" failed: %s\n", text.c_str(), error.what());
        return false;
    }
}

}  // namespace

Light* Scene::GetLight(const std::string& name) {
    Object* object = FindObject(name);
    return object && object->GetType() == Object::TypeLight ? static_cast<Light*>(object) : nullptr;
}

Object* Scene::GetObject(const std::string& name, int kind) {
    Object* object = FindObject(name);
    // TypeObject asks for any kind; other values must equal the object's type exactly.
    if (kind == Object::TypeObject) return object;
    return object && object->GetType() == kind ? object : nullptr;
}

// The name may differ from the material's own, and null is accepted here, while AddMaterial
// ignores it.
void Scene::SetMaterial(const std::string& name, Material* material) { PutMaterial(name, material); }

// The pattern is not compiled here; a malformed one shows up in the log when MatchesNamePattern
// tries it.
void Scene::AddNamePattern(const std::string& pattern) { m_namePatterns.push_back(pattern); }

void Scene::RegisterLoadCallback(const std::string& pattern, const LoadCallback& callback) {
    // A second callback for the same pattern text replaces the first.
    m_loadCallbacks[pattern] = callback;
}

void Scene::ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*)>& function) {
    boost::regex regex;
    if (!CompilePattern(pattern, &regex)) return;
    // The function runs inside the loop over m_objects, so it must not remove the object it is
    // given: erasing the current entry would invalidate the iteration.
    for (auto& [name, object] : m_objects)
        if (FullMatch(name, regex)) function(object);
}

void Scene::ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*, int)>& function,
                                  int argument) {
    // Binds the argument and leaves compiling and matching to the form above.
    ForEachObjectMatching(pattern, [&](Object* object) { function(object, argument); });
}

void Scene::ForEachMaterialMatching(const std::string& pattern,
                                    const std::function<void(Material*, void*)>& function, void* data) {
    boost::regex regex;
    if (!CompilePattern(pattern, &regex)) return;
    for (auto& [name, material] : m_materials)
        if (FullMatch(name, regex)) function(material, data);
}

void Scene::ForEachMaterialMatching(const std::string& pattern, const std::function<void(Material*)>& function) {
    ForEachMaterialMatching(pattern, [&](Material* material, void*) { function(material); }, nullptr);
}

void Scene::EnableAllLights() {
    for (Light* light : m_lights) light->Enable();
    // One renumbering after the loop covers all the lights switched.
    m_pLightList->Renumber();
}

void Scene::DisableAllLights() {
    for (Light* light : m_lights) light->Disable();
    m_pLightList->Renumber();
}

void Scene::SetOccludersEnabled(bool enabled) {
    if (enabled) m_pOccluders->Enable();
    else m_pOccluders->Disable();
}

// Only stores the pointer: the billboards and the other camera users see it at the next
// HandOverCamera. The scene does not free it, and null means no camera.
void Scene::UseControlledCamera(Camera* controlledCamera) { m_pCurrentCamera = controlledCamera; }

// The frame preparation of Render without the sorting and drawing. The hand-over also runs without
// a camera, which withdraws the previous one.
void Scene::Update() {
    HandOverCamera();
    m_pRoot->Update();
    if (m_pCurrentCamera) {
        m_pCurrentCamera->Apply(m_pDevice);
        std::copy_n(m_pCurrentCamera->GetFrustumPlanes(), m_frustum.size(), m_frustum.begin());
        // Done only with a camera, because the frustum would otherwise be an old copy.
        CullStaticObjects();
    }
    m_pLightList->Update();
    UpdateOccluders();
}

void Scene::BuildOctree(int type, int depth) { m_pOctree->Build(type, depth); }

void Scene::RemoveStaticObject(GeomObject* object) {
    // Leaves the octree only; the object stays registered and in the render list.
    if (object) m_pOctree->RemoveObject(object);
}

void Scene::RemoveStaticObject(Object* object) {
    // Lets callers pass any object; null and other kinds are ignored.
    if (object && object->GetType() == Object::TypeGeometry) RemoveStaticObject(static_cast<GeomObject*>(object));
}

void Scene::AddExcludedStaticObject(const std::string& name) { m_pOctree->AddExcludedStaticObject(name); }

void Scene::AddExcludedStaticObject(GeomObject* object) { m_pOctree->AddExcludedObject(object); }

void Scene::SetOctreeEnabled(bool enabled) { m_pOctree->SetEnabled(enabled); }

// Tests against the planes last copied by BeginDrawing or Update, so one of them has to run first.
void Scene::CullStaticObjects() { m_pOctree->Cull(m_frustum.data()); }

int Scene::CountCulledStaticObjects() const { return m_pOctree->CountCulled(); }

void Scene::DrawOctreeDebug() const { m_pOctree->DrawDebug(); }

void Scene::DumpStaticObjects() const { m_pOctree->LogStaticObjects(); }

void Scene::AddResource(const std::string& name, int32_t key, IUnknown* object) {
    IUnknown*& entry = m_resources[{name, key}];
    // The new reference is taken before the old one is released; with the same object stored
    // again, the opposite order could free it in between.
    if (object) object->AddRef();
    if (entry) entry->Release();
    // The cache holds one reference per entry until it is replaced or the scene is destroyed. A
    // null object empties the entry but leaves its key.
    entry = object;
}

IUnknown* Scene::FindResource(const std::string& name, int32_t key) const {
    const auto it = m_resources.find({name, key});
    // No reference is added for the caller, who must call AddRef to keep the resource beyond the
    // life of its entry. Null means unknown or emptied.
    return it == m_resources.end() ? nullptr : it->second;
}
