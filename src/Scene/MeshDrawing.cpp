#include "MeshDrawing.h"

#include "Engine/Mesh.h"
#include "GeomObjectTesting.h"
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
};

}  // namespace

IMeshDrawing* GetMeshDrawing() {
    MeshDrawingSlot& slot = ProcessWide<MeshDrawingSlot>::Get();
    return slot.replacement ? slot.replacement : &slot.builtIn;
}

void SetMeshDrawingForTesting(IMeshDrawing* drawing) { ProcessWide<MeshDrawingSlot>::Get().replacement = drawing; }
