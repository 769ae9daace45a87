// Drawing one mesh of a geometry object: culling, the object's render-state overrides, the lights
// it must not be lit by, and its debug display.
#include <algorithm>
#include <cstring>

#include "Engine/GeometryHelpers.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/StateManager.h"
#include "Engine/Technique.h"
#include "MeshDrawing.h"
#include "ObjectDebugDisplay.h"
#include "Scene/GeomObject.h"
#include "Utils/ProcessWide.h"

namespace {
// Holds a bare pointer and owns nothing. It keeps naming the last object that Render took up until
// another replaces it or ForgetIfBeingDrawn clears it.
struct ObjectBeingDrawn {
    GeomObject* object = nullptr;
};

// Direct3D 9 takes float render states as the raw bits in a DWORD, so 1.0f must go in as
// 0x3F800000; a plain conversion would pass 1.
DWORD FloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}
}  // namespace

GeomObject* GeomObject::GetObjectBeingDrawn() { return ProcessWide<ObjectBeingDrawn>::Get().object; }

// Two records point at this object, the process-wide one and the scene link. Both have to be
// cleared before the object goes away, or a later reader would follow a dead pointer.
void GeomObject::ForgetIfBeingDrawn() {
    if (ObjectBeingDrawn* drawn = ProcessWide<ObjectBeingDrawn>::Peek(); drawn && drawn->object == this)
        drawn->object = nullptr;
    if (GetSceneLink().currentObject == this) GetSceneLink().currentObject = nullptr;
}

// The culled flag counts only for an object that may be culled, so m_culled can be set on others
// without hiding them.
bool GeomObject::IsDrawnNow() { return !m_meshes.empty() && m_visible && !(m_cullable && m_culled); }

void GeomObject::Render(IDirect3DDevice9* device, unsigned meshIndex) {
    if (!StateCacheCanDraw()) return;
    CStateManager* stateManager = GetStateManager();
    // A hidden or culled object can still show its debug display, and so can an index past the
    // last mesh, because DrawDebugDisplay checks the index itself.
    if (meshIndex >= m_meshes.size() || !IsDrawnNow()) {
        if (m_debugFlags == 0) return;
        stateManager->PushStates();
        stateManager->SetTransform(D3DTS_WORLD, &m_matWorld);
        DrawDebugDisplay(meshIndex);
        stateManager->PopStates();
        return;
    }
    ProcessWide<ObjectBeingDrawn>::Get().object = this;
    GetSceneLink().currentObject = this;
    stateManager->SetTransform(D3DTS_WORLD, &m_matWorld);
    Mesh& mesh = *m_meshes[meshIndex];
    IMeshDrawing* drawing = GetMeshDrawing();
    // The occlusion test runs only for a mesh that passed the visibility test. Returning here is
    // balanced, since no states have been pushed yet.
    if (mesh.GetBoxCulling() && (!drawing->IsVisible(mesh, true) || drawing->IsOccluded(mesh, device))) return;
    stateManager->PushStates();
    ApplyRenderStates();
    // The list belongs to this one draw: SwitchOffLights fills it and RestoreLights reads it after
    // the mesh and its debug display are drawn, before the states are popped.
    std::vector<DWORD> switchedOff;
    SwitchOffLights(&switchedOff);
    drawing->Render(mesh, device);
    if (m_debugFlags) DrawDebugDisplay(meshIndex);
    RestoreLights(switchedOff);
    stateManager->PopStates();
}

// Depth writing is set on every call, while the optional overrides touch a state only when the
// object has a value for it; otherwise the current state stays. Nothing is undone here, so the
// caller must push the states first and pop them afterwards.
void GeomObject::ApplyRenderStates() {
    CStateManager* stateManager = GetStateManager();
    stateManager->SetRenderState(D3DRS_ZWRITEENABLE, m_zWrite);
    if (m_ambientOverride) stateManager->SetRenderState(D3DRS_AMBIENT, m_ambient);
    if (m_sourceBlend.set) stateManager->SetRenderState(D3DRS_SRCBLEND, m_sourceBlend.value);
    if (m_destBlend.set) stateManager->SetRenderState(D3DRS_DESTBLEND, m_destBlend.value);
    if (m_fogColour.set) stateManager->SetRenderState(D3DRS_FOGCOLOR, m_fogColour.value);
    if (m_alphaTest.set) stateManager->SetRenderState(D3DRS_ALPHATESTENABLE, m_alphaTest.value);
    if (m_fogEnable.set) stateManager->SetRenderState(D3DRS_FOGENABLE, m_fogEnable.value ? TRUE : FALSE);
    if (m_depthBias.set) stateManager->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(m_depthBias.value));
    if (m_alphaBlend.set) stateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, m_alphaBlend.value ? TRUE : FALSE);
    if (m_fogDensity.set) stateManager->SetRenderState(D3DRS_FOGDENSITY, FloatBits(m_fogDensity.value));
    // These come last, so an extra state wins over a named override of the same render state.
    for (const auto& [state, value] : m_extraStates) stateManager->SetRenderState(state, value);
}

// The slot a light holds this frame: its place in the current light set, or none.
static int LightSlot(const ILightSet* lights, const ILight* light) {
    if (!lights) return -1;
    // Slots at or above kLights do not exist in the state manager, so a light placed beyond them
    // counts as having none.
    for (size_t i = 0; i < lights->GetEnabledLightCount() && i < CStateManager::kLights; ++i)
        if (lights->GetEnabledLight(i) == light) return int(i);
    return -1;
}

void GeomObject::SwitchOffLight(DWORD slot, std::vector<DWORD>* switchedOff) {
    // A light can be both excluded and out of range; its slot is still listed only once.
    if (std::find(switchedOff->begin(), switchedOff->end(), slot) != switchedOff->end()) return;
    switchedOff->push_back(slot);
    CStateManager* stateManager = GetStateManager();
    if (stateManager->IsLightEnabled(slot)) stateManager->LightEnable(slot, FALSE);
}

// Per-light passes light each light on its own, so range culling would only lose light there.
bool GeomObject::LightRangeCullingApplies() {
    if (!m_lightRangeCulling) return false;
    for (Mesh* mesh : m_meshes) {
        Material* material = mesh->GetMaterial();
        if (!material) continue;
        const Technique* technique = material->GetTechnique();
        // One mesh with a material of another technique turns range culling off for the whole
        // object. Meshes without a material have no say.
        if (!technique || technique->GetName() != "OmniPass") return false;
    }
    return true;
}

// Works in two passes: first the lights excluded by name of the object, found through their slot,
// then those whose range does not reach the object's box. Without a light set LightSlot gives -1
// and neither pass does anything.
void GeomObject::SwitchOffLights(std::vector<DWORD>* switchedOff) {
    const ILightSet* lights = GetCurrentLightSet(*GetStateManager());
    if (m_hasExcludedLights)
        for (const ILight* light : m_excludedLights)
            if (const int slot = LightSlot(lights, light); slot >= 0) SwitchOffLight(DWORD(slot), switchedOff);
    if (!lights || !LightRangeCullingApplies()) return;
    for (size_t i = 0; i < lights->GetEnabledLightCount() && i < CStateManager::kLights; ++i) {
        const ILight* light = lights->GetEnabledLight(i);
        const D3DXVECTOR4 position = light->GetWorldPosition4();
        const D3DXVECTOR3 centre(position.x, position.y, position.z);
        // The box is given in local space with the world matrix, the light's centre in world
        // space. The loop index is also the slot number, as in LightSlot.
        if (!SphereIntersectsTransformedBox(m_localMin, m_localMax, light->GetShaderRange(), m_matWorld, centre))
            SwitchOffLight(DWORD(i), switchedOff);
    }
}

void GeomObject::RestoreLights(const std::vector<DWORD>& switchedOff) {
    CStateManager* stateManager = GetStateManager();
    for (DWORD slot : switchedOff)
        if (!stateManager->IsLightEnabled(slot)) stateManager->LightEnable(slot, TRUE);
}

bool GeomObject::DrawGeometry(bool test) {
    GetStateManager()->SetTransform(D3DTS_WORLD, &m_matWorld);
    if (IDirect3DDevice9* device = GetStateManager()->GetDevice()) device->SetTransform(D3DTS_WORLD, &m_matWorld);
    IMeshDrawing* drawing = GetMeshDrawing();
    bool visible = false;
    // The call stands left of the || so that every mesh is tested; the other way round, the first
    // visible mesh would stop the calls for the rest.
    for (Mesh* mesh : m_meshes) visible = drawing->IsVisible(*mesh, test) || visible;
    return visible;
}

void GeomObject::DrawDebugDisplay(unsigned meshIndex) {
    if ((m_debugFlags & kDebugMeshGeometry) && meshIndex < m_meshes.size())
        GetMeshDrawing()->DrawDebugGeometry(*m_meshes[meshIndex]);
    IObjectDebugDisplay* display = GetObjectDebugDisplay();
    const D3DXVECTOR3 origin = *GetWorldPosition();
    if (m_debugFlags & kDebugAxes) {
        static const D3DXCOLOR colours[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
        for (int axis = 0; axis < 3; ++axis) {
            // With row vectors, the first three matrix rows are the object's axes in world space.
            // Normalizing removes the scale, so a row of (3, 0, 0) draws a line as long as (1, 0,
            // 0).
            D3DXVECTOR3 direction(m_matWorld.m[axis][0], m_matWorld.m[axis][1], m_matWorld.m[axis][2]);
            D3DXVec3Normalize(&direction, &direction);
            display->AddLine(origin, origin + direction * GetDebugAxisLength(), colours[axis]);
        }
    }
    const unsigned placements = ((m_debugFlags & kDebugNameOnScreen) ? IObjectDebugDisplay::kNameOnScreen : 0u) |
                                ((m_debugFlags & kDebugNameAtEdge) ? IObjectDebugDisplay::kNameAtEdge : 0u);
    // Render runs once per mesh, so the name is added for mesh 0 only; otherwise it would be
    // listed once for each mesh.
    if (placements && meshIndex == 0) display->AddObjectName(Object::GetName(), origin, placements);
    if (m_debugFlags & kDebugBox) {
        const D3DXVECTOR3 &lo = m_localMin, &hi = m_localMax;
        // Corners 0 to 3 go round the face at lo.z and 4 to 7 round the one at hi.z in the same
        // order. The edge table relies on this: corner i joins i + 4, as in {1, 5}.
        const D3DXVECTOR3 local[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                                      {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
        D3DXVECTOR3 corners[8];
        for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&corners[i], &local[i], &m_matWorld);
        static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                         {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
        const D3DXCOLOR white(1, 1, 1, 1);
        for (const auto& edge : edges) display->AddLine(corners[edge[0]], corners[edge[1]], white);
    }
}
