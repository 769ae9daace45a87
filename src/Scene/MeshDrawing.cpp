#include "MeshDrawing.h"

#include "GeomObjectTesting.h"
#include "Utils/ProcessWide.h"

namespace {

class BuiltInMeshDrawing : public IMeshDrawing {
public:
    bool IsVisible(Mesh&, bool) override { return true; }
    bool IsOccluded(Mesh&, IDirect3DDevice9*) override { return false; }
    void Render(Mesh&, IDirect3DDevice9*) override {}
    bool IntersectRay(Mesh&, D3DXVECTOR3*, const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXMATRIX&) override {
        return false;
    }
    void DrawDebugGeometry(Mesh&) override {}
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
