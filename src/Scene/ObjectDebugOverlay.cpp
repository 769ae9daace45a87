// The objects' debug display in the process-wide debug overlay: shapes as its lines and arrows,
// the name as text at the projected point or, off screen, at the screen's edge toward the object.
#include <algorithm>
#include <cmath>

#include "Engine/DXUtil.h"
#include "Engine/DebugInfo.h"
#include "Engine/GeometryHelpers.h"
#include "Engine/StateManager.h"
#include "ObjectDebugDisplay.h"
#include "Scene/Camera.h"
#include "Utils/ProcessWide.h"

namespace {

class DebugOverlayDisplay final : public IObjectDebugDisplay {
public:
    void AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) override {
        GetDebugInfo()->AddArrow(from, to, colour);
    }
    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) override {
        GetDebugInfo()->AddLine(from, to, colour);
    }
    void AddObjectName(const std::string& name, const D3DXVECTOR3& p, unsigned placements) override {
        // Zeroed first: without a device the width and height stay 0, no point passes the
        // on-screen test, and the name can only go to the edge.
        D3DVIEWPORT9 viewport{};
        if (IDirect3DDevice9* device = GetStateManager()->GetDevice()) device->GetViewport(&viewport);
        const float width = float(viewport.Width), height = float(viewport.Height);
        const D3DXVECTOR3 s = DXUtil::ProjectToScreen(p);
        // A point inside the viewport ends the call even when on-screen names were not asked for;
        // the edge is only for points outside it.
        if (s.x >= 0 && s.x < width && s.y >= 0 && s.y < height && s.z > 0) {
            if (placements & kNameOnScreen) GetDebugInfo()->AddText(s.x, s.y, name, D3DXCOLOR(1, 1, 1, 1));
            return;
        }
        if (placements & kNameAtEdge) AddAtEdge(name, p, s, width, height);
    }

private:
    // Toward the object along the screen's edge: its heading relative to the camera's, turned by
    // half the horizontal field of view.
    static void AddAtEdge(const std::string& name, const D3DXVECTOR3& p, const D3DXVECTOR3& s, float width, float height) {
        Camera* camera = Camera::GetCurrentCamera();
        if (!camera) return;
        const D3DXVECTOR3 eye = *camera->GetWorldPosition();
        D3DXVECTOR3 dir = p - eye;
        D3DXVec3Normalize(&dir, &dir);
        D3DXVECTOR3 view = camera->GetViewDirection();
        D3DXVec3Normalize(&view, &view);
        float objectHeading = 0, cameraHeading = 0;
        DirectionToAngles(dir, &objectHeading, nullptr);
        DirectionToAngles(view, &cameraHeading, nullptr);
        D3DXMATRIX turn, half;
        D3DXMatrixRotationZ(&turn, cameraHeading - objectHeading);
        D3DXMatrixRotationZ(&half, 0.5f * camera->GetAspectRatio() * camera->GetFov());
        D3DXVec3TransformNormal(&dir, &dir, &turn);
        D3DXVec3TransformNormal(&dir, &dir, &half);
        // A point 1000 units from the eye along the turned direction is projected, and only its y
        // is used, as the height of the label.
        const D3DXVECTOR3 q = DXUtil::ProjectToScreen(eye + 1000.0f * dir);
        CDebugInfo* overlay = GetDebugInfo();
        const float textWidth = float(overlay->GetTextWidth(name));
        float x = s.x;
        // With s.z below 0 the sides are swapped: a point in the left half puts the name at the
        // right edge. With s.z above 0, a width of 800 and a text of 100, x = 750 would end at
        // 850, so the name moves to 700.
        if ((s.z > 0 && x + textWidth > width) || (s.z < 0 && x < width / 2))
            x = width - textWidth;
        else if ((s.z > 0 && x < 0) || (s.z < 0 && x >= width / 2))
            x = 0;
        const float y = std::clamp(q.y, 0.0f, height);
        // The vertical anchor changes from 0 to 1 when the line would pass the bottom: at y = 590
        // with a line height of 20 it would reach 610 on a screen 600 high.
        const float anchorY = y + float(overlay->GetLineHeight()) > height ? 1.0f : 0.0f;
        overlay->AddTextAligned(x, y, 0.0f, anchorY, name, D3DXCOLOR(1, 0.7f, 0.7f, 1), true);
    }
};

// The default display lives in the process-wide slot beside the override, so a pointer to it can
// be handed out without allocating.
struct ObjectDebugDisplaySlot {
    IObjectDebugDisplay* display = nullptr;
    DebugOverlayDisplay overlay;
};

}  // namespace

// Only the pointer is kept, so an installed display must outlive its use here; passing null brings
// the overlay back.
void SetObjectDebugDisplay(IObjectDebugDisplay* display) { ProcessWide<ObjectDebugDisplaySlot>::Get().display = display; }

IObjectDebugDisplay* GetObjectDebugDisplay() {
    ObjectDebugDisplaySlot& slot = ProcessWide<ObjectDebugDisplaySlot>::Get();
    return slot.display ? slot.display : &slot.overlay;
}
