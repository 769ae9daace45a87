/*
 * Owns the seaweed objects and the vertex programs they share, and draws the objects back to
 * front. Each object is taken out of the scene's registration when added, so RenderAll is what
 * draws it. SelectShaders follows the fog settings: it creates programs on first need and hands
 * them to the Leaves, while the references stay with the manager. Lighting and effect mode are
 * also kept here, so Leaves added later start with the current values.
 */
#include <algorithm>

#include "Engine/Mesh.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Underwater/Leaves.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

namespace {

// The values index the file-name tables and m_shaders, where slots 0 to 2 hold the plain programs
// and 3 to 5 the shadow ones. Exp fog, value 1, uses slots 1 and 4.
enum LeavesFogKind { kFogLinear, kFogExp, kFogExp2 };

// File-name suffixes by fog kind.
const char* const kFogSuffixes[3] = {"FogLinear.vsh", "FogExp.vsh", "FogExp2.vsh"};
const char* const kShadowFiles[3] = {"LeavesProjShadowsFogLinear.vsh", "LeavesProjShadowsFogExp.vsh",
                                     "LeavesProjShadowsFogExp2.vsh"};

}  // namespace

LeavesManager::LeavesManager(Scene* scene) : m_pScene(scene) {}

LeavesManager::LeavesManager(Scene* scene, TuningControl* tuning, const std::string& tuningRoot,
                             const std::string& groupsFile)
    : m_pTuning(tuning), m_tuningRoot(tuningRoot), m_pScene(scene) {
    // Groups load first because binding looks up each Leaves by name.
    LoadGroupsFile(groupsFile);
    if (m_pTuning) BindAllGroupsTuning();
}

LeavesManager::~LeavesManager() {
    // Unbinding comes before m_leaves.clear(), or a tuning change could call a setter on a freed
    // Leaves.
    if (m_pTuning)
        for (Tuning::BindingId id : m_bindings) m_pTuning->Unbind(id);
    m_leaves.clear();
    // The programs go with their manager: nothing else holds them.
    for (ShaderPair& pair : m_shaders) {
        if (pair.shader) pair.shader->Release();
        if (pair.declaration) pair.declaration->Release();
    }
}

// A mode other than 1 or 2, including 0 for no fog, gets the linear programs.
int LeavesManager::FogKind(int32_t mode) { return mode == 1 ? kFogExp : mode == 2 ? kFogExp2 : kFogLinear; }

Leaves* LeavesManager::AddLeaves(const std::string& name) {
    GeomObject* object = m_pScene->GetGeomObject(name);
    if (!object) {
        LogMessage(GetMainLog(), "Error while adding leaves. No object with name \"%s\"\n", name.c_str());
        return nullptr;
    }
    auto leaves = std::make_unique<Leaves>(this);
    const ShaderPair& plain = m_shaders[kFogLinear];
    // Init runs before UnregisterObject, so an object that fails here stays registered with the
    // scene.
    if (!leaves->Init(m_pScene, object, plain.shader, plain.declaration)) {
        LogMessage(GetMainLog(), "Error while adding leaves. Failed to init leaves based on object \"%s\"\n",
                   name.c_str());
        return nullptr;
    }
    // It stays in the tree (its transforms keep updating) and the scene's to free; only we draw it.
    m_pScene->UnregisterObject(object);
    const ShaderPair& shadow = m_shaders[3 + kFogLinear];
    leaves->SetShadowDeclaration(shadow.declaration);
    leaves->SetShadowVertexShader(shadow.shader);
    leaves->SetLighting(m_lighting);
    leaves->SetEffectMode(m_effectMode);
    m_leaves.push_back(std::move(leaves));
    // The Leaves sits behind a unique_ptr, so this pointer survives vector growth and sorting.
    return m_leaves.back().get();
}

Leaves* LeavesManager::FindLeaves(const std::string& name) const {
    for (const auto& leaves : m_leaves)
        if (leaves->GetName() == name) return leaves.get();
    return nullptr;
}

void LeavesManager::SelectShaders(const FogSettings& fog) {
    m_fog = fog;
    const int kind = FogKind(fog.mode);
    for (const auto& leaves : m_leaves) {
        // In effect mode the fog goes through the object, so no program is created or assigned for
        // it.
        if (leaves->GetEffectMode()) {
            GeomObject* object = leaves->GetGeomObject();
            object->SetFogEnable(fog.mode != 0);
            object->SetFogDensity(fog.density);
            object->SetFogColor(fog.color);
            continue;
        }
        // One slot per fog kind: the first Leaves to need it picks lit or unlit for all.
        ShaderPair& plain = m_shaders[size_t(kind)];
        // A failed creation leaves the slot null, so the next Leaves or the next call tries again.
        if (!plain.shader) {
            // Exp fog without lighting gives "LeavesNoLightingFogExp.vsh".
            const std::string file = std::string("Leaves") + (leaves->GetLighting() ? "" : "NoLighting") + kFogSuffixes[kind];
            CreateLeavesVertexShader(&plain.shader, &plain.declaration, file);
        }
        ShaderPair& shadow = m_shaders[size_t(3 + kind)];
        if (!shadow.shader) CreateLeavesShadowVertexShader(&shadow.shader, &shadow.declaration, kShadowFiles[kind]);
        leaves->SetDeclaration(plain.declaration);
        leaves->SetVertexShader(plain.shader);
        leaves->SetShadowDeclaration(shadow.declaration);
        leaves->SetShadowVertexShader(shadow.shader);
    }
}

void LeavesManager::UpdateSortDistances() {
    for (const auto& leaves : m_leaves) leaves->UpdateSortDistance();
}

void LeavesManager::SortLeaves() {
    // Keys are negative distances, so ascending means farthest first, as blending needs. Stability
    // keeps equally distant plants in their last order instead of letting them swap.
    std::stable_sort(m_leaves.begin(), m_leaves.end(),
                     [](const auto& a, const auto& b) { return a->GetSortKey() < b->GetSortKey(); });
}

void LeavesManager::RenderAll() {
    // Without a camera there is no distance to sort by: the last order stands.
    if (m_pScene->GetCurrentCamera()) {
        UpdateSortDistances();
        SortLeaves();
    }
    for (const auto& leaves : m_leaves) leaves->Render();
}

void LeavesManager::SetWaveFrequencyAll(float frequency) {
    for (const auto& leaves : m_leaves) leaves->SetWaveFrequency(frequency);
}

void LeavesManager::SetLighting(bool on) {
    m_lighting = on;
    for (const auto& leaves : m_leaves) leaves->SetLighting(on);
}

void LeavesManager::SetEffectMode(bool on) {
    m_effectMode = on;
    for (const auto& leaves : m_leaves) leaves->SetEffectMode(on);
}
