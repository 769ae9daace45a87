// Scene packs from outside: parse, check, and build the objects of every item, as loading does.
#include <cstddef>
#include <cstdint>

#include "Scene/Object.h"
#include "ScenePack/Scene.pb.h"
#include "Scene/ScenePackReader.h"
#include "Utils/Timer.h"

// Parses the input as a scene pack and builds an object from each geometry, light and camera item.
// Geometry objects are also linked to a root, animated and updated one at a time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetDebugTimerMode(1);
    ScenePack::Scene pack;
    if (!ParseScenePack(data, size, "Fuzz.SSS", &pack)) return 0;
    Object root("SceneRoot");
    for (const ScenePack::GeomObject& item : pack.geomobject()) {
        Object object(item.object());
        root.Link(&object);
        object.StartAnimation(0, object.GetAnimTimeEnd(), 1, -1, false, false, 0);
        GetGlobalTimer()->SetTime(float(GetGlobalTimer()->GetTime() + 0.05));
        root.Update();
        // The object dies at the end of this pass, so the root must let go of it first.
        root.Unlink(&object);
    }
    for (const ScenePack::Light& item : pack.light()) Object object(item.object());
    for (const ScenePack::Camera& item : pack.camera()) Object object(item.object());
    return 0;
}
