/*
 * Routes mesh operations through one process-wide slot, which holds a built-in version that
 * forwards to the mesh and an optional replacement. Callers ask GetMeshDrawing for the current
 * one, so a swap takes effect at their next request.
 */
#include "MeshDrawing.h"

#include "Engine/Mesh.h"
#include "Engine/StateManager.h"
#include "GeomObjectTesting.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

namespace {

class BuiltInMeshDrawing : public IMeshDrawing {
public:
    bool IsVisible(Mesh& mesh, bool test) override { return mesh.IsVisible(test); }
    bool IsOccluded(Mesh& mesh, IDirect3DDevice9* device) override { return mesh.IsOccluded(device); }
    void Render(Mesh& mesh, IDirect3DDevice9* device) override { mesh.Render(device); }
    bool IntersectRay(Mesh& mesh, D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const D3DXMATRIX& world) override {
        return mesh.IntersectRay(world, origin, direction, hit, nullptr);
    }
    void DrawDebugGeometry(Mesh& mesh) override { mesh.DrawDebugGeometry(); }
};

struct MeshDrawingSlot {
    BuiltInMeshDrawing builtIn;
    IMeshDrawing* replacement = nullptr;
    bool refusalLogged = false;
};

}  // namespace

IMeshDrawing* GetMeshDrawing() {
    MeshDrawingSlot& slot = ProcessWide<MeshDrawingSlot>::Get();
    return slot.replacement ? slot.replacement : &slot.builtIn;
}

// The slot does not own the replacement, which must outlive its use here.
void SetMeshDrawingForTesting(IMeshDrawing* drawing) { ProcessWide<MeshDrawingSlot>::Get().replacement = drawing; }

// Tells whether drawing is possible and logs a refusal once per stretch without a device. Finding
// a device resets the flag, so a later loss is logged again.
bool StateCacheCanDraw() {
    MeshDrawingSlot& slot = ProcessWide<MeshDrawingSlot>::Get();
    if (GetStateManager()->GetDevice()) {
        slot.refusalLogged = false;
        return true;
    }
    if (!slot.refusalLogged)
        LogMessage(GetMainLog(), "Scene: nothing drawn: the state cache has no device (give it the device first)\n");
    slot.refusalLogged = true;
    return false;
}
