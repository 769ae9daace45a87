#pragma once
// One shark of the flock, bound to one unit of the scene: it looks up its skeleton by name, hangs
// the body, fin, head and eye modifiers on it, steers its heading with the flock's corrections,
// runs its speed phases and writes its root's matrix every step. Other creatures (pilot fish,
// sharksuckers, schools) read its position, heading, speeds, level, hidden time and body spheres.
// Main thread only.
#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Creatures/FishBodyModifier.h"
#include "Creatures/MotionProfile.h"
#include "Creatures/NoiseModifiers.h"
#include "Creatures/RandomRotationModifier.h"
#include "Creatures/TrajectoryFunctor.h"
#include "Utils/TuningBindings.h"
#include "platform/D3DX9.h"

class BoidFlock;
class GeomObject;
class Object;
class Scene;
class SharkFlock;
class TuningControl;

class SharkBoid {
public:
    struct SharksuckerAttachment {
        Object* bone;          // the attach point's parent bone
        Object* nextBone;      // the chain member after it, toward the tail
        Object* previousBone;  // the chain member before it, toward the snout
        D3DXVECTOR3 offset;    // point minus bone, world positions at set-up
        int32_t point;         // index of its point among the sharksucker points
    };
    struct TailBone {
        Object* bone;  // null when the unit lacks it
        D3DXMATRIX baseMatrix;
    };
    struct ObstacleBone {
        Object* bone;
        float obstacleRadius;  // both radii include the shark's scale
        float areaRadius;
        D3DXVECTOR3 worldPosition;  // refreshed every step
    };

    SharkBoid(SharkFlock* flock, Object* root, Object* rootChild, GeomObject* mesh, const std::string& name);
    ~SharkBoid();
    SharkBoid(const SharkBoid&) = delete;
    SharkBoid& operator=(const SharkBoid&) = delete;

    // Body set-up, once, after the unit exists; clone -1 is the unit's prototype.
    void FindBones(TuningControl* tuning, Scene* scene, int clone);
    void SetupBodyModifiers(TuningControl* tuning, Scene* scene, int level);
    void ReadTuning(TuningControl* tuning);

    void Update(float dt, bool firstStep, int visibilityTracking);
    // The upper lobe swings with the body's wave, the lower lobe the other way.
    void BendTail();
    // The record at the index, or a shared all-zero record.
    const ObstacleBone& GetObstacleBone(unsigned index) const;
    // The attachment record of the sharksucker point, or null: a point whose bone is not an
    // inner member of the body chain has none.
    const SharksuckerAttachment* FindSharksuckerAttachment(int32_t point) const;

    // Steering corrections, in the order Update runs them.
    void CenterOfMassCorrection(float w);
    void CollisionCorrection(float w);
    void CollisionOnLevelCorrection(float w);
    void AreaDimensionsCorrection(float w);
    void FlockDirectionCorrection(float w);
    void ObstaclesCorrection(float w);
    // The hunt, in weighted time: while chasing, the correction is already in the heading.
    D3DXVECTOR3 CatchBoidCorrection(float w);
    // The mouth's rhythm and the bite, written to both jaw bones.
    void UpdateJaws(float dt);
    float UpdateSpeed(float dt);
    void UpdateMatrix();

    // --- Steering and speeds ---
    float m_time;
    SharkFlock* m_pFlock;
    Object* m_pRoot;
    Object* m_pRootChild;
    GeomObject* m_pMesh;
    float m_speed = 10;
    float m_acceleration = 10;
    float m_accelerationTimeMax = 2, m_accelerationTimeMin = 1;
    float m_accelerationTimer = 2;
    float m_deceleration = 2;
    float m_decelerationTimeMax = 10, m_decelerationTimeMin = 5;
    float m_decelerationTimer = 0;
    float m_maxSpeed = 60, m_minSpeed = 10;
    float m_relativeSpeed = 0;
    float m_planeNoiseFrequency = 0, m_planeNoiseScale = 1;
    D3DXVECTOR3 m_planeNoiseStrength{0, 0, 0};
    int m_level = 0;
    int m_levelHeight = 10;
    float m_initialHeight = 0;
    std::deque<D3DXVECTOR3> m_directionHistory;
    int m_directionHistoryLength = 30;
    D3DXVECTOR3 m_position;
    D3DXVECTOR3 m_displayedPosition{0, 0, 0};
    D3DXVECTOR3 m_heading;
    float m_centerOfMassFactor = 1;
    float m_flockSpeedFactor = 1;
    float m_collisionFactor = 1;
    float m_collisionCheckRadius = 100;
    float m_collisionOnLevelFactor = 0.5f;
    float m_collisionOnLevelCheckRadius = 100;
    float m_areaDimensionsFactor = 1;
    float m_flockDirectionFactor = 1;
    float m_flockDirectionCheckRadius = 150;
    float m_obstacleCorrectionFactor = 1;
    float m_obstacleCheckDistance = 100;
    float m_zMovementFactor = 0.98f;
    float m_scale = 1;
    // Past displayed positions, newest at the front; empty until the shark first moves.
    CTrajectory m_trajectory;
    float m_animationSpeed = 0, m_positionFactor = 0, m_sinFactor = 0, m_attenuation = 0;
    float m_decelerationAnimationSpeedFactor = 0.1f;
    float m_accelerationAnimationSpeedFactor = 0.2f;
    float m_animationSpeedFactorChangeTime = 1;
    float m_animationSpeedFactor = 0.1f;
    float m_animationSpeedFactorFrom = 0.1f, m_animationSpeedFactorTo = 0.1f;
    float m_animationSpeedFactorElapsed = 1;
    std::shared_ptr<CFishBodyModifier> m_pBodyModifier;
    DolphineTrajectoryFunctor m_trajectoryFunctor;
    D3DXVECTOR3 m_head01Strength{0, 0, 0}, m_head02Strength{0, 0, 0};
    D3DXVECTOR3 m_head01Frequency{0, 0, 0}, m_head02Frequency{0, 0, 0};
    CNoiseRotation m_headNoise1, m_headNoise2;
    float m_headNoiseSpeedFactor = 0.3f;

    // --- Mouth and hunting (the values the tuning gives; the hunt and jaws build on them) ---
    CMotionProfile m_mouthLowerProfile, m_mouthUpperProfile;
    Object* m_pLowerJawBone = nullptr;
    Object* m_pUpperJawBone = nullptr;
    D3DXMATRIX m_lowerJawBase, m_upperJawBase;
    float m_openTimer = 0;
    float m_openTimeMin = 2, m_openTimeMax = 3;
    float m_closedTimer = 5;
    float m_closedTimeMin = 10, m_closedTimeMax = 60;
    float m_jawMaxAngle = 3.1415927f, m_jawMinAngle = 1.5707964f;
    float m_upperJawMaxAngle = 3.1415927f, m_upperJawMinAngle = 1.5707964f;
    std::vector<BoidFlock*> m_prey;  // not owned
    BoidFlock* m_pTarget = nullptr;
    float m_catchDistance = 100;
    float m_catchCorrectionFactor = 2;
    float m_catchConeAngle = 30;
    float m_catchTimeMax = 3, m_catchTimeMin = 2;
    float m_chaseTimer = 0;
    float m_waitTimer = 20;
    float m_timeToNextCatchMax = 25, m_timeToNextCatchMin = 15;
    float m_attackJawMaxAngle = 20, m_attackJawMinAngle = 18;
    float m_attackJaw2MaxAngle = 20, m_attackJaw2MinAngle = 18;
    float m_catchMaxAngleSpeed = 80, m_catchAngleAcceleration = 80, m_catchAngleDeceleration = 80;
    float m_mouthMaxAngleSpeed = 15, m_mouthAngleAcceleration = 15, m_mouthAngleDeceleration = 15;
    CMotionProfile m_attackLowerProfile, m_attackUpperProfile;

    bool m_forceZeroPosition = false;
    float m_speedFactorMax = 1.3f, m_speedFactorMin = 0.5f;
    std::string m_name;
    // How long the shark has not been wholly in view.
    float m_hiddenTime = 0;

    // --- Body (set up once) ---
    std::vector<Object*> m_bodyBones;  // head first
    Object* m_pLeftFinBone = nullptr;
    Object* m_pRightFinBone = nullptr;
    Object* m_pUpperFinBone = nullptr;
    CNoiseRotation m_leftFinNoise, m_rightFinNoise, m_upperFinNoise;
    Object* m_pHeadBone1 = nullptr;
    Object* m_pHeadBone2 = nullptr;
    std::vector<Object*> m_sharksuckerPoints;
    std::vector<SharksuckerAttachment> m_sharksuckerAttachments;
    std::vector<TailBone> m_tailBones;
    TailBone m_lowerTailLobe;
    std::vector<ObstacleBone> m_obstacleBones;
    std::unique_ptr<CRandomRotationModifier> m_pLeftEyeModifier, m_pRightEyeModifier;
    int m_clone = -1;

private:
    // name + bone + the clone's suffix; null when not registered.
    Object* FindPart(Scene* scene, const std::string& bone) const;
    // The same, logging a part the shark cannot do without.
    Object* FindNeededPart(Scene* scene, const std::string& bone) const;
    void FindMainBones(Scene* scene);
    void FindSharksuckerPoints(Scene* scene);
    void FindBodyBones(Scene* scene);
    void BuildSharksuckerAttachments();
    void FindObstacleBones(Scene* scene);
    void FindTailBones(Scene* scene);
    void SetupEyes(TuningControl* tuning, Scene* scene);
    void BindFinNoise(TuningControl* tuning, const std::string& prefix, CNoiseRotation* noise);
    // Turns the heading away from (sign -1) the sum s of the neighbours' pull.
    void ApplyCollision(const D3DXVECTOR3& s, float factor, float w, bool skipZero);
    // The bone's key under "Sharkss.BoneObstacles." and "Sharkss.BoneArea.".
    std::string BoneKey(const Object* bone) const;
    float SpeedRange() const { return m_maxSpeed - m_minSpeed; }
    void ResetAnimationSpeedFactor();
    void UpdateHiddenTime(float dt);
    // The jaws' easing from the tuning just read; the upper jaw keeps pace with the lower.
    void ConfigureAttackProfiles();
    void ConfigureMouthProfiles();

    mutable std::vector<std::string> m_missingReported;  // each missing bone is logged once
    TuningControl* m_pTuning = nullptr;
    std::vector<Tuning::BindingId> m_bindings;
    std::vector<Tuning::BindingId> m_eyeBindings;
};
