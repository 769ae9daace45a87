/*
 * Runs one scripted unit: its turning, placement, animation set, Lua coroutines, culling and debug
 * drawing. Update is the frame step, and its order matters: the animation set fixes the speed
 * first, coroutines may then change the unit, and culling, speed-dependent animations and debug
 * output work from the result. Turning goes through one shared heading, an angle from 0 to two pi,
 * which the turn functions step and RotationFor makes into a matrix. The value kUnset marks a
 * heading, target or turn start that does not exist yet. Lua objects are held by registry
 * references, which the destructor gives back while the unit still has a Lua state.
 */
#include "Scripting/Unit.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Animation/NavigationSurface.h"
#include "Engine/DebugInfo.h"
#include "Engine/GeometryHelpers.h"
#include "LuaSandbox/LuaLimits.h"
#include "Engine/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"

namespace {

constexpr float kPi = float(D3DX_PI);
constexpr float kTwoPi = 2.f * float(D3DX_PI);

// Corrects by one turn at most, so the input must lie within one turn of the circle. An angle of 7
// becomes about 0.717, while exactly two pi is left as it is.
float IntoCircle(float angle) {
    if (angle > kTwoPi) return angle - kTwoPi;
    if (angle < 0.f) return angle + kTwoPi;
    return angle;
}

// One step of s from h towards t the shorter way round, never beyond t.
float StepTowards(float h, float t, float s) {
    // The step snaps to t once it covers the direct or the wrapped distance. From 0.1 to 6.2 the
    // direct way is 6.1 and the wrapped one about 0.183: a step of 0.05 goes down to 0.05, a step
    // of 0.2 returns 6.2. The result can leave the circle, and callers wrap it with IntoCircle at
    // the next step.
    const float d = std::fabs(std::fabs(t) - std::fabs(h));
    if (s >= d || s >= std::fabs(kTwoPi - d)) return t;
    if (h > t) return h - t >= kPi ? h + s : h - s;
    if (t > h) return t - h >= kPi ? h - s : std::min(h + s, t);
    return h;
}

}  // namespace

CUnit::CUnit()
    : controller(std::make_unique<AnimationController>()), timer(1.f, 0.0, GetGlobalTimer()) {
    timer.SetTime(0.f);
    // On Windows rand() ends at 32767, so both parts lie between 0 and 1 and the unit starts
    // facing somewhere between +x and +y. Two zeros give a zero vector, which HeadingOf accepts.
    const float r1 = float(std::rand()) / 32767.f;
    const float r2 = float(std::rand()) / 32767.f;
    const D3DXVECTOR3 d(r2, r1, 0.f);
    D3DXVec3Normalize(&direction, &d);
}

CUnit::~CUnit() {
    if (rootObject) {
        // The root may be a plain object: only its visible flag is the geometry's.
        if (rootObject->GetType() == Object::TypeGeometry) static_cast<GeomObject*>(rootObject)->SetVisible(false, false);
        for (Object* child : rootObject->GetChildren())
            if (child->GetType() == Object::TypeGeometry) static_cast<GeomObject*>(child)->SetVisible(false, true);
    }
    if (manager) manager->ForgetUnit(this);
    // LuaDelete clears the state when the script side goes first, and then none of this runs.
    // Otherwise the memory charge, the script object and the registry references are handed back
    // here.
    if (luaState) {
        LuaLimits::ReleaseOutside(luaState, keptCharge + recordCharge);
        // The script object stays behind empty and answers no method; the registry lets go.
        LuaBinderDetail::DetachUserdata(luaState, this);
        if (luaObjectRef != -1) luaL_unref(luaState, LUA_REGISTRYINDEX, luaObjectRef);
        for (const UnitCoroutine& coroutine : coroutines) luaL_unref(luaState, LUA_REGISTRYINDEX, coroutine.ref);
    }
    if (debugOutput) LogMessage(GetMainLog(), "\tUnit \"%s\" deleted.\n", name.c_str());
}

// A unit without a manager belongs to the script and dies with its script object. A managed unit
// lives on and just loses its ties to Lua; with luaObjectRef at -1, a later Update looks the
// object up again by its global name.
void CUnit::LuaDelete(CUnit* unit) {
    if (!unit->manager) {
        delete unit;
        return;
    }
    unit->luaState = nullptr;
    unit->luaObjectRef = -1;
    unit->keptCharge = 0;
    unit->recordCharge = 0;
}

// The arcsine covers the half with positive x, and the other half is mirrored around pi. The added
// quarter turn puts 0 at -y: (1, 0) gives pi / 2, (0, 1) gives pi and (-1, 0) gives 3 pi / 2. A
// direction with no horizontal part counts as +x.
float CUnit::HeadingOf(const D3DXVECTOR3& d) {
    const float xy = std::sqrt(d.x * d.x + d.y * d.y);
    if (xy == 0.f) return kPi / 2.f;
    float h = std::asin(d.y / xy);
    if (d.x < 0.f) h = kPi - h;
    h += kPi / 2.f;
    if (h < 0.f) h += kTwoPi;
    return h;
}

// The radius is half the longer horizontal side of the world bounds, so a footprint of 2 by 4
// gives 2. Null drops the geometry but leaves the old radius and box corners in place.
void CUnit::SetGeomObject(GeomObject* geometry) {
    geomObject = geometry;
    if (!geometry) return;
    D3DXVECTOR3 lo, hi;
    geometry->GetWorldBoundMin(&lo, false);
    geometry->GetWorldBoundMax(&hi, false);
    radius = std::max((hi.y - lo.y) / 2.f, (hi.x - lo.x) / 2.f);
    UpdateBoundingBox();
}

void CUnit::UpdateBoundingBox() {
    if (!geomObject) return;
    D3DXVECTOR3 lo, hi;
    geomObject->GetLocalBoundMin(&lo);
    geomObject->GetLocalBoundMax(&hi);
    // Growth is split between both ends, so the centre stays put: a side of 10 with a boxScale of
    // 1.2 grows by 1 at each end to 12. The corners are stored in local space and do not follow
    // later changes of boxScale until this runs again.
    const D3DXVECTOR3 grow = (hi - lo) * ((boxScale - 1.f) / 2.f);
    lo -= grow;
    hi += grow;
    // The order is a contract with DrawBoundingBox: 0 to 3 go round the bottom, and 4 to 7 lie
    // above them in the same order.
    const D3DXVECTOR3 corners[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                                    {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    std::copy(std::begin(corners), std::end(corners), boxCorners);
}

// The box corners are left as they were: a clone keeps those of its own set-up.
void CUnit::CopyParametersFrom(const CUnit& o) {
    speed = o.speed;
    resolveTime = o.resolveTime;
    pauseUntil = o.pauseUntil;
    heading = o.heading;
    rotationSpeed = o.rotationSpeed;
    heightChangeSpeed = o.heightChangeSpeed;
    state = o.state;
    avoidSide = o.avoidSide;
    positionFromSurface = o.positionFromSurface;
    allowPriorityWhileResolving = o.allowPriorityWhileResolving;
    debugOutput = o.debugOutput;
    allowAvoidingCollisions = o.allowAvoidingCollisions;
    avoidEndTime = o.avoidEndTime;
    useAcceleration = o.useAcceleration;
    maxSpeed = o.maxSpeed;
    minSpeed = o.minSpeed;
    accelerationDistance = o.accelerationDistance;
    decelerationDistance = o.decelerationDistance;
    useRotationAcceleration = o.useRotationAcceleration;
    maxRotationSpeed = o.maxRotationSpeed;
    minRotationSpeed = o.minRotationSpeed;
    rotationAccelerationDistance = o.rotationAccelerationDistance;
    rotationDecelerationDistance = o.rotationDecelerationDistance;
    pushLowerPriority = o.pushLowerPriority;
    frustumCulling = o.frustumCulling;
    boxScale = o.boxScale;
    scale = o.scale;
}

void CUnit::SetSkeletalFlags(bool on) { controller->SetSkeletalModifierFlag(on); }

void CUnit::ShowGeometry(bool visible) {
    if (!geomObject) return;
    geomObject->SetVisible(visible, false);
    for (Object* child : geomObject->GetChildren())
        if (child->GetType() == Object::TypeGeometry) static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

// Switching culling off must show the geometry and restore the skeletal flags at once, because
// Update then no longer touches them and a culled unit would stay hidden.
void CUnit::SetFrustumCulling(bool on) {
    frustumCulling = on;
    if (on) return;
    ShowGeometry(true);
    SetSkeletalFlags(true);
}

// The box is outside when all eight corners lie on or behind one plane, the positive side being
// the inside. A box near a corner of the frustum can pass although it is not visible, which costs
// some work but hides nothing wrongly. Without planes or a root the unit counts as visible.
bool CUnit::IsInFrustum() {
    const D3DXPLANE* planes = Camera::GetCurrentFrustumPlanes();
    if (!planes || !rootObject) return true;
    D3DXVECTOR3 world[8];
    for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&world[i], &boxCorners[i], &rootObject->GetWorldMatrix());
    for (int p = 0; p < 6; ++p) {
        const D3DXPLANE& plane = planes[p];
        const bool any = std::any_of(std::begin(world), std::end(world), [&](const D3DXVECTOR3& c) {
            return plane.a * c.x + plane.b * c.y + plane.c * c.z + plane.d > 0.f;
        });
        if (!any) return false;
    }
    return true;
}

// Builds a coroutine from a function found in the global named after the unit. The stack holds
// coroutine.create and then that function when the call is made. On an error the message is
// logged, the stack goes back to its old height and nothing is added. The error text is a format
// that takes the unit name and then the function name.
void CUnit::AppendCoroutine(lua_State* L, const std::string& function, const std::string& global, const char* error) {
    const int top = lua_gettop(L);
    // Read raw: no metamethod of the script's runs outside the protected call.
    LuaLimits::GetGlobal(L, "coroutine");
    LuaLimits::GetTableField(L, -1, "create");
    lua_remove(L, -2);
    LuaLimits::GetGlobal(L, name.c_str());
    if (lua_istable(L, -1))
        LuaLimits::GetTableField(L, -1, function.c_str());
    else
        LuaBinderDetail::GetField(L, -1, function.c_str());
    lua_remove(L, -2);
    if (LuaLimits::ProtectedCall(L, 1, 1) != 0) {
        LogMessage(GetMainLog(), error, name.c_str(), function.c_str());
        LogMessage(GetMainLog(), "LUA: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
        lua_settop(L, top);
        return;
    }
    // The reference keeps the coroutine alive even if a script overwrites the global. luaL_ref
    // pops the value, so it is fetched again to be stored under its global name.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    LuaLimits::SetGlobal(L, global.c_str());
    coroutines.push_back(UnitCoroutine{global, ref});
    lua_settop(L, top);
}

// The global name is fixed, so a second call replaces the global, while both coroutines stay in
// the list and both are resumed.
void CUnit::CreateCoroutine(lua_State* L, const std::string& function) {
    AppendCoroutine(L, function, name + "_coroutine", "Error in CUnit::CreateCoroutine (unit: %s, coroutine: %s).\n");
}

// The number comes from the length of the list: with one coroutine present, the next global ends
// in "_coroutine2".
void CUnit::AddCoroutine(lua_State* L, const std::string& function) {
    AppendCoroutine(L, function, name + "_coroutine" + std::to_string(coroutines.size() + 1),
                    "Error in CUnit::AddCoroutine (unit: %s, coroutine: %s).\n");
}

void CUnit::Update(lua_State* L) {
    updating = true;
    UpdateAnimationSet();

    for (const UnitCoroutine& coroutine : coroutines) {
        if (!L) break;
        const int top = lua_gettop(L);
        // Without a script object on the manager the coroutine resumes through coroutine.resume.
        const int managerRef = manager ? manager->GetScriptReference() : -1;
        if (managerRef != -1) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, managerRef);
        } else {
            LuaLimits::GetGlobal(L, "coroutine");
            LuaLimits::GetTableField(L, -1, "resume");
            lua_remove(L, -2);
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, coroutine.ref);
        // The script object is looked up by name once and then kept by reference, so assigning
        // another value to that global later has no effect here.
        if (luaObjectRef == -1) {
            LuaLimits::GetGlobal(L, name.c_str());
            luaObjectRef = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, luaObjectRef);
        // Errors arrive in two ways. A nonzero result means that the call itself failed, while
        // coroutine.resume reports a failure inside the coroutine as two ordinary results, false
        // and a message, which the next branch recognises.
        if (LuaLimits::ProtectedCall(L, 2, LUA_MULTRET) != 0) {
            LogMessage(GetMainLog(), "Error while updating units (coroutine %s).\n", coroutine.name.c_str());
            LogMessage(GetMainLog(), "LUA: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
        } else if (lua_gettop(L) - top == 2 && lua_isboolean(L, top + 1) && !lua_toboolean(L, top + 1)) {
            LogMessage(GetMainLog(), "Error while updating units (coroutine %s).\n", coroutine.name.c_str());
            LogMessage(GetMainLog(), "LUA: %s\n", lua_tostring(L, top + 2) ? lua_tostring(L, top + 2) : "");
        }
        lua_settop(L, top);
    }

    if (frustumCulling) {
        inFrustum = IsInFrustum();
        ShowGeometry(inFrustum);
        SetSkeletalFlags(inFrustum);
    }

    // A skin not yet prepared is posed once by hand, so it does not show its bind pose.
    if (geomObject && geomObject->HasMeshes() && !geomObject->AreAllMeshesSkinned() && geomObject->IsVisible() &&
        inFrustum && rootObject) {
        SetSkeletalFlags(false);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        rootObject->UpdateTransform(rootObject->GetParent() ? rootObject->GetParent()->GetWorldMatrix() : identity);
        rootObject->Update();
        SetSkeletalFlags(true);
    }

    for (SpeedDependentAnimation& entry : speedDependentAnimations) {
        // A larger unit covers more ground per cycle, so its animation runs slower: speed 3, base
        // speed 1.5 and scale 2 give a rate of 1. baseSpeed must not be zero.
        float value = speed / entry.baseSpeed;
        if (scale > 0.f) value /= scale;
        controller->SetAnimationSpeed(entry.animation, value);
    }

    if ((blocked || resumePending) && collisionAnimationEnabled) {
        // Resuming comes before blocking and starts the earlier animation once. While blocked, the
        // test for a started animation keeps the collision animation from restarting on each
        // frame.
        if (resumePending) {
            controller->StartFromParameters(&unblockedAnimation);
            resumePending = false;
        } else if (!controller->IsAnimationStarted(collisionAnimation.name)) {
            controller->StartFromParameters(&collisionAnimation);
        }
    }

    DrawDebugInfo();
    // Strings last for one update, so those added by a coroutine above are drawn in the same frame
    // and then dropped.
    debugStrings.clear();
    updating = false;
}

std::string CUnit::CurrentSetAnimation() const {
    return setCursor < animationSet.size() ? animationSet[setCursor] : std::string();
}

// A looping set keeps its entries and wraps the cursor, so after the last comes the first. Without
// looping, the played entry is removed and the cursor stays at 0, until the empty set yields an
// empty name, which callers take as the end.
std::string CUnit::NextSetAnimation() {
    if (animationSet.empty()) return {};
    if (setLoop) {
        setCursor = setCursor + 1 < animationSet.size() ? setCursor + 1 : 0;
    } else {
        animationSet.erase(animationSet.begin());
        setCursor = 0;
    }
    return CurrentSetAnimation();
}

// The parameters live in the unit and not on the stack because UpdateAnimationSet reads their
// start time later. One cycle lets the animation end, so the set can move on.
void CUnit::StartSetAnimation(const std::string& animation, float offset) {
    setStartParameters = UnitAnimationParameters{};
    setStartParameters.name = animation;
    setStartParameters.cycles = 1;
    setStartParameters.startOffset = offset;
    setStartParameters.startChildren = true;
    controller->StartFromParameters(&setStartParameters);
    setAnimationPlaying = true;
}

void CUnit::UpdateAnimationSet() {
    if (!useAnimationSet || animationSet.empty()) return;
    std::string current = CurrentSetAnimation();
    AnimationController::Animation* entry = controller->FindAnimation(current);
    // An animation the controller does not know holds the set where it is; nothing is skipped.
    if (!entry) return;
    const bool playing =
        controller->GetCurrent() && (entry->kind == AnimationController::kMesh
                                         ? static_cast<GeomObject*>(entry->object)->IsMeshAnimationActive()
                                         : entry->object->IsAnimationStarted(false));
    const float dt = float(timer.GetDelta());
    const float length = controller->GetAnimationLength(current);
    auto advance = [&](float over) {
        setAnimationPlaying = false;
        current = NextSetAnimation();
        if (current.empty()) return false;
        const AnimationController::Animation* next = controller->FindAnimation(current);
        StartSetAnimation(current, over * (next ? next->speed : 1.f));
        return true;
    };
    if (playing) {
        const float progress = controller->GetAnimationProgress(current);
        // When the frame is longer than what is left, the surplus goes to the next animation so no
        // time is lost. With length 2, progress 0.95 and a frame of 0.15, 0.1 remains and 0.05,
        // times the speed of the next one, becomes its start offset.
        const float remaining = length - progress * length;
        if (dt > remaining && !advance(dt - remaining)) return;
    } else if (setAnimationPlaying) {
        // Ended between frames.
        const float over = (controller->GetTime() - setStartParameters.startTime - length) * entry->speed;
        setAnimationPlaying = false;
        current = NextSetAnimation();
        if (current.empty()) return;
        StartSetAnimation(current, dt * entry->speed + over);
    } else {
        StartSetAnimation(current, 0.f);
    }

    const float p = controller->GetAnimationProgress(current);
    // The movement speed runs linearly between the two values stored for the animation: from 1 to
    // 3 at progress 0.25 gives 1.5. An animation without stored values gets zeros and so a speed
    // of 0. The speed is overwritten on each update while the set plays.
    const auto [a, b] = setParameters.try_emplace(current, 0.f, 0.f).first->second;
    speed = std::max(0.f, (1.f - p) * a + p * b);
    if (debugOutput) DrawSetDebug(current, p);
}

namespace {

struct DebugColumns {
    std::map<const CUnit*, float> columns;
    float counter = 10.f;
};

}  // namespace

void CUnit::DrawSetDebug(const std::string& current, float progress) {
    // All units share these columns, and each unit keeps the one it got first: x is 310 for the
    // first unit and 640 for the second.
    static DebugColumns columns;
    auto [it, fresh] = columns.columns.try_emplace(this, 0.f);
    if (fresh) {
        it->second = columns.counter + 300.f;
        columns.counter += 330.f;
    }
    const float x = it->second;
    const D3DXCOLOR white(1.f, 1.f, 1.f, 1.f);
    CDebugInfo* debug = GetDebugInfo();
    debug->AddText(x, 90.f, name, white);
    char line[256];
    std::snprintf(line, sizeof line, "Num animations in set: %zd", animationSet.size());
    debug->AddText(x, 100.f, line, white);
    std::string bar = "[[[";
    for (int i = 0; i < 100; ++i) bar += i <= int(100.f * progress) ? '|' : ' ';
    bar += "]]]";
    debug->AddText(x, 110.f, current + ", progress: " + bar, white);
    for (size_t i = 0; i < animationSet.size(); ++i) {
        const AnimationController::Animation* entry = controller->FindAnimation(animationSet[i]);
        std::snprintf(line, sizeof line, "%s (%f)", animationSet[i].c_str(), entry ? entry->speed : 0.f);
        debug->AddText(x, 130.f + 10.f * float(i), line, white);
    }
}

D3DXMATRIX CUnit::RotationFor(float turned) const {
    D3DXMATRIX user, turn;
    D3DXMatrixRotationYawPitchRoll(&user, userAngles.y, userAngles.x, userAngles.z);
    D3DXMatrixRotationZ(&turn, turned);
    // D3DX multiplies row vectors, so the user's angles apply first, in the unit's own frame, and
    // the heading then turns the result about z.
    return user * turn;
}

void CUnit::ApplyTransform(float previousHeight) {
    const bool surfaceMode = surface && positionFromSurface;
    if (surfaceMode) surface->IsValidPosition(position.x, position.y, &position);
    D3DXVec3Normalize(&direction, &direction);
    const D3DXMATRIX rotation = RotationFor(TurnStep(HeadingOf(direction)));
    if (surfaceMode) {
        const float step = float(timer.GetDelta()) * heightChangeSpeed;
        // The surface gives the new height and the change is limited per frame: from 1 to 2 with
        // heightChangeSpeed 2 and a frame of 0.1, z becomes 1.2. The comparison therefore has to
        // follow the surface query.
        if (std::fabs(position.z - previousHeight) > step)
            position.z = position.z > previousHeight ? previousHeight + step : previousHeight - step;
    }
    D3DXMATRIX scaling, translation;
    D3DXMatrixScaling(&scaling, scale, scale, scale);
    D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
    // The test comes this late so that position, direction and heading still advance for a unit
    // without a root object.
    if (!rootObject) return;
    rootObject->SetMatrix(scaling * rotation * translation);
    if (rootObject->IsStatic()) rootObject->ClearStaticFlag();
}

float CUnit::TurnStep(float target) {
    if (!smoothRotation) return heading = target;
    float w = rotationSpeed;
    if (useAcceleration && useRotationAcceleration) {
        // One speed only: the unit turns at the rate of whichever end it is at.
        const float k = maxSpeed != minSpeed ? (speed - minSpeed) / (maxSpeed - minSpeed) : speed >= maxSpeed ? 1.f : 0.f;
        w = (1.f - k) * minRotationSpeed + k * maxRotationSpeed;
    }
    // The first target is taken over whole, so a new unit does not visibly turn from an arbitrary
    // angle.
    if (heading == kUnset) heading = target;
    heading = IntoCircle(heading);
    target = IntoCircle(target);
    return heading = StepTowards(heading, target, float(timer.GetDelta()) * w);
}

float CUnit::TurnStepAccelerated(float target) {
    if (!useRotationAcceleration) return TurnStep(target);
    if (heading == kUnset) heading = target;
    heading = IntoCircle(heading);
    target = IntoCircle(target);
    const float h = heading, t = target;
    const float dt = float(timer.GetDelta());
    if (dt * rotationSpeed >= std::fabs(t - h)) return heading = t;

    float m = kPi / 2.f;
    const float xy = std::sqrt(turnStartDirection.x * turnStartDirection.x + turnStartDirection.y * turnStartDirection.y);
    if (xy != 0.f) {
        m = std::asin(turnStartDirection.y / xy);
        if (turnStartDirection.x < 0.f) m = kPi - m;
        m += m < -kPi / 2.f ? 5.f * kPi / 2.f : kPi / 2.f;
    }
    auto wrap = [](float a) { return std::fmod(std::fmod(a, kTwoPi) + kTwoPi, kTwoPi); };
    // total is the arc from the start of the turn to the target the shorter way round. Starting at
    // 6 with a target of 0.5, the direct arc of 5.5 exceeds pi, so total is about 0.783.
    float total = 0.f, measured = 0.f;
    if (m > t && m - t < kPi) {
        total = m - t;
        measured = h - t;
    } else if (m > t) {
        total = kTwoPi - (m - t);
        measured = wrap(h - m);
    } else if (t - m < kPi) {
        total = t - m;
        measured = h - m;
    } else {
        total = kTwoPi - (t - m);
        measured = wrap(h - t);
    }
    const float a = rotationAccelerationDistance, b = rotationDecelerationDistance;
    // On an arc too short for both ramps, they share it in proportion and just meet. With a of 1,
    // b of 3 and a total of 2, they get 0.5 and 1.5; since the blend still divides by the full a
    // and b, the speed peaks halfway between minimum and maximum.
    const float accelerationEnd = total > a + b ? a : a * total / (a + b);
    const float decelerationLength = total > a + b ? b : total - accelerationEnd;
    float w = maxRotationSpeed;
    if (measured < accelerationEnd) {
        w = (1.f - measured / a) * minRotationSpeed + (measured / a) * maxRotationSpeed;
    } else if (total - measured < decelerationLength) {
        const float r = total - measured;
        w = (1.f - r / b) * minRotationSpeed + (r / b) * maxRotationSpeed;
    }
    return heading = StepTowards(h, t, dt * std::fabs(w));
}

// Makes one step per call and returns true once the unit faces the point, so it is called again
// until then. A point equal to the position gives no direction and counts as reached.
bool CUnit::TurnTo(const D3DXVECTOR3& point) {
    if (point == position) return true;
    const D3DXVECTOR3 previous = direction;
    const D3DXVECTOR3 flat(point.x - position.x, point.y - position.y, 0.f);
    D3DXVec3Normalize(&direction, &flat);
    return FaceDirection(previous);
}

bool CUnit::TurnAlongPath(const D3DXVECTOR3& point) {
    if (point.x != target.x || point.y != target.y) {
        target = point;
        arrived = false;
        // If no path can be added, the target is cleared so the same point is tried again on the
        // next call, and true tells the caller that there is nothing to wait for.
        if (!path.AddSurfacePoint(position, target)) {
            target = D3DXVECTOR3(kUnset, kUnset, kUnset);
            return true;
        }
        state = kMoving;
    }
    // The direction is taken one unit ahead on the path. GetPosition comes first, and its
    // direction is used only if that point exists.
    float at = 1.f;
    D3DXVECTOR3 ahead;
    if (path.GetPosition(&at, &ahead)) {
        const D3DXVECTOR3 along = path.GetDirection();
        const D3DXVECTOR3 flat(along.x, along.y, 0.f);
        D3DXVec3Normalize(&direction, &flat);
    }
    return FaceDirection(direction);
}

// Turns the heading one step towards the direction, remembering where the turn began.
bool CUnit::FaceDirection(const D3DXVECTOR3& previous) {
    if (turnStartDirection.x == kUnset) {
        const D3DXVECTOR3 start(previous.x, previous.y, 0.f);
        D3DXVec3Normalize(&turnStartDirection, &start);
    }
    float angle = 0.f;
    DirectionToAngles(direction, &angle, nullptr);
    float wanted = angle + kPi / 2.f;
    if (wanted < 0.f) wanted += kTwoPi;
    // An exact comparison works because the last step returns the target itself and not a sum near
    // it. Clearing the start then lets the next turn record a fresh one.
    const bool reached = TurnStepAccelerated(wanted) == wanted;
    if (reached) turnStartDirection = D3DXVECTOR3(kUnset, kUnset, kUnset);
    if (rootObject) {
        D3DXMATRIX scaling, translation;
        D3DXMatrixScaling(&scaling, scale, scale, scale);
        D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
        rootObject->SetMatrix(scaling * RotationFor(heading) * translation);
        if (rootObject->IsStatic()) rootObject->ClearStaticFlag();
    }
    return reached;
}

const char* CUnit::GetStateName() const {
    static const char* const kNames[] = {"Moving", "Resolve", "Avoid"};
    // The names are indexed by state - 1, so they must keep the order of the state values, which
    // begin at 1 with kMoving.
    return state >= kMoving && state <= kAvoid ? kNames[state - 1] : "Unknown";
}

void CUnit::DrawDebugInfo() {
    if (!debugOutput) return;
    CDebugInfo* debug = GetDebugInfo();
    CStateManager* states = GetStateManager();
    const D3DXMATRIX view = *reinterpret_cast<D3DXMATRIX*>(states->GetTransformCache(D3DTS_VIEW));
    const D3DXMATRIX projection = *reinterpret_cast<D3DXMATRIX*>(states->GetTransformCache(D3DTS_PROJECTION));
    D3DXVECTOR3 inView, projected;
    D3DXVec3TransformCoord(&inView, &position, &view);
    D3DXVec3TransformCoord(&projected, &inView, &projection);
    IDirect3DDevice9* device = states->GetDevice();
    D3DVIEWPORT9 viewport{};
    if (device) device->GetViewport(&viewport);
    // A point behind the camera can project into the visible range, hence the test of the view
    // depth. Only the text depends on this test; the arrows, path and box below are added in any
    // case.
    if (device && projected.x > -1.f && projected.x < 1.f && projected.y > -1.f && projected.y < 1.f && inView.z > 0.f) {
        // Projected coordinates run from -1 to 1 with y upwards, screen pixels from the top down.
        // In an 800 by 600 viewport at the origin, (0, 0) lands on (400, 300).
        const float sx = (float(viewport.X) + float(viewport.Width) / 2.f) * (projected.x + 1.f);
        float sy = float(viewport.Height) - (float(viewport.Height) / 2.f + float(viewport.Y)) * (projected.y + 1.f);
        const D3DXCOLOR white(1.f, 1.f, 1.f, 1.f);
        char line[256];
        auto put = [&](const std::string& text) {
            debug->AddText(sx, sy, text, white);
            sy += 10.f;
        };
        put(name);
        std::snprintf(line, sizeof line, "Angle: %f", double(D3DXToDegree(heading)));
        put(line);
        std::snprintf(line, sizeof line, "Speed: %f", double(speed));
        put(line);
        std::snprintf(line, sizeof line, "State: %s", GetStateName());
        put(line);
        std::snprintf(line, sizeof line, "Position: %.1f, %.1f, %.1f", double(position.x), double(position.y),
                      double(position.z));
        put(line);
        for (const std::string& text : debugStrings) put(text);
        for (const auto& [key, value] : variables) put(key + ": " + value);
    }
    const float d = radius < 0.f ? 100.f : radius * 5.f;
    auto arrow = [&](const D3DXVECTOR3& along, const D3DXCOLOR& colour) {
        const D3DXVECTOR3 tip = position + d * along, up = position + D3DXVECTOR3(0.f, 0.f, d / 2.f);
        debug->AddLine(position, tip, colour);
        debug->AddLine(position, up, colour);
        debug->AddLine(tip, up, colour);
    };
    arrow(direction, D3DXCOLOR(1.f, 0.f, 0.f, 1.f));
    if (turnStartDirection.x != kUnset) arrow(turnStartDirection, D3DXCOLOR(0.f, 0.f, 1.f, 1.f));
    path.DrawDebug();
    debug->AddBox(10.f, 10.f, target, 10.f, D3DXCOLOR(1.f, 1.f, 1.f, 1.f));
    DrawBoundingBox();
}

void CUnit::DrawBoundingBox() {
    if (!rootObject) return;
    D3DXVECTOR3 c[8];
    for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&c[i], &boxCorners[i], &rootObject->GetWorldMatrix());
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : kEdges) GetDebugInfo()->AddLine(c[edge[0]], c[edge[1]], D3DXCOLOR(1.f, 1.f, 1.f, 1.f));
}
