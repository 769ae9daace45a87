// Debug output of Object: axes, key path and name through the debug display, and the tree dump.
#include "ObjectDebugDisplay.h"
#include "Scene/Object.h"

namespace {

// The normal transform ignores translation and normalizing removes scale, so the arrows are 10
// units long however the object is scaled.
D3DXVECTOR3 Axis(const D3DXMATRIX& world, float x, float y, float z) {
    const D3DXVECTOR3 unit(x, y, z);
    D3DXVECTOR3 axis;
    D3DXVec3TransformNormal(&axis, &unit, &world);
    D3DXVec3Normalize(&axis, &axis);
    return axis;
}

}  // namespace

void Object::DrawDebugInfo() {
    IObjectDebugDisplay* display = GetObjectDebugDisplay();
    const D3DXVECTOR3 p = *GetWorldPosition();
    display->AddArrow(p, p + 10.0f * Axis(m_matWorld, 1, 0, 0), D3DXCOLOR(1, 0, 0, 1));
    display->AddArrow(p, p + 10.0f * Axis(m_matWorld, 0, 1, 0), D3DXCOLOR(0, 1, 0, 1));
    display->AddArrow(p, p + 10.0f * Axis(m_matWorld, 0, 0, 1), D3DXCOLOR(0, 0, 1, 1));
    display->AddObjectName(m_name, p, IObjectDebugDisplay::kNameOnScreen | IObjectDebugDisplay::kNameAtEdge);
    if (GetKeyCount() < 2) return;
    D3DXMATRIX parentWorld;
    if (m_pParent)
        parentWorld = m_pParent->m_matWorld;
    else
        D3DXMatrixIdentity(&parentWorld);
    // The path starts at the object's present position, so the first line joins it to the first
    // key.
    D3DXVECTOR3 from = p;
    for (const D3DXMATRIX& key : *m_pKeyMatrices) {
        // Keys are relative to the parent, so each one is placed with the parent's world matrix;
        // without a parent the identity leaves it unchanged.
        const D3DXMATRIX placed = key * parentWorld;
        const D3DXVECTOR3 to(placed._41, placed._42, placed._43);
        display->AddLine(from, to, D3DXCOLOR(1, 1, 1, 0.5f));
        from = to;
    }
}
