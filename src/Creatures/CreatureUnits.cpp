/*
 * Builds a family of creatures from one prototype in the scene and gathers the objects needed to
 * animate them. The prototype is created first, then cloned, and only then are the manager's units
 * read back, each with its bones looked up by name. The results point at objects of the scene and
 * own none of them.
 */
#include "CreatureUnits.h"

#include <cstdio>

#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"

namespace {

// Numbering starts at 01 and the first missing number ends the chain, so bones beyond a gap are
// not found.
std::vector<Object*> FindBodyBones(Scene* scene, const std::string& name, const std::string& suffix) {
    std::vector<Object*> bones;
    for (int e = 1;; ++e) {
        char bone[32];
        std::snprintf(bone, sizeof bone, "Bone_Body%02i", e);
        Object* object = scene->FindObject(name + bone + suffix);
        if (!object) return bones;
        bones.push_back(object);
    }
}

}  // namespace

std::vector<CreatureUnit> MakeCreatureUnits(UnitManager* manager, Scene* scene, const std::string& name,
                                            unsigned count, const std::function<void()>& afterEachClone) {
    std::vector<CreatureUnit> units;
    manager->SetScene(scene);
    if (!scene || !manager->CreateUnit(name + "Dummy01", name, name)) return units;
    for (unsigned i = 0; i < count; ++i) {
        manager->CloneUnit(name, FormatString("_%d", int(i)));
        if (afterEachClone) afterEachClone();
    }
    // Goes through all units of the manager, so each name must begin with `name`. For "Fish" the
    // unit "Fish_2" gives the suffix "_2" and the first bone "FishBone_Body01_2".
    for (int k = 0; k < manager->GetUnitCount(); ++k) {
        CUnit* unit = manager->GetUnitByIndex(k);
        // A clone that failed leaves no unit, so the suffix follows the unit's own name.
        const std::string suffix = unit->name.substr(name.size());
        Object* root = unit->rootObject;
        Object* child = root->GetChildren().empty() ? nullptr : root->GetChildren().front();
        units.push_back({root, child, unit->geomObject, FindBodyBones(scene, name, suffix)});
    }
    return units;
}

void ForgetUnitObjects(UnitManager* manager) {
    for (int i = 0; i < manager->GetUnitCount(); ++i) {
        CUnit* unit = manager->GetUnitByIndex(i);
        unit->rootObject = nullptr;
        unit->geomObject = nullptr;
    }
}

void ShowCreature(GeomObject* mesh, bool visible) {
    if (mesh) mesh->SetVisible(visible, true);
}
