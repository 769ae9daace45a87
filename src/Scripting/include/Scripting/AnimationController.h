#pragma once
// Named animations of scene objects, started, stopped and re-timed by name: key-frame (matrix)
// animations of an object, mesh-frame animations of a geometry object, and skeletal animations,
// where key frames move bone objects and a skinning modifier deforms a skinned object from them.
// The controller owns its entries and its skinning modifiers, never the scene objects. Main thread
// only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Utils/Timer.h"

class GeomObject;
class Object;
class Scene;
class SkeletalAnimationModifierSSE;
struct lua_State;

// The record a unit passes to AnimationController::StartFromParameters.
struct UnitAnimationParameters {
    std::string name;
    int32_t cycles = 0;
    float blendTime = 0;    // seconds
    float startOffset = 0;  // seconds
    bool startChildren = false;
    bool resetOnEnd = false;
    float startTime = 0;  // written back on success
};

class AnimationController {
public:
    enum Kind { kMatrix = 1, kMesh = 2, kSkeletal = 3 };
    // Frame numbers that stand for the start and the end of the object's key-frame animation.
    static constexpr int32_t kRangeStart = -10000000;
    static constexpr int32_t kRangeEnd = -10000001;

    struct Animation {
        std::string name;
        Object* object = nullptr;  // a GeomObject for kind 2
        int32_t firstFrame = 0;
        int32_t lastFrame = 0;
        float speed = 1.f;
        int32_t kind = kMatrix;
    };
    struct Skinning {
        std::string name;
        GeomObject* object = nullptr;
        std::shared_ptr<SkeletalAnimationModifierSSE> modifier;
    };

    AnimationController();
    ~AnimationController();
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    void AddMatrixAnimation(const std::string& name, Object* object, int32_t firstFrame, int32_t lastFrame);
    void AddMeshAnimation(const std::string& name, GeomObject* object, int32_t firstFrame, int32_t lastFrame);
    void AddSkeletalAnimation(const std::string& name, int32_t firstFrame, int32_t lastFrame, Scene* scene,
                              const std::string& rootName, const std::string& skinnedName);

    bool Start(float offset, const std::string& name, int32_t cycles, bool startChildren, bool resetOnEnd);
    bool StartBlended(float blendTime, const std::string& name, int32_t cycles, float offset, bool startChildren,
                      bool resetOnEnd);
    bool StartFromParameters(UnitAnimationParameters* parameters);
    void Stop(const std::string& name);

    void SetAnimationSpeed(const std::string& name, float speed);
    void SetAnimationSpeed(Animation* animation, float speed);
    float GetAnimationLength(const std::string& name);
    float GetAnimationLength(const Animation* animation) const;
    bool IsAnimationStarted(const std::string& name);
    bool IsAnimationStarted(const Animation* animation) const;
    bool IsAnyAnimationStarted() const;
    float GetAnimationProgress(const std::string& name);
    float GetAnimationProgress(const Animation* animation);
    Animation* FindAnimation(const std::string& name);
    void SetSkeletalModifierFlag(bool enabled);
    float GetTime() { return float(m_timer.GetTime()); }

    // Script forms: arguments from the top of the stack, the last one first. Add and Start act on
    // `object`, the object of the wrapper that calls them.
    int LuaAddAnimation(lua_State* L, Object* object);
    int LuaStart(lua_State* L);
    int LuaStop(lua_State* L);
    int LuaGetAnimationLength(lua_State* L);

    const Animation* GetCurrent() const { return m_pCurrent; }
    float GetStartTime() const { return m_startTime; }
    float GetLength() const { return m_length; }
    const std::vector<std::unique_ptr<Animation>>& GetAnimations() const { return m_animations; }
    const std::vector<std::unique_ptr<Skinning>>& GetSkinnings() const { return m_skinnings; }

private:
    float LengthOf(const Animation& animation) const;

    Animation* m_pCurrent = nullptr;
    std::vector<std::unique_ptr<Animation>> m_animations;
    std::vector<std::unique_ptr<Skinning>> m_skinnings;
    CLocalTimer m_timer;
    float m_startTime = 0;
    float m_length = 0;
};
