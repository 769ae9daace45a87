/*
 * Collects the static objects of a scene, builds an octree over them and uses it to flag objects
 * as culled. Build runs the two steps, CollectStaticObjects and BuildFromCollected, in that order;
 * Cull then works on the finished tree. The manager owns the records in m_staticObjects, while the
 * tree gets plain pointers to them, so records and tree have to change together. The scene objects
 * themselves are not owned.
 */
#include <algorithm>

#include "Animation/Octree.h"
#include "DebugDraw.h"
#include "Utils/Log.h"

COctreeManager::COctreeManager(IOctreeScene* scene) : m_pScene(scene), m_root(std::make_unique<COctreeNode>()) {}

COctreeManager::~COctreeManager() = default;

// Exclusions are read during collection, so they must be added before Build. Reset does not clear
// them.
void COctreeManager::AddExcludedObject(IOctreeGeomObject* object) { m_excludedObjects.push_back(object); }

void COctreeManager::AddExcludedStaticObject(const std::string& name) {
    IOctreeGeomObject* object = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!object) {
        LogMessage(GetMainLog(), "Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n",
                   name.c_str());
        return;
    }
    m_excludedObjects.push_back(object);
}

void COctreeManager::Reset() {
    // A second collection starts afresh: no duplicate records, no old tree, no stale flags.
    for (const auto& record : m_staticObjects) {
        // The objects are touched through their records here, so one that is destroyed earlier
        // must first be taken out with RemoveObject.
        record->m_pObject->SetStatic(false);
        record->m_pObject->SetOctreeCulled(false);
    }
    m_staticObjects.clear();
    m_root = std::make_unique<COctreeNode>();
}

void COctreeManager::CollectStaticObjects() {
    Reset();
    if (!m_pScene) return;
    std::vector<IOctreeGeomObject*> objects, boneObjects;
    m_pScene->GetGeomObjects(&objects);
    std::vector<std::string> boneNames;
    for (IOctreeGeomObject* object : objects) {
        // Done before the filters below, so skipped objects get the manager too.
        object->SetOctreeManager(this);
        if (!object->HasMeshes() || object->IsBillboard()) continue;
        // The vector is reused, so it must be emptied for the test below to speak of this object
        // alone.
        boneNames.clear();
        object->GetBoneNames(&boneNames);
        // Only a geometry object registered under exactly the bone's name is a bone object.
        for (const std::string& name : boneNames) {
            IOctreeGeomObject* bone = m_pScene->GetGeomObject(name);
            if (bone && std::find(boneObjects.begin(), boneObjects.end(), bone) == boneObjects.end())
                boneObjects.push_back(bone);
        }
        // An object with bones is deformed by them and is not treated as static.
        if (!boneNames.empty()) continue;
        if (std::find(m_excludedObjects.begin(), m_excludedObjects.end(), object) != m_excludedObjects.end()) continue;
        object->SetStatic(true);
        m_staticObjects.push_back(std::make_unique<COctreeObject>(object));
    }
    // Bones move, and so does everything under a moving top-level object.
    for (IOctreeGeomObject* bone : boneObjects) bone->ClearStaticFlag();
    const size_t rootChildren = m_pScene->GetRootChildCount();
    for (size_t i = 0; i < rootChildren; ++i)
        if (!m_pScene->IsRootChildStatic(i)) m_pScene->ClearRootChildStaticFlag(i);
}

void COctreeManager::Build(int treeType, int depth) {
    CollectStaticObjects();
    BuildFromCollected(treeType, depth);
}

// Can be called again without a new collection, for example with another depth; the bounds are
// refreshed first because the tree is built from these records.
void COctreeManager::BuildFromCollected(int treeType, int depth) {
    std::vector<COctreeObject*> records;
    records.reserve(m_staticObjects.size());
    for (const auto& record : m_staticObjects) {
        record->UpdateBounds();
        records.push_back(record.get());
    }
    m_root->Build(records, treeType, nullptr, depth);
}

void COctreeManager::Cull(const D3DXPLANE planes[6]) {
    if (m_staticObjects.empty() || !m_enabled) return;
    // Clears the flags of the previous call, so an object that has come back into view does not
    // stay culled.
    ClearCulledFlags();
    m_root->Cull(planes);
}

void COctreeManager::ClearCulledFlags() {
    for (const auto& record : m_staticObjects) record->m_pObject->SetOctreeCulled(false);
}

void COctreeManager::SetEnabled(bool enabled) {
    // Once disabled, Cull returns early and would leave the last flags standing.
    if (m_enabled && !enabled) ClearCulledFlags();
    m_enabled = enabled;
}

int COctreeManager::CountCulled() const {
    int count = 0;
    for (const auto& record : m_staticObjects)
        if (record->m_pObject->IsOctreeCulled()) ++count;
    return count;
}

// Applies to the objects collected so far; the setting is not stored, so it has to be given again
// after a new collection.
void COctreeManager::SetMeshCulling(bool enabled) {
    for (const auto& record : m_staticObjects) record->m_pObject->SetMeshCulling(enabled);
}

void COctreeManager::RemoveObject(IOctreeGeomObject* object) {
    auto it = std::find_if(m_staticObjects.begin(), m_staticObjects.end(),
                           [object](const std::unique_ptr<COctreeObject>& record) { return record->m_pObject == object; });
    if (it == m_staticObjects.end()) return;
    // The tree must let go of the record before the erase below frees it.
    m_root->RemoveObject(it->get());
    m_staticObjects.erase(it);
    // The object is no longer in the list, so ClearCulledFlags would not reach it any more.
    object->SetOctreeCulled(false);
}

void COctreeManager::DrawDebug() const {
    DrawStatistics();
    m_root->DrawDebug();
    for (const auto& record : m_staticObjects) record->DrawDebug();
}

void COctreeManager::DrawStatistics() const {
    const D3DXCOLOR white(1.f, 1.f, 1.f, 1.f);
    // Both figures are taken at the time of drawing; the second counts the flags left by the
    // latest Cull.
    DebugAddText(200, 100, FormatString("Total object count: %zu", m_staticObjects.size()), white);
    DebugAddText(200, 120, FormatString("Cctree occluded count: %d", CountCulled()), white);
}

void COctreeManager::LogStaticObjects() const {
    LogMessage(GetMainLog(), "==================================================\n");
    LogMessage(GetMainLog(), "= Scene static objects (%d)\n", int(m_staticObjects.size()));
    int number = 1;
    for (const auto& record : m_staticObjects)
        LogMessage(GetMainLog(), "(% 4i) Static object: \"%s\"\n", number++, record->m_pObject->GetName().c_str());
    LogMessage(GetMainLog(), "==================================================\n");
}
