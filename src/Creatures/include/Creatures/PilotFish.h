#pragma once
// Pilot fish: small fish that escort the sharks. Each has one host shark; it steers by flocking
// rules (towards the centre of all pilot fish, apart from and along with the fish of the same
// host, along the host's heading, around the host's body, back to the host when it strays),
// matches its speed to the host's and now and then moves over to another shark that swims close
// by in much the same direction. Its body is posed from a short history of its headings, swung by
// its trail's bend and rippled by its body wave. The application creates the flock, binds the
// bones, reads the tuning (again on every "PilotFish" change) and updates it once per frame after
// the sharks have moved. Main thread only.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Creatures/FishBodyWave.h"
#include "Creatures/Trail.h"
#include "Utils/Timer.h"
#include "platform/D3DX9.h"

class CPilotFishFlock;
class GeomObject;
class IObstacle;
class Object;
class Scene;
class SharkBoid;
class SharkFlock;
class TuningControl;
class UnitManager;

class CPilotFish {
public:
    static constexpr size_t kHeadingHistory = 7;

    CPilotFish(CPilotFishFlock* flock, Object* root, Object* firstChild, GeomObject* mesh);
    ~CPilotFish();
    CPilotFish(const CPilotFish&) = delete;
    CPilotFish& operator=(const CPilotFish&) = delete;

    void Update(float dt);
    // The fish's own keys: host following, speed matching, host changes, speeds, the body wave.
    void ReadTuning(TuningControl* tuning);
    // Restarts the decision timer, also when the host stays the same.
    void SetHost(SharkBoid* shark);
    // Looks for a new host once the decision time has come.
    void ConsiderHostChange(float dt);
    // Noise, heading history, the root's matrix, trail and wave.
    void UpdateBody(float dt, float waveScale);

    CPilotFishFlock* m_pFlock;
    SharkFlock* m_pSharkFlock = nullptr;  // candidate hosts
    Object* m_pRoot;
    Object* m_pFirstChild;
    GeomObject* m_pMesh;
    D3DXVECTOR3 m_position;
    D3DXVECTOR3 m_heading;
    float m_speed = 100, m_targetSpeed = 100;
    float m_acceleration = 100, m_deceleration = 100;
    float m_distanceFactor = 0.002f, m_speedFactorMin = 0.5f, m_speedFactorMax = 2;
    float m_centerOfMassFactor = 1;
    float m_collisionFactor = 1, m_collisionCheckRadius = 100;
    float m_sharkPositionFactor = 1;  // kept for the tuning panel, not used
    float m_sharkDirectionFactor = 1;
    float m_sharkCollisionFactor = 1;
    float m_sharkAreaFactor = 1;
    float m_sharkCollisionDistance = 30;
    float m_flockDirectionFactor = 1, m_flockDirectionCheckRadius = 150;
    float m_obstacleCorrectionFactor = 1, m_obstacleCheckDistance = 100;
    float m_verticalDamping = 0.98f;
    CLocalTimer m_noiseTimer;
    D3DXVECTOR3 m_noiseScale{1, 1, 1};
    D3DXVECTOR3 m_noiseFrequency{1, 1, 1};
    bool m_noiseOn = false;
    float m_scale = 1;
    SharkBoid* m_pHost = nullptr;  // not owned
    float m_hostTime = 0;
    float m_nextHostDecision = 5;
    float m_hostChangeMinTime = 5, m_hostChangeMaxTime = 10;
    float m_hostChangeDistance = 150;
    float m_hostChangeAngle = 3.1415927f / 4;
    float m_hostChangeProbability = 0.5f;
    bool m_firstUpdate = true;
    float m_sharkSpeedFactor = 5, m_sharkSpeedFactorMax = 4;
    CFishBodyWave m_bodyWave;
    CTrail m_trail;
    std::array<D3DXVECTOR3, kHeadingHistory> m_headingHistory;  // newest first
    size_t m_headingCount = 0;
    std::vector<Object*> m_bones;
    // The pose's rotation, kept for a mean heading that gives none.
    D3DXMATRIX m_orientation;

private:
    void Steer(float dt);
    void SteerAroundHost(float dt);
    void MatchHostSpeed(float dt);
    float WaveScale() const;
};

class CPilotFishFlock {
public:
    CPilotFishFlock();
    ~CPilotFishFlock();
    CPilotFishFlock(const CPilotFishFlock&) = delete;
    CPilotFishFlock& operator=(const CPilotFishFlock&) = delete;

    // The prototype unit of that name and count clones, each with a random host and its position.
    // Without sharks the fish stay hidden and hostless.
    void CreateFish(Scene* scene, const std::string& name, unsigned count, SharkFlock* sharks);
    // Body wave, trail, skinning and a first object update for every fish.
    void BindBones(Scene* scene, SharkFlock* sharks);
    // Resets every fish's speed and draws a new scale for each.
    void ReadTuning(TuningControl* tuning);
    void Update(float dt);

    std::vector<CPilotFish*> m_fish;  // owned
    SharkFlock* m_pSharkFlock = nullptr;
    D3DXVECTOR3 m_areaPosition{0, 0, 0}, m_areaDimension{0, 0, 0};  // read, not steered by
    D3DXVECTOR3 m_center{0, 0, 0};
    std::unique_ptr<Scene*> m_pScene;
    std::vector<IObstacle*> m_obstacles;  // not owned

private:
    std::unique_ptr<UnitManager> m_pUnits;
};
