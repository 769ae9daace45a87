/*
 * Keeps a list of named frame ranges on scene objects and starts, stops, measures and queries them
 * by name, from C++ or from Lua. Adding only records an entry; starting converts its frames to
 * milliseconds, hands them to the object, and makes the entry current. The playing itself happens
 * in the object, so queries ask the object rather than the entry. Skeletal entries also need a
 * skinning modifier on the skinned object, which the controller owns and detaches when destroyed.
 * Lookups take the first entry added under a name, so a later duplicate is not reached by name.
 */
#include "Scripting/AnimationController.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "Engine/Mesh.h"
#include "LuaArguments.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scripting/SkeletalAnimationModifierSSE.h"
#include "Utils/Log.h"

namespace {

// Truncated toward zero as a signed count; values past its range saturate instead of overflowing.
uint32_t Milliseconds(float ms) {
    // The negated comparison also catches NaN, which therefore becomes INT32_MIN rather than an
    // undefined conversion. Negative counts wrap in the unsigned result: -1.5 is cut to -1 and
    // returned as 4294967295.
    if (!(ms > -2147483648.f)) return uint32_t(INT32_MIN);
    // As a float this bound rounds up to 2147483648, so the largest value that passes through to
    // the cast is 2147483520.
    if (!(ms < 2147483647.f)) return uint32_t(INT32_MAX);
    return uint32_t(int32_t(ms));
}

D3DXMATRIX IdentityMatrix() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

}  // namespace

AnimationController::AnimationController() : m_timer(1.f, 0.0, GetGlobalTimer()) { m_timer.SetTime(0.f); }

// The skinned objects must still be alive here, because each one is called to give back its
// modifier and its culling.
AnimationController::~AnimationController() {
    m_animations.clear();
    for (std::unique_ptr<Skinning>& skinning : m_skinnings) {
        // The object was given a bare pointer to the modifier, so it has to let go of it before
        // the reset below can free it.
        skinning->object->RemoveModifier(skinning->modifier.get());
        // Box culling is turned back on for each mesh, since the modifier may have turned it off
        // while it was attached.
        for (Mesh* mesh : skinning->object->GetMeshes()) mesh->SetBoxCulling(true);
        skinning->modifier.reset();
    }
    m_skinnings.clear();
}

// The entry keeps a plain pointer that later calls dereference without a check, so the object must
// be non-null and alive whenever the entry is used. Speed starts at 1.
void AnimationController::AddMatrixAnimation(const std::string& name, Object* object, int32_t firstFrame,
                                             int32_t lastFrame) {
    m_animations.push_back(std::make_unique<Animation>(Animation{name, object, firstFrame, lastFrame, 1.f, kMatrix}));
}

void AnimationController::AddMeshAnimation(const std::string& name, GeomObject* object, int32_t firstFrame,
                                           int32_t lastFrame) {
    m_animations.push_back(std::make_unique<Animation>(Animation{name, object, firstFrame, lastFrame, 1.f, kMesh}));
}

// Two objects are involved: the skinned one receives the modifier, while the root is what the
// entry stores and what Start later animates. The skin is set up before the root is looked up, so
// it is in place even when the root turns out to be missing and no entry is added.
void AnimationController::AddSkeletalAnimation(const std::string& name, int32_t firstFrame, int32_t lastFrame,
                                               Scene* scene, const std::string& rootName,
                                               const std::string& skinnedName) {
    GeomObject* skinned = scene->GetGeomObject(skinnedName);
    if (!skinned) {
        LogMessage(GetMainLog(), "Error while adding animation no GeomObject with name \"%s\"\n", skinnedName.c_str());
        return;
    }
    // Several clips can share one skin: when "walk" and "run" name the same skinned object, the
    // second call finds the name here and adds only its entry, not a second modifier.
    const bool known = std::any_of(m_skinnings.begin(), m_skinnings.end(),
                                   [&](const std::unique_ptr<Skinning>& s) { return s->name == skinnedName; });
    if (skinned->HasMeshes() && !skinned->AreAllMeshesSkinned() && !known) {
        auto skinning = std::make_unique<Skinning>();
        skinning->name = skinnedName;
        skinning->object = skinned;
        skinning->modifier = std::make_shared<SkeletalAnimationModifierSSE>(scene);
        skinned->AddModifier(skinning->modifier.get());
        skinned->SetVisible(true, true);
        // The bind pose: the modifier binds to the bones as they stand, with the object at rest.
        const D3DXMATRIX kept = skinned->GetWorldMatrix();
        if (skinned->Object::IsStatic()) skinned->ClearStaticFlag();
        skinned->SetMatrix(IdentityMatrix());
        skinned->Update();
        // Restored only after Update, which has to run while the object still has the identity
        // matrix.
        skinned->SetWorldMatrix(kept);
        // The skin moves out of the meshes' static bounds: the modifier gives each mesh the box of
        // its skin, or turns its culling off where nothing bounds it.
        m_skinnings.push_back(std::move(skinning));
    }
    Object* root = scene->FindObject(rootName);
    if (root)
        m_animations.push_back(
            std::make_unique<Animation>(Animation{name, root, firstFrame, lastFrame, 1.f, kSkeletal}));
    else
        LogMessage(GetMainLog(), "Error while adding animation no object with name \"%s\"\n", rootName.c_str());
}

AnimationController::Animation* AnimationController::FindAnimation(const std::string& name) {
    for (std::unique_ptr<Animation>& animation : m_animations)
        if (animation->name == name) return animation.get();
    return nullptr;
}

float AnimationController::LengthOf(const Animation& animation) const {
    const float frameTime = animation.object->GetFrameTime();
    // Mesh ranges are taken as plain frame numbers, just as Start passes them on.
    const bool markers = animation.kind != kMesh &&
                         (animation.firstFrame == kRangeStart || animation.lastFrame == kRangeEnd);
    if (!markers) return float(animation.lastFrame - animation.firstFrame) * frameTime / animation.speed;
    // The markers stand for the object's own start and end times: the numbers themselves would give
    // a negative length.
    const float msPerFrame = frameTime * 1000.f;
    // Both ends are brought to milliseconds before subtracting. With kRangeStart on an object
    // whose time starts at 200, a last frame of 50 and a frame time of 0.04, the length at speed 1
    // is (2000 - 200) * 0.001 = 1.8 seconds.
    const float start = animation.firstFrame == kRangeStart ? float(animation.object->GetAnimTimeStart())
                                                             : float(animation.firstFrame) * msPerFrame;
    const float end = animation.lastFrame == kRangeEnd ? float(animation.object->GetAnimTimeEnd())
                                                        : float(animation.lastFrame) * msPerFrame;
    return (end - start) * 0.001f / animation.speed;
}

// The offset is in seconds and says how far into the animation to begin. Returns false, after
// logging, when the name is unknown; in that case the current entry and its times stay as they
// were.
bool AnimationController::Start(float offset, const std::string& name, int32_t cycles, bool startChildren,
                                bool resetOnEnd) {
    for (std::unique_ptr<Animation>& entry : m_animations) {
        if (entry->name != name) continue;
        Animation& animation = *entry;
        m_pCurrent = &animation;
        // The start is dated back by the offset: beginning 0.5 seconds in at time 10 records 9.5,
        // so the time since the start matches the position in the clip.
        m_startTime = GetTime() - offset;
        m_length = LengthOf(animation);
        const float msPerFrame = animation.object->GetFrameTime() * 1000.f;
        const uint32_t offsetMs = Milliseconds(offset * 1000.f);
        if (animation.kind == kMatrix || animation.kind == kSkeletal) {
            // A marker is replaced by the object's own time, which is already in milliseconds;
            // other values are scaled, so frame 30 at 0.04 seconds per frame becomes 1200.
            const uint32_t start = animation.firstFrame == kRangeStart ? animation.object->GetAnimTimeStart()
                                                                        : Milliseconds(animation.firstFrame * msPerFrame);
            const uint32_t end = animation.lastFrame == kRangeEnd ? animation.object->GetAnimTimeEnd()
                                                                   : Milliseconds(animation.lastFrame * msPerFrame);
            animation.object->StartAnimation(start, end, animation.speed, cycles, startChildren, resetOnEnd, offsetMs);
            return true;
        }
        if (animation.kind == kMesh) {
            // The downcast holds because AddMeshAnimation, which makes the kMesh entries, accepts
            // only a GeomObject. The offset comes third in this call, but last in StartAnimation
            // above.
            static_cast<GeomObject*>(animation.object)
                ->StartMeshAnimation(Milliseconds(animation.firstFrame * msPerFrame),
                                     Milliseconds(animation.lastFrame * msPerFrame), offsetMs, animation.speed, cycles,
                                     resetOnEnd);
            return true;
        }
    }
    LogMessage(GetMainLog(), "Error at function AnimationController::Start no animation with given name \"%s\".\n",
               name.c_str());
    return false;
}

// Blending works for matrix and skeletal entries only; a mesh entry is refused with a log line and
// false. The blend time is passed on as given, while the offset is converted from seconds to
// milliseconds.
bool AnimationController::StartBlended(float blendTime, const std::string& name, int32_t cycles, float offset,
                                       bool startChildren, bool resetOnEnd) {
    for (std::unique_ptr<Animation>& entry : m_animations) {
        if (entry->name != name) continue;
        Animation& animation = *entry;
        m_pCurrent = &animation;
        m_startTime = GetTime();
        m_length = LengthOf(animation);
        const float msPerFrame = animation.object->GetFrameTime() * 1000.f;
        if (animation.kind == kMatrix || animation.kind == kSkeletal) {
            animation.object->StartAnimationBlended(Milliseconds(animation.firstFrame * msPerFrame),
                                                    Milliseconds(animation.lastFrame * msPerFrame), animation.speed,
                                                    blendTime, cycles, startChildren, resetOnEnd,
                                                    Milliseconds(offset * 1000.f));
            return true;
        }
        if (animation.kind == kMesh) {
            LogMessage(GetMainLog(),
                       "Error at function AnimationController::StartBlended impossible to start mesh animation with "
                       "blending.\n");
            return false;
        }
    }
    LogMessage(GetMainLog(),
               "Error at function AnimationController::StartBlended no animation with given name \"%s\".\n",
               name.c_str());
    return false;
}

// A blend time of exactly 0 selects the plain start and any other value the blended one, so mesh
// animations need 0 here. The start time is written back only on success, so a failed call leaves
// the parameters unchanged.
bool AnimationController::StartFromParameters(UnitAnimationParameters* parameters) {
    if (parameters->name.empty()) {
        LogMessage(GetMainLog(), "Error at function AnimationController::Start wrong animation parameters.\n");
        return false;
    }
    const bool started =
        parameters->blendTime != 0.f
            ? StartBlended(parameters->blendTime, parameters->name, parameters->cycles, parameters->startOffset,
                           parameters->startChildren, parameters->resetOnEnd)
            : Start(parameters->startOffset, parameters->name, parameters->cycles, parameters->startChildren,
                    parameters->resetOnEnd);
    if (started) parameters->startTime = GetTime();
    return started;
}

void AnimationController::Stop(const std::string& name) {
    Animation* animation = FindAnimation(name);
    if (!animation) {
        LogMessage(GetMainLog(), "Error at function AnimationController::Stop no animation with given name \"%s\".\n",
                   name.c_str());
        return;
    }
    // Stopping sets the object's speed to 0 and leaves the entry's own speed alone, so the next
    // Start runs at the stored speed again.
    animation->object->SetAnimationSpeed(0.f);
}

void AnimationController::SetAnimationSpeed(const std::string& name, float speed) {
    Animation* animation = FindAnimation(name);
    if (!animation) {
        LogMessage(GetMainLog(),
                   "Error at function AnimationController::SetAnimationSpeed no animation with given name \"%s\".\n",
                   name.c_str());
        return;
    }
    SetAnimationSpeed(animation, speed);
}

// The speed is stored in every case, so that LengthOf and the next start use it. It reaches the
// object at once only for the current, running entry: another entry may share that object, and its
// change must not alter what is playing.
void AnimationController::SetAnimationSpeed(Animation* animation, float speed) {
    animation->speed = speed;
    if (animation != m_pCurrent || !IsAnimationStarted(animation)) return;
    if (animation->kind == kMesh)
        static_cast<GeomObject*>(animation->object)->SetMeshAnimationSpeed(speed);
    else
        animation->object->SetAnimationSpeed(speed);
}

float AnimationController::GetAnimationLength(const std::string& name) {
    const Animation* animation = FindAnimation(name);
    if (!animation) {
        LogMessage(GetMainLog(), "Error at function AnimationController::GetAnimationLength no animation with name \"%s\".\n",
                   name.c_str());
        // An unknown name gives 0, which a caller cannot tell from a range of zero length except
        // by the log.
        return 0.f;
    }
    return GetAnimationLength(animation);
}

// Needs a non-null entry, unlike the pointer forms of IsAnimationStarted and GetAnimationProgress,
// which accept null.
float AnimationController::GetAnimationLength(const Animation* animation) const { return LengthOf(*animation); }

bool AnimationController::IsAnimationStarted(const std::string& name) {
    const Animation* animation = FindAnimation(name);
    if (!animation) {
        LogMessage(GetMainLog(),
                   "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown "
                   "animation \"%s\".\n",
                   name.c_str());
        return false;
    }
    return IsAnimationStarted(animation);
}

// The answer comes from the object, so two entries of the same kind on one object report the same
// state. Until this controller has started something the answer is false, even if the object is
// already playing.
bool AnimationController::IsAnimationStarted(const Animation* animation) const {
    if (!m_pCurrent || !animation) return false;
    if (animation->kind == kMesh) return static_cast<GeomObject*>(animation->object)->IsMeshAnimationActive();
    return animation->object->IsAnimationStarted(animation->kind == kSkeletal);
}

bool AnimationController::IsAnyAnimationStarted() const {
    return std::any_of(m_animations.begin(), m_animations.end(),
                       [&](const std::unique_ptr<Animation>& a) { return IsAnimationStarted(a.get()); });
}

// An unknown name becomes null and yields 0 without a log line, unlike the other lookups by name.
float AnimationController::GetAnimationProgress(const std::string& name) {
    return GetAnimationProgress(FindAnimation(name));
}

float AnimationController::GetAnimationProgress(const Animation* animation) {
    if (!animation || !m_pCurrent || !IsAnimationStarted(animation)) return 0.f;
    if (animation->kind == kMesh) {
        MeshAnimationState& state = static_cast<GeomObject*>(animation->object)->GetMeshAnimation();
        // A zero duration has no position within it.
        if (!(state.m_length > 0.f)) return 0.f;
        // The remainder keeps a repeating animation within one pass: time 7.5 with length 3 leaves
        // 1.5, a progress of 0.5, and at exactly 3 it is back to 0. A negative time leaves a
        // negative remainder, which the clamp turns into 0.
        const float progress = float(std::fmod(state.m_timer.GetTime(), double(state.m_length))) / state.m_length;
        return std::clamp(progress, 0.f, 1.f);
    }
    return std::clamp(animation->object->GetAnimationProgress(), 0.f, 1.f);
}

void AnimationController::SetSkeletalModifierFlag(bool enabled) {
    for (std::unique_ptr<Skinning>& skinning : m_skinnings) skinning->modifier->SetEnabled(enabled);
}

// Scripts pass name, first frame, last frame, which are popped in reverse; the object comes from
// the caller, not the stack. Frame numbers lose their fraction, so 12.9 becomes 12.
int AnimationController::LuaAddAnimation(lua_State* L, Object* object) {
    const int top = lua_gettop(L);
    float first = 0, last = 0;
    std::string name;
    if (!LuaPopNumber(L, &last) || !LuaPopNumber(L, &first) || !LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(), "Units Error: bad parameters at function AnimationController::AddAnimation\n");
        return 0;
    }
    AddMatrixAnimation(name, object, int32_t(first), int32_t(last));
    // Three arguments were popped, so a stack that was 5 high must now be 2 high.
    LuaCheckStackSizeBeforeAfter(L, "ERROR: Function AnimationController:AddAnimation stack size error. \n", top - 3);
    return 0;
}

// Scripts pass name, cycles, startChildren, resetOnEnd, and the animation begins at offset 0. The
// script gets no result, so a failed start shows only in the log.
int AnimationController::LuaStart(lua_State* L) {
    const int top = lua_gettop(L);
    bool resetOnEnd = false, startChildren = false;
    float cycles = 0;
    std::string name;
    if (!LuaPopBoolean(L, &resetOnEnd) || !LuaPopBoolean(L, &startChildren) || !LuaPopNumber(L, &cycles) ||
        !LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(), "Units Error: bad parameters at function AnimationController::Start\n");
        return 0;
    }
    Start(0.f, name, int32_t(cycles), startChildren, resetOnEnd);
    LuaCheckStackSizeBeforeAfter(L, "ERROR: Function AnimationController:Start stack size error. \n", top - 4);
    return 0;
}

int AnimationController::LuaStop(lua_State* L) {
    const int top = lua_gettop(L);
    bool ignored = false;
    std::string name;
    // The boolean's value is not used, but it must be present: without it the name would be on
    // top, and LuaPopBoolean refuses a string.
    if (!LuaPopBoolean(L, &ignored) || !LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(), "Units Error: bad parameters at function AnimationController::Stop\n");
        return 0;
    }
    Stop(name);
    LuaCheckStackSizeBeforeAfter(L, "ERROR: Function AnimationController:Stop stack size error. \n", top - 2);
    return 0;
}

// The script receives a number in every case: 0 stands for a bad argument as well as for an
// unknown name.
int AnimationController::LuaGetAnimationLength(lua_State* L) {
    std::string name;
    if (!LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(), "Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
        lua_pushnumber(L, 0);
        return 1;
    }
    lua_pushnumber(L, GetAnimationLength(name));
    return 1;
}
