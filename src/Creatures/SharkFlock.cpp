/*
 * Builds a group of sharks from scene units and steps them. CreateShark collects a record for each
 * original and clone, SetupShark then turns every collected record into a SharkBoid, and Update
 * moves them. The owning vectors keep records and sharks alive, while m_units and m_sharks are
 * plain pointer lists over the same objects.
 */
#include "Creatures/SharkFlock.h"

#include <map>

#include "CreatureUnits.h"
#include "Creatures/Obstacle.h"
#include "Creatures/SharkBoid.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"

SharkFlock::SharkFlock() = default;

SharkFlock::~SharkFlock() {
    // The units let go of the scene's objects first: the scene may be gone already.
    for (auto& manager : m_managers) ForgetUnitObjects(manager.get());
}

void SharkFlock::CreateShark(Scene* scene, int32_t clones, const std::string& name) {
    auto manager = std::make_unique<UnitManager>();
    manager->SetScene(scene);
    manager->CreateUnit(name + "Dummy01", name, name);
    // Clones are numbered from 0, the same suffixes SharkBoid::FindPart puts on bone names.
    for (int32_t i = 0; i < clones; ++i) manager->CloneUnit(name, FormatString("_%d", i));
    for (int i = 0; i < manager->GetUnitCount(); ++i) {
        CUnit* unit = manager->GetUnitByIndex(i);
        Object* root = unit->rootObject;
        Object* child = root->GetChildren().empty() ? nullptr : root->GetChildren().front();
        m_ownedUnits.push_back(std::make_unique<UnitRecord>(UnitRecord{root, child, unit->geomObject, name}));
        m_units.push_back(m_ownedUnits.back().get());
        // The shark takes the scene's ambient light.
        if (unit->geomObject) unit->geomObject->ClearAmbient();
    }
    m_managers.push_back(std::move(manager));
}

void SharkFlock::SetupShark(TuningControl* tuning, Scene* scene) {
    m_sceneCell = std::make_unique<Scene*>(scene);
    m_ppScene = m_sceneCell.get();
    m_groups = 1;
    std::map<std::string, int> counter;
    for (size_t i = 0; i < m_units.size(); ++i) {
        const UnitRecord& unit = *m_units[i];
        m_ownedSharks.push_back(std::make_unique<SharkBoid>(this, unit.root, unit.rootChild, unit.mesh, unit.name));
        SharkBoid* shark = m_ownedSharks.back().get();
        m_sharks.push_back(shark);
        // Counts units per name: the first gets clone -1, so no suffix, and the next get 0, 1 and
        // so on. This relies on each original coming before its clones in m_units.
        const int c = counter[unit.name]++;
        shark->FindBones(tuning, scene, c - 1);
        shark->SetupBodyModifiers(tuning, scene, int(i) / m_groups);
    }
    m_activeCount = uint32_t(m_sharks.size());
}

void SharkFlock::Update(float dt, bool firstStep, int32_t visibilityTracking) {
    if (!m_sharks.empty()) {
        D3DXVECTOR3 sum(0, 0, 0);
        // The centre averages all sharks, including those beyond m_activeCount that are not
        // updated below. It uses positions from before this step.
        for (const SharkBoid* shark : m_sharks) sum += shark->m_position;
        m_centerOfMass = sum * (1.0f / float(double(m_sharks.size())));
    }
    for (IObstacle* obstacle : m_obstacles) obstacle->Update();
    for (size_t i = 0; i < m_sharks.size() && i < m_activeCount; ++i)
        m_sharks[i]->Update(dt, firstStep, visibilityTracking);
}
