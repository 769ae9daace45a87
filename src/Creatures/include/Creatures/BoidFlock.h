#pragma once
// One fish school: its fish, the box of water they are pulled back into, the obstacles they
// avoid and their centre of mass, which the fish steer toward and the sharks hunt. An update can
// split a long frame into fixed sub-steps bounded by a measured cost of one step. The schools
// set-up fills and tunes it; it owns its fish for the program's lifetime. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Utils/Timer.h"
#include "platform/D3DX9.h"

class Boid;
class GeomObject;
class IObstacle;
class Scene;
class SphereObstacle;
class TuningControl;

class BoidFlock {
public:
    explicit BoidFlock(Scene* scene);
    ~BoidFlock();
    BoidFlock(const BoidFlock&) = delete;
    BoidFlock& operator=(const BoidFlock&) = delete;

    void Update(float dt);
    void Step(float dt);
    D3DXVECTOR3 RandomPointInArea();
    void ScatterInSphere(const D3DXVECTOR3& centre, float radius);
    // The obstacle is the school's from then on.
    SphereObstacle* AddSphereObstacle(GeomObject* object);
    void DebugDraw(TuningControl* tuning, const std::string& prefix);
    // Takes the boid; the next update measures the cost of a step again.
    void AddBoid(Boid* boid);
    void SetUsageSmoothedUpdate(bool smoothed) { m_smoothed = smoothed; }

    Scene* m_pScene;
    std::vector<Boid*> m_boids;  // owned
    D3DXVECTOR3 m_areaPosition{0, 0, 0};
    D3DXVECTOR3 m_areaDimension{300, 300, 200};
    D3DXVECTOR3 m_centerOfMass{0, 0, 0};
    std::unique_ptr<Scene*> m_sceneCell;
    std::vector<IObstacle*> m_obstacles;  // not owned, apart from those AddSphereObstacle made
    CMultimediaTimer m_stepTimer;
    CLocalTimer m_clock;
    bool m_measure = true;
    bool m_smoothed = false;
    float m_stepCost = 0;
    float m_maxUpdateDelta = 0.1f;  // MaxUpdateDelta
    int32_t m_maxUpdates = 10;      // MaxUpdates

private:
    void DrawAreaBox();

    std::vector<std::unique_ptr<IObstacle>> m_ownedObstacles;
};
