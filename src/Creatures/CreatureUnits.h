#pragma once
// The small creatures' units: a prototype made by the unit manager from the scene's objects and
// cloned, each with its chain of body bones found by name.
#include <functional>
#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;
class UnitManager;

struct CreatureUnit {
    Object* root;        // the unit's dummy
    Object* firstChild;  // the dummy's first child, or null
    GeomObject* mesh;
    std::vector<Object*> bones;  // name + "Bone_Body%02i" + the clone's suffix, up to the first gap
};

// The prototype (name + "Dummy01", name) and count clones suffixed "_0", "_1", ..., prototype
// first, `afterEachClone` run after each. Nothing when the prototype cannot be made (the manager
// logs why).
std::vector<CreatureUnit> MakeCreatureUnits(UnitManager* manager, Scene* scene, const std::string& name,
                                            unsigned count, const std::function<void()>& afterEachClone = {});
// The units let go of the scene's objects, which may be gone before the manager is.
void ForgetUnitObjects(UnitManager* manager);
// The unit's mesh and every geometry object below it.
void ShowCreature(GeomObject* mesh, bool visible);
