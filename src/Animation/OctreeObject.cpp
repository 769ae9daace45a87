/*
 * Copies a scene object's world bounds into the box the octree sorts by; an object without meshes
 * is logged and its box collapses to a point at the world origin.
 */
#include "Animation/Octree.h"
#include "DebugDraw.h"
#include "Utils/Log.h"

// COctreeNode reads these boxes only in Build, so a changed box does not move the object within a
// built tree.
void COctreeObject::UpdateBounds() {
    if (m_pObject->HasMeshes()) {
        m_pObject->GetWorldBoundMax(&m_boxMax, false);
        m_pObject->GetWorldBoundMin(&m_boxMin, false);
        return;
    }
    LogMessage(GetMainLog(),
               "Error while updating bounding points for static object %s, object doesn't contain meshes.\n",
               m_pObject->GetName().c_str());
    m_boxMax = m_boxMin = D3DXVECTOR3(0.f, 0.f, 0.f);
}

void COctreeObject::DrawDebug() const { DrawDebugBox(m_boxMin, m_boxMax, D3DXCOLOR(1.f, 1.f, 1.f, 1.f)); }
