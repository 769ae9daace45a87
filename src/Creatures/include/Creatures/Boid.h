#pragma once
// One fish of a school: a flocking agent that steers by cohesion, separation, alignment, the
// school's box of water and its obstacles, runs speed phases of random length and writes its
// root's matrix. BoidFish adds a path trail whose turn bends the body and a travelling body wave
// over the fish's bones. The schools set-up creates, places and tunes them; the school steps
// them. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "Creatures/FishBodyWave.h"
#include "Creatures/HeadingFrame.h"
#include "Creatures/Trail.h"
#include "Utils/Timer.h"
#include "platform/D3DX9.h"

class BoidFlock;
class GeomObject;
class Object;
class TuningControl;

class Boid {
public:
    Boid(GeomObject* mesh, Object* root, BoidFlock* flock);
    virtual ~Boid();
    Boid(const Boid&) = delete;
    Boid& operator=(const Boid&) = delete;

    virtual void Update(float dt);
    // Nothing for a plain boid; the prefix is "Boids." + the school's name.
    virtual void ReadTuning(TuningControl* tuning, const std::string& prefix);
    virtual void DebugDraw(TuningControl* tuning, const std::string& prefix);

    void CollisionCorrection(float dt);
    void FlockDirectionCorrection(float dt);
    void UpdateMatrix();

    GeomObject* m_pMesh;
    Object* m_pRoot;
    D3DXVECTOR3 m_position;
    D3DXVECTOR3 m_direction;
    float m_speed = 100;
    float m_acceleration = 10;
    float m_accelerationTimeMax = 2, m_accelerationTimeMin = 1;
    float m_accelerationTimer = 2;
    float m_deceleration = 2;
    float m_decelerationTimeMax = 10, m_decelerationTimeMin = 5;
    float m_decelerationTimer = 0;
    float m_maxSpeed = 60, m_minSpeed = 10;
    BoidFlock* m_pFlock;  // not owned
    float m_centerOfMassFactor = 1;
    float m_flockSpeedFactor = 1;  // kept for the tuning panel, not used
    float m_collisionFactor = 1;
    float m_collisionCheckRadius = 100;
    float m_areaDimensionsFactor = 1;
    float m_flockDirectionFactor = 1;
    float m_flockDirectionCheckRadius = 150;
    float m_obstacleCorrectionFactor = 1;
    float m_obstacleCheckDistance = 100;
    float m_obstaclesZMoveFactor = 1;
    float m_zMovementFactor = 0.98f;
    float m_decisionCountdown = 0;
    CLocalTimer m_noiseTimer;
    D3DXVECTOR3 m_noiseScale{1, 1, 1};
    D3DXVECTOR3 m_noiseFrequency{1, 1, 1};
    bool m_noiseOn = false;
    float m_scale = 1;
    HeadingFrame m_headingFrame;  // the root's orientation, kept through a vertical heading

private:
    void Steer(float dt);
    void UpdateSpeed(float dt);
};

class BoidFish : public Boid {
public:
    BoidFish(GeomObject* mesh, Object* root, BoidFlock* flock);
    ~BoidFish() override;

    void Update(float dt) override;
    void ReadTuning(TuningControl* tuning, const std::string& prefix) override;
    void DebugDraw(TuningControl* tuning, const std::string& prefix) override;

    CFishBodyWave m_bodyWave;
    CTrail m_trail;
    float m_waveMaxBend = 0;      // radians; set by ReadTuning
    std::vector<Object*> m_bones;  // not owned; filled by the creator
};

// "Boid" or "Fish" (exact case); any other name gives null.
Boid* CreateBoid(const std::string& type, GeomObject* mesh, Object* root, BoidFlock* flock);
