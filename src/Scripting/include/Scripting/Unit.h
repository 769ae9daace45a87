#pragma once
// A scene actor built around an object tree of the scene: a dummy root whose local matrix the unit
// writes, a geometry object, an animation controller, a path over the navigation surface and the
// script coroutines of its "Unit" object. Its manager creates, clones and destroys it.
#include <cfloat>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Animation/Path.h"
#include "Scripting/AnimationController.h"
#include "Scripting/LuaBinder.h"
#include "Utils/Timer.h"
#include "platform/D3DX9.h"

class GeomObject;
class NavigationSurface;
class Object;
class Scene;
class UnitManager;
struct lua_State;

struct UnitCoroutine {
    std::string name;  // the script global holding the coroutine
    int ref = -1;      // its registry reference
};

struct SpeedDependentAnimation {
    AnimationController::Animation* animation = nullptr;
    float baseSpeed = 1.f;  // the speed at which the animation plays at its own rate
};

// "Moving", "Resolve", "Avoid" for the states 1 to 3; the empty string otherwise.
const char* UnitStateName(int state);

class CUnit {
public:
    enum State { kMoving = 1, kResolve = 2, kAvoid = 3 };
    enum AccelerationType { kAutomatic = 1, kManual = 2 };
    static constexpr char className[] = "Unit";
    // The script class "Unit"; a host registers it with LuaBinder<CUnit>::Register.
    static const LuaMethodEntry<CUnit> methods[];
    static constexpr float kUnset = FLT_MAX;

    CUnit();
    ~CUnit();
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    // The script's "Unit" object never frees a unit its manager owns; the unit only learns that its
    // script object is gone (the state is closing), so its destruction leaves the state alone. A unit
    // that no manager took over is owned by nothing else and goes with its script object.
    static void LuaDelete(CUnit* unit);
    // Each script method is one instance of this, driven by a free function of the unit.
    template <int (*F)(CUnit&, lua_State*)>
    int Script(lua_State* L) {
        return F(*this, L);
    }

    void SetGeomObject(GeomObject* geometry);
    void UpdateBoundingBox();
    void CopyParametersFrom(const CUnit& other);
    void SetFrustumCulling(bool on);
    bool IsInFrustum();

    void CreateCoroutine(lua_State* L, const std::string& function);
    void AddCoroutine(lua_State* L, const std::string& function);
    void Update(lua_State* L);
    void UpdateAnimationSet();
    std::string CurrentSetAnimation() const;
    std::string NextSetAnimation();

    void ApplyTransform(float previousHeight);
    float TurnStep(float target);
    float TurnStepAccelerated(float target);
    bool TurnTo(const D3DXVECTOR3& point);
    bool TurnAlongPath(const D3DXVECTOR3& point);
    void DrawDebugInfo();
    void DrawBoundingBox();
    const char* GetStateName() const;

    // The heading (0 to 2 pi) a direction's x-y part asks for; (0, 0) gives pi/2. The model faces -Y.
    static float HeadingOf(const D3DXVECTOR3& direction);

    // Movement constants.
    static constexpr float kTargetEpsilon = 1.1920929e-7f;
    static constexpr float kCollisionFactorRate = 0.25f;
    static constexpr float kFactorThreshold = 0.1f;
    static constexpr float kCrowdedWait = 1.0f;
    static constexpr float kSlowDownLength = 3.0f;
    static constexpr float kPriorityPause = 0.3f;
    static constexpr float kPushedPause = 0.5f;
    static constexpr float kAvoidLength = 3.0f;
    static constexpr float kArcRadiusFactor = 1.01f;
    static constexpr float kMinArcAngle = 0.5f;
    static constexpr float kPushDistanceFactor = 1.01f;
    static constexpr float kOncomingCone = 0.34906587f;
    static constexpr float kOncomingAim = 0.17453294f;
    static constexpr float kOncomingRange = 10.0f;
    static constexpr float kAvoidDeviation = 3.0f;
    static constexpr float kDetourResolveTime = 10.0f;
    static constexpr float kMinSpeedDistance = 0.1f;

    // Movement steps, one call a frame.
    void UpdateSpeed();
    void StepFollowPath(const D3DXVECTOR3& target);
    void StepMoveTo(const D3DXVECTOR3& target);
    void StepFollowRoundPath(const D3DXVECTOR3& first, const D3DXVECTOR3& second);
    void MoveOnPath();
    bool BuildSurfacePath(const D3DXVECTOR3& target);
    bool SetPathPosition(float distance);
    // Collisions and giving way.
    bool DetectCollisions();
    void ResolveCollision(float step);
    int GetAvoidSide(CUnit* other);
    bool StartAvoiding(float step, CUnit* other, int side);
    CUnit* FindOncomingUnit();
    bool IsOncoming(const CUnit* other) const;
    bool PushAside(CUnit* other);
    bool MoveAsideTo(D3DXVECTOR3 point);
    void TurnDirectionPositive();
    void TurnDirectionNegative();
    // Placing.
    bool SetPositionChecked(D3DXVECTOR3 point);
    void SetPositionUnchecked(const D3DXVECTOR3& point);
    bool SetRandomPositionAround(const D3DXVECTOR3& centre, float radius);
    bool RandomFreeSurfacePosition(D3DXVECTOR3* point);
    // The manager's pair resolution.
    void SlowDown(float factor);
    void Stop();
    void Release();
    void Detour(const D3DXVECTOR3& offset);

    // Identity and links, set by the manager.
    std::string name;
    Object* rootObject = nullptr;
    GeomObject* geomObject = nullptr;
    Scene* scene = nullptr;
    std::unique_ptr<AnimationController> controller;
    UnitManager* manager = nullptr;
    NavigationSurface* surface = nullptr;
    float radius = 0.f;
    CPath path;
    float speed = 10.f;
    float pathDistance = 0.f;
    int id = 0;
    float resolveTime = 0.f;
    D3DXVECTOR3 position{0.f, 0.f, 0.f};
    D3DXVECTOR3 target{kUnset, kUnset, kUnset};
    D3DXVECTOR3 direction{0.f, 0.f, 0.f};
    CLocalTimer timer;
    std::list<UnitCoroutine> coroutines;
    float pauseUntil = 0.f;
    bool arrived = true;
    bool smoothRotation = true;
    float heading = kUnset;
    float rotationSpeed = float(D3DX_PI) / 2.f;
    float heightChangeSpeed = 0.f;
    int state = kMoving;
    int avoidSide = 1;
    std::list<CUnit*> collidingUnits;
    bool positionFromSurface = true;
    bool allowPriorityWhileResolving = false;
    D3DXVECTOR3 roundPathPoints[2] = {{kUnset, kUnset, kUnset}, {kUnset, kUnset, kUnset}};
    bool debugOutput = false;
    bool allowAvoidingCollisions = false;
    float avoidEndTime = 0.f;
    // Speed profile.
    bool useAcceleration = false;
    int accelerationType = kAutomatic;
    float startSpeed = 10.f;
    float destinationSpeed = 10.f;
    float maxSpeed = 10.f;
    float minSpeed = 1.f;
    float accelerationDistance = 10.f;
    float decelerationDistance = 10.f;
    // Turn profile.
    bool useRotationAcceleration = false;
    float maxRotationSpeed = float(D3DX_PI) / 2.f;
    float minRotationSpeed = float(D3DX_PI) / 20.f;
    float rotationAccelerationDistance = float(D3DX_PI) / 4.f;
    float rotationDecelerationDistance = float(D3DX_PI) / 4.f;
    D3DXVECTOR3 turnStartDirection{kUnset, kUnset, kUnset};
    bool collisionDetected = false;
    bool pushLowerPriority = false;
    bool frustumCulling = false;
    bool inFrustum = true;
    float boxScale = 1.f;
    D3DXVECTOR3 boxCorners[8] = {};
    std::list<SpeedDependentAnimation> speedDependentAnimations;
    float fieldOfView = float(D3DX_PI) / 2.f;
    std::map<std::string, std::string> variables;
    bool blocked = false;
    bool resumePending = false;
    UnitAnimationParameters unblockedAnimation;
    bool collisionAnimationEnabled = false;
    UnitAnimationParameters collisionAnimation;
    float scale = 1.f;
    // Animation set: names of the controller's animations played one after another.
    std::vector<std::string> animationSet;
    size_t setCursor = 0;
    std::map<std::string, std::pair<float, float>> setParameters;
    UnitAnimationParameters setStartParameters;
    bool useAnimationSet = false;
    bool setAnimationPlaying = false;
    bool setLoop = false;
    std::vector<std::string> debugStrings;
    D3DXVECTOR3 userAngles{0.f, 0.f, 0.f};
    int luaObjectRef = -1;
    // What the unit keeps for its script (variables, names, animations, its path), as charged to
    // the state's memory bound; given back when the unit goes.
    size_t keptCharge = 0;
    // The unit's record as the script's AddUnit or Clone charged it; given back with keptCharge.
    size_t recordCharge = 0;
    // The state holding the script object and the coroutines, while it lives.
    lua_State* luaState = nullptr;
    // A unit deleted from its own coroutine goes once its update has finished.
    bool updating = false;
    bool deletePending = false;
    float collisionFactor = 1.f;
    bool nearOtherUnit = false;
    float crowdedSince = 0.f;
    float slowDownUntil = 0.f;
    std::set<CUnit*> metUnits;
    float savedSpeed = 0.f;
    bool held = false;
    bool onDetour = false;

private:
    struct Remembered {
        float pathDistance;
        D3DXVECTOR3 position, direction;
    };
    Remembered Remember() const { return {pathDistance, position, direction}; }
    void Restore(const Remembered& r);
    float Now();
    // Advances along the path by timer delta x speed; false at the path's end (nothing moved).
    bool AdvanceOnPath(float* step);
    void CheckCollisions(const Remembered& before, float step);
    bool IsSurfaceMode() const { return surface && positionFromSurface; }
    void AppendCoroutine(lua_State* L, const std::string& function, const std::string& global, const char* error);
    void SetSkeletalFlags(bool on);
    void ShowGeometry(bool visible);
    void StartSetAnimation(const std::string& animation, float offset);
    void DrawSetDebug(const std::string& current, float progress);
    D3DXMATRIX RotationFor(float turned) const;
    bool FaceDirection(const D3DXVECTOR3& previous);
};
