#pragma once
// The sharks of the scene as one loose group inside a box of water: each a unit cloned from the
// shark models of the creature pack, driven by its SharkBoid. The application creates the units,
// sets the sharks up, adds the obstacles, reads the tuning and calls Update in fixed sub-steps.
// The flock owns its sharks and unit managers; the scene's objects hold the sharks' modifiers, so
// the scene is released before the flock. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/D3DX9.h"

class GeomObject;
class IObstacle;
class Object;
class Scene;
class SharkBoid;
class TuningControl;
class UnitManager;

class SharkFlock {
public:
    struct UnitRecord {
        Object* root;        // the unit's dummy
        Object* rootChild;   // the dummy's first child, or null
        GeomObject* mesh;
        std::string name;    // the base name the unit was created under
    };

    SharkFlock();
    ~SharkFlock();
    SharkFlock(const SharkFlock&) = delete;
    SharkFlock& operator=(const SharkFlock&) = delete;

    // One prototype unit and n clones ("_0", "_1", ...) of the model of that name.
    void CreateShark(Scene* scene, int32_t clones, const std::string& name);
    void SetupShark(TuningControl* tuning, Scene* scene);
    void ReadTuning(TuningControl* tuning, int quality);
    void Update(float dt, bool firstStep, int32_t visibilityTracking);

    D3DXVECTOR3 m_areaDimension{0, 0, 0};
    D3DXVECTOR3 m_areaPosition{0, 0, 0};
    D3DXVECTOR3 m_areaSubdivisions{0, 0, 0};
    std::vector<UnitRecord*> m_units;
    std::vector<SharkBoid*> m_sharks;
    D3DXVECTOR3 m_centerOfMass{0, 0, 0};
    // A cell holding the scene, for code that keeps the cell rather than the scene.
    Scene** m_ppScene = nullptr;
    std::vector<IObstacle*> m_obstacles;  // not owned
    int32_t m_groups = 1;
    std::vector<Object*> m_referenceObjects;
    uint32_t m_activeCount = 0;
    float m_levelHeight = 10;
    float m_initialHeight = -150;
    int32_t m_numLevels = 0;

private:
    std::vector<std::unique_ptr<UnitRecord>> m_ownedUnits;
    std::vector<std::unique_ptr<SharkBoid>> m_ownedSharks;
    std::vector<std::unique_ptr<UnitManager>> m_managers;
    std::unique_ptr<Scene*> m_sceneCell;
};
