/*
 * Decides the order in which mesh parts are drawn and draws them. A part is sorted by group first
 * and by key within the group; UpdateSortKey must run for each part before the list is sorted.
 * Opaque parts are grouped by vertex buffer and go near to far, transparent ones share one group
 * and go far to near.
 */
#include "Scene/RenderQueue.h"

#include <cmath>
#include <cstring>
#include <map>

#include "Engine/Mesh.h"
#include "Engine/SceneLink.h"
#include "Engine/StateManager.h"
#include "Scene/GeomObject.h"
#include "Utils/ProcessWide.h"

bool RenderQueueLess(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b) {
    if (a->m_group != b->m_group) return a->m_group < b->m_group;
    return a->m_key < b->m_key;
}

// Compares the bits of the keys, so negative keys come after positive ones and run the other way:
// -10 (0xC1200000) sorts before -50 (0xC2480000), while RenderQueueLess puts -50 first.
bool RenderQueueLessUnsigned(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b) {
    if (a->m_group != b->m_group) return uint32_t(a->m_group) < uint32_t(b->m_group);
    uint32_t keyA, keyB;
    std::memcpy(&keyA, &a->m_key, 4);
    std::memcpy(&keyB, &b->m_key, 4);
    return keyA < keyB;
}

bool FloatGreater(float a, float b) { return a > b; }

namespace {
struct VertexBufferGroups {
    std::map<const void*, int32_t> numbers;
};
}  // namespace

int32_t GetVertexBufferGroup(const void* vertexBuffer) {
    auto& numbers = ProcessWide<VertexBufferGroups>::Get().numbers;
    // The size is read before the insertion, so new buffers get 0, 1, 2 and so on; a known buffer
    // keeps its number.
    const auto [it, added] = numbers.emplace(vertexBuffer, int32_t(numbers.size()));
    return it->second;
}

GeomObjectPart::GeomObjectPart(GeomObject* owner, uint32_t meshIndex)
    : m_pOwner(owner), m_meshIndex(meshIndex), m_transparent(false) {
    if (Mesh* mesh = GetMesh()) m_transparent = mesh->IsTransparent();
    m_group = m_transparent ? kTransparentGroup : kOpaqueGroup;
}

Mesh* GeomObjectPart::GetMesh() const { return m_pOwner->GetMesh(m_meshIndex); }

void GeomObjectPart::UpdateSortKey() {
    // Without a current camera the object is measured from the origin.
    const ISceneCamera* camera = GetSceneLink().currentCamera;
    const D3DXVECTOR3 eye = camera ? camera->GetWorldPosition() : D3DXVECTOR3(0.f, 0.f, 0.f);
    const D3DXVECTOR3 offset = *m_pOwner->GetWorldPosition() - eye;
    float key = D3DXVec3Length(&offset);
    // A NaN key would break the strict ordering that std::sort relies on.
    if (std::isnan(key)) key = 0.f;
    // Meshes of one object share the same distance; the index step tells them apart.
    key = key + float(m_meshIndex) * kIndexStep;
    // Negated so that ascending order draws the far part first: distances 10 and 50 become -10 and
    // -50.
    if (m_transparent) key = -key;
    m_key = key;
    if (m_groupAssigned || m_transparent) return;
    // The batch is fixed by the buffer met first, even when that buffer is re-created later.
    Mesh* mesh = GetMesh();
    SetGroup(kOpaqueGroup + GetVertexBufferGroup(mesh ? mesh->GetD3DVertexBuffer() : nullptr));
}

void GeomObjectPart::Render() {
    CStateManager* stateManager = GetStateManager();
    if (m_transparent) {
        stateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        stateManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        stateManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        stateManager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    } else {
        // The blend factors can stay as they are, since they have no effect while blending is off.
        stateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        stateManager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    m_pOwner->Render(stateManager->GetDevice(), m_meshIndex);
}
