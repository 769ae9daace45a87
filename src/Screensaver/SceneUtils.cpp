/*
 * Small helpers for scene objects, their materials and a texture placed by tuning values; each
 * accepts a null object or texture and then changes and draws nothing.
 */
#include "Screensaver/SceneUtils.h"

#include <algorithm>

#include "Engine/DXUtil.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

// Appends root and its descendants level by level, with the vector itself as the queue. Objects
// already in it stay in front, are not expanded, and count in the result: three present plus a
// root with two children give 6. The links must form no cycle, or the loop would not end.
size_t CollectSubtree(Object* root, std::vector<Object*>* objects) {
    if (!root || !objects) return objects ? objects->size() : 0;
    size_t next = objects->size();
    objects->push_back(root);
    // An index is used because push_back may move the vector's storage.
    for (; next < objects->size(); ++next)
        for (Object* child : (*objects)[next]->GetChildren()) objects->push_back(child);
    return objects->size();
}

void ShowGeomObjectTree(GeomObject* object, bool visible) {
    if (object) object->SetVisible(visible, true);
}

void ClearGeomObjectFlags(GeomObject* object, DWORD flags) {
    if (object) object->SetDebugFlags(object->GetDebugFlags() & ~flags);
}

bool SetPartMaterialFlag(GeomObject* object, unsigned part, int slot, bool present) {
    Mesh* mesh = object ? object->GetMesh(part) : nullptr;
    Material* material = mesh ? mesh->GetMaterial() : nullptr;
    if (!material || slot < 0 || slot >= MapSlotCount) {
        LogMessage(GetMainLog(), "No material map %d on part %u of \"%s\".\n", slot, part,
                   object ? object->GetName().c_str() : "");
        return false;
    }
    // The slot indexes the material's maps, so it is checked against MapSlotCount first.
    material->SetSlotPresent(slot, present);
    material->SetDirty();
    return true;
}

void DrawTunedTexture(TuningControl& tuning, IDirect3DBaseTexture9* texture, const std::string& prefix) {
    if (!texture) return;
    // "Logo" and "Logo." both lead to "Logo.Enable".
    const std::string base = !prefix.empty() && prefix.back() == '.' ? prefix : prefix + ".";
    // Exists is asked first, so a texture with no Enable value counts as switched off.
    if (!tuning.Exists(base + "Enable") || *tuning.GetValueAddress(base + "Enable") == 0) return;
    const float x = *tuning.GetValue(200, base + "X"), y = *tuning.GetValue(10, base + "Y");
    const float width = *tuning.GetValue(300, base + "Width"), height = *tuning.GetValue(300, base + "Height");
    // A value typed into the tuning editor may be anything: the alpha stays a byte.
    const float alpha = std::clamp(*tuning.GetValue(255, base + "Alpha"), 0.0f, 255.0f);
    IDirect3DDevice9* device = nullptr;
    if (FAILED(texture->GetDevice(&device)) || !device) return;
    const RECT rect = {LONG(x), LONG(y), LONG(x + width), LONG(y + height)};
    DXUtil::DrawTexturedRectAlpha(device, rect, texture, DWORD(alpha), false, TRUE, 0xFFFFFFFF);
    // GetDevice added a reference, which is given back here.
    device->Release();
}
