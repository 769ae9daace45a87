// The script class "Unit". Methods that share a shape (a few numbers, one flag, one string, one
// query) are rows of small tables run by one reader each; the rest are written out.
#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "Animation/NavigationSurface.h"
#include "Animation/Path.h"
#include "Engine/GeometryHelpers.h"
#include "LuaArguments.h"
#include "LuaObject.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "ScriptCharges.h"
#include "LuaSandbox/LuaLimits.h"
#include "Utils/Log.h"

namespace {

// Each script call on a unit lands in one function here, which pops its arguments from the Lua
// stack last to first, acts on the CUnit and returns how many results it pushed. Simple calls are
// constexpr rows read by Numbers, Flag, Text or Query, and the table at the end binds script names
// to rows and functions. A refused argument goes through Fail, which logs it and pushes the
// fallback result. Calls that make a unit keep more data charge it through KeepForUnit first and,
// where the final size can differ, recount afterwards.
constexpr float kScriptRadiansPerDegree = 0.017453294f;
// The inverse of the constant above, for handing stored radians back to scripts: 1.5707964 stored
// reads as about 90.
constexpr float kDegreesPerRadian = 57.295776f;

// What a method pushes when an argument is refused.
enum Result { kNone, kFalse, kZero, kNil };

// The stack check after a method's own pops and pushes: none, "Error: Stack size error at
// function ..." with the name, or the units' own first line followed by the two heights.
enum CheckKind { kNoCheck, kPlain, kBeforeAfter };
// Both members have defaults, so a row that writes {} for its check gets kNoCheck and StackCheck
// does nothing for it.
struct Check {
    CheckKind kind = kNoCheck;
    const char* text = nullptr;
};
constexpr Check Plain(const char* name) { return {kPlain, name}; }
constexpr Check BeforeAfter(const char* text) { return {kBeforeAfter, text}; }

// The expected height is worked out by the caller from the height it saw on entry, because by now
// the pops and pushes have already changed the stack.
void StackCheck(lua_State* L, const Check& check, int expected) {
    if (check.kind == kPlain)
        LuaCheckStackSize(L, check.text, expected);
    else if (check.kind == kBeforeAfter)
        LuaCheckStackSizeBeforeAfter(L, check.text, expected);
}

// The return value is the number of results pushed, so a caller can return it straight to Lua: 0
// for kNone and 1 for the other three.
int PushResult(lua_State* L, Result result) {
    switch (result) {
        case kNone: return 0;
        case kFalse: lua_pushboolean(L, 0); break;
        case kZero: lua_pushnumber(L, 0); break;
        case kNil: lua_pushnil(L); break;
    }
    return 1;
}

// Logs the text (a "%d" in it takes the refused argument's number), the unit-name line unless
// left out, and pushes the error result.
int Fail(const CUnit& u, lua_State* L, const char* text, int argument, Result result, bool nameLine = true) {
    // The text is used as the format and the argument number is passed along even when the text
    // has no "%d", so a text must hold at most that one placeholder.
    LogMessage(GetMainLog(), text, argument);
    if (nameLine) LogMessage(GetMainLog(), "\tUnit name: \"%s\"\n", u.name.c_str());
    // Arguments not yet popped stay below the pushed result. That does no harm, since Lua takes a
    // function's results from the top of the stack.
    return PushResult(L, result);
}

// Pops `count` numbers, the last first: 0 when all were read, else the refused argument's number.
int PopScriptNumbers(lua_State* L, float* values, int count) {
    // The last argument is on top of the stack, so reading runs backwards while the values land in
    // script order. With three numbers and a bad second one, values[2] is filled, 2 is returned
    // and values[0] stays as it was; callers must not use the array after a refusal.
    for (int i = count - 1; i >= 0; --i)
        if (!LuaPopNumber(L, &values[i])) return i + 1;
    return 0;
}

// Only a string (LuaPopString takes a number as its text).
bool PopStrictString(lua_State* L, std::string* out) {
    // The height is tested first because index -1 is not valid on an empty stack. The type test
    // must come before the pop, since a number would otherwise be accepted as its text.
    if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TSTRING) return false;
    return LuaPopString(L, -1, out);
}

// Returns a copy, so the caller's vector doesn't change when the object moves later. The object
// must not be null; callers check the wrapper first.
D3DXVECTOR3 ObjectPosition(Object* object) { return *object->GetWorldPosition(); }


// What the unit keeps for its script beside its record.
size_t UnitKeptBytes(CUnit& u) {
    // The total is recounted from the containers each time instead of being adjusted, so it can't
    // drift from what the unit holds. A new container on the unit that scripts can grow needs its
    // own line here, or its bytes go uncharged.
    size_t bytes = KeptBytes(*u.controller) + KeptBytes(u.path);
    for (const auto& [name, value] : u.variables) bytes += kKeptEntryBytes + KeptBytes(name) + KeptBytes(value);
    for (const std::string& name : u.animationSet) bytes += KeptBytes(name);
    // Only the key has text of its own; the two numbers stored under it are covered by the fixed
    // entry size. The same holds for the speed dependent animations, which are a pointer and a
    // number.
    for (const auto& entry : u.setParameters) bytes += kKeptEntryBytes + KeptBytes(entry.first);
    for (const std::string& text : u.debugStrings) bytes += KeptBytes(text);
    for (const UnitCoroutine& coroutine : u.coroutines) bytes += kKeptEntryBytes + KeptBytes(coroutine.name);
    return bytes + u.speedDependentAnimations.size() * kKeptEntryBytes;
}

// Charges what the unit keeps, recounted, with `adding` about to join it (so what the engine
// dropped since is given back); false, with nothing charged, past the memory bound.
bool KeepForUnit(CUnit& u, lua_State* L, size_t adding) {
    // The whole new total is passed, not the difference. If the unit keeps 1000 bytes and 50 are
    // about to join, 1050 is asked for; a later call with 0 settles on what is really there. Call
    // it before changing a container, so that a refusal leaves the unit as it was.
    return ChargeChange(L, u.keptCharge, UnitKeptBytes(u) + adding);
}

// The work of copying or extending a path from one that many bytes long.
uint64_t PathCopyWork(CPath& path) { return KeptBytes(path) / 2; }

// Reads three floats from the pointer on, so V(v + 3) makes a second point from numbers four to
// six.
D3DXVECTOR3 V(const float* p) { return D3DXVECTOR3(p[0], p[1], p[2]); }

// --- Rows of numbers ----------------------------------------------------------------------------

struct NumbersRow {
    // At most 6, the size of the array in Numbers that the values are read into.
    int count;
    const char* error;  // "%d" takes the refused argument's number
    // Pushed when an argument is refused. Rows that answer a boolean mostly use kFalse here, so
    // that the script gets the same type either way.
    Result result;
    bool nameLine;
    // Checked only after apply has run; a refused argument returns before it.
    Check check;
    // Pushes its results and answers how many.
    int (*apply)(CUnit&, lua_State*, const float*);
};

// The row is a template argument, so each row yields its own plain function with the (CUnit&,
// lua_State*) shape that the method table needs, and no row has to be looked up at run time.
template <const NumbersRow* R>
int Numbers(CUnit& u, lua_State* L) {
    // Taken before the pops, as the base for the check. SetRandomPosition called with 4 numbers
    // has top 4, pops 4 and pushes 1, so the expected height is 4 - 4 + 1 = 1.
    const int top = lua_gettop(L);
    float values[6] = {};
    if (const int bad = PopScriptNumbers(L, values, R->count)) return Fail(u, L, R->error, bad, R->result, R->nameLine);
    const int results = R->apply(u, L, values);
    StackCheck(L, R->check, top - R->count + results);
    return results;
}

// The body is pasted into a lambda that sees only u, v and value. The Lua state is left unnamed,
// so a setter can't push, and its result count is fixed at 0. The body may hold several
// statements, but a comma outside parentheses would split the macro's arguments.
#define UNIT_SETTER(id, text, check, body)                                                      \
    constexpr NumbersRow id{1, text, kNone, true, check, [](CUnit& u, lua_State*, const float* v) { \
                                const float value = v[0];                                        \
                                body;                                                            \
                                return 0;                                                        \
                            }};

constexpr NumbersRow kSetPosition{3, "Units Error: bad parameters at function Unit::SetPosition\n", kNone, true, {},
                                  [](CUnit& u, lua_State*, const float* v) {
                                      u.SetPositionChecked(V(v));
                                      return 0;
                                  }};
constexpr NumbersRow kForceSetPosition{3, "Units Error: bad parameters at function Unit::ForceSetPosition\n", kNone,
                                       true, Plain("CUnit::ForceSetPosition"),
                                       [](CUnit& u, lua_State*, const float* v) {
                                           u.SetPositionUnchecked(V(v));
                                           return 0;
                                       }};
constexpr NumbersRow kSetRandomPosition{
    4, "Units Error: bad parameter(%d) at function Unit::SetRandomPosition expected number.\n", kFalse, true,
    Plain("Unit::SetRandomPosition"), [](CUnit& u, lua_State* L, const float* v) {
        // The first three numbers form the point and the fourth is passed on beside it. A refused
        // argument also gives the script false, so it can't be told from a failed placement
        // without the log.
        lua_pushboolean(L, u.SetRandomPositionAround(V(v), v[3]));
        return 1;
    }};
constexpr NumbersRow kIsValidSurfacePosition{
    3, "Units Error: bad parameter(%d) at function Unit::IsValidSurfacePosition\n", kFalse, true,
    Plain("CUnit::IsValidSurfacePosition"), [](CUnit& u, lua_State* L, const float* v) {
        // The call needs somewhere to write its point, but only its yes or no is used. The third
        // number must be given yet takes no part in the test, and a unit without a surface answers
        // false.
        D3DXVECTOR3 out;
        lua_pushboolean(L, u.surface && u.surface->GetHeightAt(v[0], v[1], &out));
        return 1;
    }};
constexpr NumbersRow kGetRandomSurfacePositionEx{
    5, "Units Error: bad parameter(%d) at function Unit::GetRandomSurfacePositionEx expected number \n", kNone, true,
    Plain("CUnit::GetRandomSurfacePositionEx"), [](CUnit& u, lua_State* L, const float* v) {
        // Three steps: a random node near the given point, then a random free position on the
        // surface, then the origin. The net is asked only once the surface is initialised.
        D3DXVECTOR3 point(0.f, 0.f, 0.f);
        NetNode* node = u.surface && u.surface->IsInitialised()
                            ? u.surface->GetNet().GetRandomNodeNear(v[3], v[4], V(v))
                            : nullptr;
        // The point is set back to zero when the second attempt fails too, so nothing that call
        // may have written reaches the script. The script then sees 0, 0, 0, which looks the same
        // as a real position at the origin.
        if (node)
            point = node->GetPosition();
        else if (!u.RandomFreeSurfacePosition(&point))
            point = D3DXVECTOR3(0.f, 0.f, 0.f);
        return LuaPushVector(L, point.x, point.y, point.z);
    }};
constexpr NumbersRow kBuildPath{3, "Units Error: bad parameters at function Unit::BuildPath\n", kNone, true,
                                Plain("CUnit::BuildPath"), [](CUnit& u, lua_State* L, const float* v) {
                                    // The size of the route is known only once it is built, so the
                                    // charge comes after the work here, with nothing more to add.
                                    // Past the bound the call ends without pushing the built flag.
                                    // Neither this lambda nor Numbers holds a local with a
                                    // destructor at this point, so it can end directly.
                                    const bool built = u.BuildSurfacePath(V(v));
                                    // The route found stays with the unit.
                                    if (!KeepForUnit(u, L, 0)) return LuaLimits::EndWithMemoryBound(L);
                                    lua_pushboolean(L, built);
                                    return 1;
                                }};
constexpr NumbersRow kFollowPath{3, "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n", kNone,
                                 true, Plain("CUnit::FollowPath"), [](CUnit& u, lua_State*, const float* v) {
                                     u.StepFollowPath(V(v));
                                     return 0;
                                 }};
constexpr NumbersRow kFollowRoundPathPos{
    6, "Units Error: bad parameter(%d) at function Unit::FollowRoundPathPos expected number\n", kNone, true, {},
    [](CUnit& u, lua_State*, const float* v) {
        // Numbers one to three are the first point and four to six the second. FollowRoundPath
        // makes the same call with the positions of two objects.
        u.StepFollowRoundPath(V(v), V(v + 3));
        return 0;
    }};
constexpr NumbersRow kMoveTo{3, "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n", kNone, true,
                             Plain("CUnit::MoveTo"), [](CUnit& u, lua_State*, const float* v) {
                                 u.StepMoveTo(V(v));
                                 return 0;
                             }};
constexpr NumbersRow kSetPositionOnPath{1, "Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n",
                                        kNone, true, Plain("CUnit::SetPositionOnPath"),
                                        [](CUnit& u, lua_State* L, const float* v) {
                                            lua_pushboolean(L, u.SetPathPosition(v[0]));
                                            return 1;
                                        }};
// A refused argument pushes nothing at all here, while kTurnToPathDirection pushes false.
constexpr NumbersRow kTurnToPosition{3, "Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n", kNone,
                                     true, BeforeAfter("ERROR: Function Unit:TurnToUnit stack size error. \n"),
                                     [](CUnit& u, lua_State* L, const float* v) {
                                         lua_pushboolean(L, u.TurnTo(V(v)));
                                         return 1;
                                     }};
constexpr NumbersRow kTurnToPathDirection{3, "Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n",
                                          kFalse, true, Plain("CUnit::TurnToPathDirection"),
                                          [](CUnit& u, lua_State* L, const float* v) {
                                              lua_pushboolean(L, u.TurnAlongPath(V(v)));
                                              return 1;
                                          }};
constexpr NumbersRow kSetUserAngles{3, "Units Error: bad parameters at function Unit::SetUserAngles\n", kNone, true,
                                    Plain("CUnit::SetUserAngles"), [](CUnit& u, lua_State*, const float* v) {
                                        // Scripts give degrees and the unit keeps radians: (90, 0,
                                        // 45) is stored as about (1.5708, 0, 0.7854). Only the
                                        // stored angles change in this row; no transform is
                                        // applied.
                                        u.userAngles = V(v) * kScriptRadiansPerDegree;
                                        return 0;
                                    }};

// SetScale and TurnByAngle apply the transform at once, while the other setters only store.
// TurnByAngle and SetFOV take radians, but SetRotationSpeed and the user angles take degrees.
// SetAccelerationDist and SetDecelerationDist raise anything smaller to 0.1, so 0 is kept as 0.1.
// A negative SetZPosChangeSpeed is logged and the old value stays. SetDestSpeed must copy the
// current speed into startSpeed, since the change of speed is described by both ends.
UNIT_SETTER(kSetRadius, "Units Error: bad parameters at function Unit::SetRadius \n", {}, u.radius = value)
UNIT_SETTER(kSetScale, "Error at function CUnit::SetScale bad parameter 1, expected float.\n", Plain("CUnit::SetScale"),
            u.scale = value;
            u.ApplyTransform(u.position.z))
UNIT_SETTER(kSetFOV, "Error at function CUnit::SetFOV bad parameter 1, expected number.\n", Plain("CUnit::SetFOV"),
            u.fieldOfView = value)
UNIT_SETTER(kTurnByAngle, "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n",
            Plain("CUnit::TurnByAngle"), D3DXMATRIX turn; D3DXMatrixRotationZ(&turn, value); D3DXVECTOR3 turned;
            D3DXVec3TransformNormal(&turned, &u.direction, &turn); D3DXVec3Normalize(&u.direction, &turned);
            u.ApplyTransform(u.position.z))
UNIT_SETTER(kSetRotationSpeed, "Units Error: bad parameters at function Unit::SetRotationSpeed \n", {},
            u.rotationSpeed = value * kScriptRadiansPerDegree)
UNIT_SETTER(kSetUserAngleX, "Units Error: bad parameters at function Unit::SetUserAngleX \n",
            Plain("CUnit::SetUserAngleX"), u.userAngles.x = value * kScriptRadiansPerDegree)
UNIT_SETTER(kSetUserAngleY, "Units Error: bad parameters at function Unit::SetUserAngleY \n",
            Plain("CUnit::SetUserAngleY"), u.userAngles.y = value * kScriptRadiansPerDegree)
UNIT_SETTER(kSetUserAngleZ, "Units Error: bad parameters at function Unit::SetUserAngleZ \n",
            Plain("CUnit::SetUserAngleZ"), u.userAngles.z = value * kScriptRadiansPerDegree)
UNIT_SETTER(kSetSpeed, "Units Error: bad parameters at function Unit::SetSpeed \n", {}, u.speed = value)
UNIT_SETTER(kSetZPosChangeSpeed, "Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n",
            {}, if (value < 0.f) LogMessage(GetMainLog(), "Units Error: Unable to set ZPosChangeSpeed as negative value. \n");
            else u.heightChangeSpeed = value)
UNIT_SETTER(kSetMaxSpeed, "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n",
            Plain("CUnit::SetMaxSpeed"), u.maxSpeed = value)
UNIT_SETTER(kSetMinSpeed, "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n",
            Plain("CUnit::SetMinSpeed"), u.minSpeed = value)
UNIT_SETTER(kSetAccelerationDist, "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n",
            Plain("CUnit::SetAccelerationDist"), u.accelerationDistance = std::max(value, 0.1f))
UNIT_SETTER(kSetDecelerationDist, "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n",
            Plain("CUnit::SetDecelerationDist"), u.decelerationDistance = std::max(value, 0.1f))
UNIT_SETTER(kSetDestSpeed, "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n",
            Plain("CUnit::SetDestSpeed"), u.startSpeed = u.speed;
            u.destinationSpeed = value)
UNIT_SETTER(kSetMaxRotSpeed, "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n",
            Plain("CUnit::SetMaxRotSpeed"), u.maxRotationSpeed = value)
UNIT_SETTER(kSetMinRotSpeed, "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n",
            Plain("CUnit::SetMinRotSpeed"), u.minRotationSpeed = value)
UNIT_SETTER(kSetRotAccelerationDist,
            "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n",
            Plain("CUnit::SetRotAccelerationDist"), u.rotationAccelerationDistance = value)
UNIT_SETTER(kSetRotDecelerationDist,
            "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n",
            Plain("CUnit::SetRotDecelerationDist"), u.rotationDecelerationDistance = value)
UNIT_SETTER(kSetBoundingBoxScale, "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n",
            Plain("CUnit::SetBoundingBoxScale"), u.boxScale = value;
            u.UpdateBoundingBox())

// --- Rows of one flag ---------------------------------------------------------------------------

struct FlagRow {
    // The argument number passed with it is 1, and a refusal pushes no result, so a flag row needs
    // no result of its own.
    const char* error;
    Check check;
    // Returns nothing because flag methods have no results; Flag answers 0 for them.
    void (*apply)(CUnit&, bool);
};

template <const FlagRow* R>
int Flag(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    bool flag = false;
    // A refusal leaves the unit untouched, since apply runs only after the flag has been read.
    if (!LuaPopBoolean(L, &flag)) return Fail(u, L, R->error, 1, kNone);
    R->apply(u, flag);
    // One argument popped and nothing pushed, so the height must be one less than on entry.
    StackCheck(L, R->check, top - 1);
    return 0;
}

// The lambda returns void, so a body may leave early with a bare return, as kSetVisible does when
// the unit has no geometry or root object.
#define UNIT_FLAG(id, text, check, body) \
    constexpr FlagRow id{text, check, [](CUnit& u, bool flag) { body; }};

// Some flags change more than themselves. SetUseAnimationSet(true) turns the collision animation
// off, and false doesn't turn it back on. SetAnimationSetLoop restarts the set. The two
// acceleration flags compare old and new before storing: going from on to off at speed 2 with
// maximum 5 sets the speed to 5, while off when already off leaves it. SetVisible calls the root's
// GeomObject version by qualified name, so no override is chosen there, but calls each geometry
// child in the usual way.
UNIT_FLAG(kSetGetPositionFromSurface, "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n", {},
          u.positionFromSurface = flag;
          u.path.SetFollowSurface(flag))
UNIT_FLAG(kSetVisible, "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n", {},
          if (!u.geomObject || u.geomObject->GetType() != Object::TypeGeometry || !u.rootObject) return;
          if (u.rootObject->GetType() == Object::TypeGeometry)
              static_cast<GeomObject*>(u.rootObject)->GeomObject::SetVisible(flag, false);
          for (Object* child : u.rootObject->GetChildren()) if (child->GetType() == Object::TypeGeometry)
              static_cast<GeomObject*>(child)->SetVisible(flag, true))
UNIT_FLAG(kEnableCollisionAnimation,
          "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n",
          Plain("CUnit::EnableCollisionExtarnalAnimation"), u.collisionAnimationEnabled = flag)
UNIT_FLAG(kSetUseAnimationSet, "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n",
          Plain("CUnit::SetUseAnimationSet"), u.useAnimationSet = flag;
          if (flag) u.collisionAnimationEnabled = false)
UNIT_FLAG(kSetAnimationSetLoop, "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n",
          Plain("CUnit::SetAnimationSetLoop"), u.setLoop = flag;
          u.setCursor = 0)
UNIT_FLAG(kSetPathLoop, "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n",
          Plain("CUnit::SetPathLoop"), u.path.SetLoop(flag))
UNIT_FLAG(kSetUseSmoothPath, "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n",
          Plain("CUnit::SetUseSmoothPath"), u.path.SetThin(flag))
UNIT_FLAG(kSetUseSmoothRotation, "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n",
          Plain("CUnit::SetUseSmoothRotation"), u.smoothRotation = flag)
UNIT_FLAG(kSetUseAcceleration, "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n",
          Plain("CUnit::SetUseAcceleration"), if (u.useAcceleration && !flag) u.speed = u.maxSpeed;
          u.useAcceleration = flag)
UNIT_FLAG(kSetUseRotAcceleration,
          "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n",
          Plain("CUnit::SetUseRotAcceleration"), if (u.useRotationAcceleration && !flag) u.rotationSpeed =
                                                     u.maxRotationSpeed;
          u.useRotationAcceleration = flag)
UNIT_FLAG(kSetAllowPriority, "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n", {},
          u.allowPriorityWhileResolving = flag)
UNIT_FLAG(kAllowAvoidingCollisions,
          "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n", {},
          u.allowAvoidingCollisions = flag)
UNIT_FLAG(kPushLowerPriority, "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n",
          Plain("CUnit::PushLowerPriorityFromPath"), u.pushLowerPriority = flag)
UNIT_FLAG(kSetUsageFrustumCulling,
          "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n",
          Plain("CUnit::SetUsageFrustumCulling"), u.SetFrustumCulling(flag))
UNIT_FLAG(kOutputDebugInfo, "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n", {},
          u.debugOutput = flag)

// --- Rows of one string -------------------------------------------------------------------------

struct StringRow {
    // The argument number passed to Fail is 1 for each of these rows.
    const char* error;
    Result result;
    bool nameLine;
    Check check;
    // Answers the number of results pushed, or kNativeBoundPassed when a charge was refused.
    int (*apply)(CUnit&, lua_State*, const std::string&);
};

// Kept apart from Text so that the string read here, and the locals of the row's body, are
// destroyed before Text acts on a passed bound.
template <const StringRow* R>
int TextWithin(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    std::string text;
    // A number is accepted too, as its text, so 5 and "5" name the same thing. SetVariable is
    // stricter and refuses numbers.
    if (!LuaPopString(L, -1, &text)) return Fail(u, L, R->error, 1, R->result, R->nameLine);
    const int results = R->apply(u, L, text);
    // This value is a signal and not a count of results, so it must leave before the stack
    // arithmetic below uses it.
    if (results == kNativeBoundPassed) return results;
    StackCheck(L, R->check, top - 1 + results);
    return results;
}

template <const StringRow* R>
int Text(CUnit& u, lua_State* L) {
    // By the time EndIfPassed gets the value, TextWithin has returned and its std::string is gone.
    // The other functions ending in Within are split from their callers for the same order of
    // events.
    return EndIfPassed(L, TextWithin<R>(u, L));
}

// A body has to return on each of its paths, with a result count or kNativeBoundPassed. It sees
// the unit as u, the state as L and the argument as s.
#define UNIT_TEXT(id, text, result, nameLine, check, body) \
    constexpr StringRow id{text, result, nameLine, check, [](CUnit& u, lua_State* L, const std::string& s) { body; }};

// An argument that is no string still yields the number 0, and its log entry has no unit name
// line. GetAnimationSpeed also answers 0 for a name the controller doesn't know, but pushes
// nothing for a refused argument.
UNIT_TEXT(kGetAnimationLength, "Units Error: bad parameters at function AnimationController::GetAnimationLength\n", kZero,
          false, {}, lua_pushnumber(L, u.controller->GetAnimationLength(s));
          return 1)
UNIT_TEXT(kGetAnimationSpeed, "Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n", kNone,
          true, Plain("CUnit::GetAnimationSpeed"), const AnimationController::Animation* a = u.controller->FindAnimation(s);
          lua_pushnumber(L, a ? a->speed : 0.f);
          return 1)
UNIT_TEXT(kAddAnimationToSet, "Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n", kNone,
          true, Plain("CUnit::AddAnimationToSet"), if (u.controller->FindAnimation(s)) {
              // Charged before the name joins the set, so a refusal leaves both the set and its
              // cursor as they were.
              if (!KeepForUnit(u, L, KeptBytes(s))) return kNativeBoundPassed;
              // Duplicates are wanted: the same name may be added several times.
              // GetNumAnimationsInSetName counts the unbroken run from the cursor, so for walk,
              // walk, run, walk it answers 2 for "walk" with the cursor at 0, 1 with it at 1 and 0
              // with it at 2.
              u.animationSet.push_back(s);
              // Each addition starts the set over from its first entry, so a set is best filled
              // before it is played.
              u.setCursor = 0;
          } else {
              // An unknown name is only logged. The script gets no result from either branch, so
              // an animation has to be added to the controller before it is added to the set.
              LogMessage(GetMainLog(), "Error at CUnit::AddAnimationToSet failed to add animation %s to set,\n", s.c_str());
              LogMessage(GetMainLog(), " animation with given name was not added to controller\n");
          } return 0)
UNIT_TEXT(kGetNumAnimationsInSetName,
          "Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n", kNone, true,
          Plain("CUnit::GetNumAnimationsInSetName"), size_t n = 0;
          for (size_t i = u.setCursor; i < u.animationSet.size() && u.animationSet[i] == s; ++i)++ n;
          lua_pushnumber(L, double(n));
          return 1)
UNIT_TEXT(kSetCustomPath, "Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n", kNone, true,
          Plain("CUnit::SetCustomPath"), CPath* custom = u.manager ? u.manager->GetCustomPath(s) : nullptr;
          if (custom) {
              // The work of copying is charged first, then the memory with the old and the new
              // path counted together. If the unit keeps 3000 bytes, 1000 of them the old path,
              // and the custom path has 2000, this asks for 5000. Either refusal leaves the old
              // path in place.
              if (!LuaLimits::ChargeWorkAhead(L, PathCopyWork(*custom)) || !KeepForUnit(u, L, KeptBytes(*custom)))
                  return kNativeBoundPassed;
              // A copy, so later changes to the unit's path, such as its loop flag, don't reach
              // the path the manager holds under that name.
              u.path = *custom;
              // The old path is gone by now, so the recount brings the charge down again, in the
              // example above from 5000 to 4000. The result needs no test because the larger
              // amount was already granted.
              KeepForUnit(u, L, 0);
              // A new path means the unit is under way again, and OnPosition reports this flag.
              u.arrived = false;
          } else LogMessage(GetMainLog(), "Failed to set custom path '%s' (doesn't exist)\n", s.c_str());
          return 0)
UNIT_TEXT(kSetAccelerationType, "Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n",
          kNone, true, Plain("CUnit::SetAccelerationType"), (void)L; if (s == "Automatic") u.accelerationType =
                                                                        CUnit::kAutomatic;
          else if (s == "Manual") u.accelerationType = CUnit::kManual; else LogMessage(
              GetMainLog(),
              "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are (Automatic, "
              "Manual).\n");
          return 0)
UNIT_TEXT(kAddDebugString, "Error at function CUnit::AddDebugString bad parameter 1, expected string.\n", kNone, true,
          Plain("CUnit::AddDebugString"), if (!KeepForUnit(u, L, KeptBytes(s))) return kNativeBoundPassed;
          u.debugStrings.push_back(s);
          return 0)
UNIT_TEXT(kGetVariable, "Error at function CUnit::GetVariable bad parameter 1, expected string.\n", kNil, true,
          Plain("CUnit::GetVariable"), const auto it = u.variables.find(s);
          if (it == u.variables.end()) lua_pushnil(L); else lua_pushstring(L, it->second.c_str());
          return 1)
UNIT_TEXT(kAddCoroutine, "Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n", kNone, true,
          Plain("CUnit::AddCoroutine"), if (!KeepForUnit(u, L, kKeptEntryBytes + KeptBytes(u.name) + 24)) return kNativeBoundPassed;
          u.AddCoroutine(L, s);
          return 0)
UNIT_TEXT(kGetRandomSurfacePositionCollection,
          "Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n", kNone, true,
          Plain("CUnit::GetRandomSurfacePositionCollection"),
          const D3DXVECTOR3 p = u.manager ? u.manager->GetRandomCollectionPosition(s) : D3DXVECTOR3(0.f, 0.f, 0.f);
          return LuaPushVector(L, p.x, p.y, p.z))

// --- Queries without arguments ------------------------------------------------------------------

struct QueryRow {
    // For an ordinary check only the name is given here; the expected height is the same for each
    // query and is worked out in Query.
    Check check;
    // Must push exactly one value on each path, because Query answers 1 without looking.
    void (*push)(CUnit&, lua_State*);
};

// Arguments a script passes are neither read nor popped. They stay under the pushed value, which
// is why the expected height is one more than on entry.
template <const QueryRow* R>
int Query(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    R->push(u, L);
    StackCheck(L, R->check, top + 1);
    return 1;
}

// Bodies that choose between two values must push in both branches, as kGetNearestUnit does with
// nil when there is no neighbour.
#define UNIT_QUERY(id, check, body) constexpr QueryRow id{check, [](CUnit& u, lua_State* L) { body; }};

// GetRotationSpeed turns the stored radians back into degrees, to match SetRotationSpeed.
// LyingInFrustum uses the stored flag while culling is on and works it out afresh when it is off.
// GetNearestUnit pushes the Lua global that bears the neighbour's name, so the script gets
// whatever that global holds. An absent geometry or root object gives an empty name, not nil.
UNIT_QUERY(kGetName, {}, lua_pushstring(L, u.name.c_str()))
UNIT_QUERY(kGetRadius, {}, lua_pushnumber(L, u.radius))
UNIT_QUERY(kGetScale, {}, lua_pushnumber(L, u.scale))
UNIT_QUERY(kGetRotationSpeed, {}, lua_pushnumber(L, u.rotationSpeed * kDegreesPerRadian))
UNIT_QUERY(kGetSpeed, {}, lua_pushnumber(L, u.speed))
UNIT_QUERY(kGetZPosChangeSpeed, {}, lua_pushnumber(L, u.heightChangeSpeed))
UNIT_QUERY(kOnPosition, {}, lua_pushboolean(L, u.arrived))
UNIT_QUERY(kGetPathLength, Plain("CUnit::GetPathLength"), lua_pushnumber(L, u.path.GetLength()))
UNIT_QUERY(kGetPositionOnPath, Plain("CUnit::GetPositionOnPath"), lua_pushnumber(L, u.pathDistance))
UNIT_QUERY(kGetNumAnimationsInSet, Plain("CUnit::GetNumAnimationsInSet"),
           lua_pushnumber(L, double(u.animationSet.size())))
UNIT_QUERY(kGetCurrentSetAnimation, Plain("CUnit::GetCurrentSetAnimation"),
           lua_pushstring(L, u.CurrentSetAnimation().c_str()))
UNIT_QUERY(kGetUnitState, Plain("CUnit::GetUnitState"), lua_pushstring(L, UnitStateName(u.state)))
UNIT_QUERY(kWasCollisionDetected, Plain("CUnit::WasCollisiontDetected"), lua_pushboolean(L, u.collisionDetected))
UNIT_QUERY(kLyingInFrustum, Plain("CUnit::LyingInFrustum"),
           lua_pushboolean(L, u.frustumCulling ? u.inFrustum : u.IsInFrustum()))
UNIT_QUERY(kGetGeomObjectName, Plain("CUnit::GetGeomObjectName"),
           lua_pushstring(L, u.geomObject ? u.geomObject->GetName().c_str() : ""))
UNIT_QUERY(kGetRootDummyName, Plain("CUnit::GetRootDummyName"),
           lua_pushstring(L, u.rootObject ? u.rootObject->GetName().c_str() : ""))
UNIT_QUERY(kGetNearestUnit, Plain("CUnit::GetNearestUnit"), CUnit* nearest =
                                                                u.manager ? u.manager->FindNearestUnit(&u) : nullptr;
           if (nearest) LuaLimits::GetGlobal(L, nearest->name.c_str()); else lua_pushnil(L))

// --- Written out --------------------------------------------------------------------------------

int GetPosition(CUnit& u, lua_State* L) { return LuaPushVector(L, u.position.x, u.position.y, u.position.z); }

// A copy is normalised, so the script gets a unit vector while the stored direction keeps its
// length.
int GetDirection(CUnit& u, lua_State* L) {
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, &u.direction);
    return LuaPushVector(L, d.x, d.y, d.z);
}

// Gives no result; a script learns whether the unit has arrived by asking OnPosition.
int Move(CUnit& u, lua_State*) {
    u.MoveOnPath();
    return 0;
}

// The charge isn't lowered here. The next KeepForUnit recounts the unit and gives the bytes of
// these names back. The parameters from AddSetAnimationParameters stay, so a refilled set finds
// them again.
int ClearAnimationSet(CUnit& u, lua_State*) {
    u.animationSet.clear();
    return 0;
}

// A new animation's record; a skinning modifier's copy of the skinned object's vertices.
size_t NewAnimationBytes(const std::string& name, GeomObject* skinned) {
    // An estimate made before the animation exists. Without a skinned object only the record and
    // its name count; with one, each of its vertices adds kSkinnedVertexBytes on top of a fixed
    // amount, so a mesh of 1000 vertices adds a thousand times that.
    return sizeof(AnimationController::Animation) + kKeptEntryBytes + 2 * KeptBytes(name) +
           (skinned ? kSkinningBytes + size_t(skinned->GetVertexCount()) * kSkinnedVertexBytes : 0);
}

int AddSkeletalAnimationWithin(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    // The frame range forms the last two of the five arguments, so it is popped before the names.
    float frames[2];
    std::string names[3];  // animation, bone root, skinned object
    // The || chain stops at the first refusal, and its order is the stack's order: both numbers,
    // then skinned object, bone root and animation name. Moving a term would read the wrong
    // argument.
    if (PopScriptNumbers(L, frames, 2) || !LuaPopString(L, -1, &names[2]) || !LuaPopString(L, -1, &names[1]) ||
        !LuaPopString(L, -1, &names[0]))
        return Fail(u, L, "Units Error: bad parameters at function Unit::AddSkeletalAnimation\n", 0, kNone);
    // Looked up here only to size the charge; the controller gets the name itself. With no scene
    // or no such object the estimate leaves the skinning part out.
    GeomObject* skinned = u.scene ? u.scene->GetGeomObject(names[2]) : nullptr;
    // Asked for before the controller allocates, so a refusal leaves it unchanged.
    if (!KeepForUnit(u, L, NewAnimationBytes(names[0], skinned))) return kNativeBoundPassed;
    // Frames arrive as floats and the casts drop the fraction, so 10.7 becomes frame 10.
    u.controller->AddSkeletalAnimation(names[0], int32_t(frames[0]), int32_t(frames[1]), u.scene, names[1], names[2]);
    // Replaces the estimate with what the controller really keeps, which is less if it added
    // nothing.
    KeepForUnit(u, L, 0);
    // Five arguments popped and no results pushed.
    LuaCheckStackSizeBeforeAfter(L, "ERROR: Function Unit:InitAnimation stack size error. \n", top - 5);
    return 0;
}

int AddSkeletalAnimation(CUnit& u, lua_State* L) { return EndIfPassed(L, AddSkeletalAnimationWithin(u, L)); }

// Mesh animations play on the geometry object, matrix animations on the root object.
template <bool Mesh>
int AddFrameAnimationWithin(CUnit& u, lua_State* L) {
    // The flag is a template argument, so the mesh and matrix variants share one body and differ
    // in the target object and the texts.
    const int top = lua_gettop(L);
    float frames[2];
    std::string name;
    if (PopScriptNumbers(L, frames, 2) || !LuaPopString(L, -1, &name))
        return Fail(u, L,
                    Mesh ? "Units Error: bad parameters at function Unit::AddMeshAnimation\n"
                         : "Units Error: bad parameters at function Unit::AddMatrixAnimation\n",
                    0, kNone);
    // Frame animations have no skinned vertices, so only the record and name are charged.
    if (!KeepForUnit(u, L, NewAnimationBytes(name, nullptr))) return kNativeBoundPassed;
    // Without the object that the variant needs, nothing is added and nothing is logged; a later
    // start by that name has no animation from this call to find.
    if (Mesh && u.geomObject)
        u.controller->AddMeshAnimation(name, u.geomObject, int32_t(frames[0]), int32_t(frames[1]));
    else if (!Mesh && u.rootObject)
        u.controller->AddMatrixAnimation(name, u.rootObject, int32_t(frames[0]), int32_t(frames[1]));
    LuaCheckStackSizeBeforeAfter(L,
                                 Mesh ? "ERROR: Function Unit:AddMeshAnimation stack size error. \n"
                                      : "ERROR: Function Unit:AddMatrixAnimation stack size error. \n",
                                 top - 3);
    // Also gives the estimate back when neither branch above added an animation.
    KeepForUnit(u, L, 0);
    return 0;
}

template <bool Mesh>
int AddFrameAnimation(CUnit& u, lua_State* L) {
    // The name string belongs to the inner function and is already destroyed when a passed bound
    // is acted on here.
    return EndIfPassed(L, AddFrameAnimationWithin<Mesh>(u, L));
}

int StartUnblockedAnimation(CUnit& u, lua_State* L) {
    // Taken before the four pops, so the check at the end can expect four fewer.
    const int top = lua_gettop(L);
    bool reset = false, children = false;
    float cycles = 0.f;
    std::string name;
    // Set by the first refusal, which also ends the chain. The tests run from argument 4 down to 1
    // because that is the order the stack gives them in.
    const char* error = nullptr;
    if (!LuaPopBoolean(L, &reset))
        error = "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n";
    else if (!LuaPopBoolean(L, &children))
        error = "Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n";
    else if (!LuaPopNumber(L, &cycles))
        error = "Units Error: bad parameters (2: fNumberOfCycles) at function Unit::StartUnblockedAnimation\n";
    else if (!LuaPopString(L, -1, &name))
        error = "Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n";
    if (error) return Fail(u, L, error, 0, kNone);
    // The parameters are remembered only after a successful start. A failed one leaves the
    // previous record, so it goes on describing the last animation that did start.
    if (u.controller->Start(0.f, name, int32_t(cycles), children, reset)) {
        u.unblockedAnimation = UnitAnimationParameters{name, int32_t(cycles), 0.f, 0.f, children, reset};
    } else {
        // A failed start is logged but not reported to the script, which can ask
        // IsAnimationStarted instead.
        LogMessage(GetMainLog(), "\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), u.name.c_str());
    }
    LuaCheckStackSizeBeforeAfter(L, "ERROR: Function Unit:StartUnblockedAnimation stack size error. \n", top - 4);
    return 0;
}

// (name, cycles, blend time, start children, reset on end), the last first; 0 or the refused number.
int PopAnimationParameters(lua_State* L, UnitAnimationParameters* p) {
    float numbers[2];
    // A refusal returns at once with p partly filled, so callers must drop p whenever the answer
    // isn't 0.
    if (!LuaPopBoolean(L, &p->resetOnEnd)) return 5;
    if (!LuaPopBoolean(L, &p->startChildren)) return 4;
    // The numbers are arguments 2 and 3, while PopScriptNumbers counts them from 1. A bad blend
    // time comes back as 2 and is reported as 3.
    if (const int bad = PopScriptNumbers(L, numbers, 2)) return bad + 1;
    if (!LuaPopString(L, -1, &p->name)) return 1;
    // The fraction is dropped, so 2.9 cycles become 2.
    p->cycles = int32_t(numbers[0]);
    p->blendTime = numbers[1];
    return 0;
}

int StartUnblockedAnimationBlending(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    UnitAnimationParameters p;
    if (const int bad = PopAnimationParameters(L, &p))
        return Fail(u, L, "Units Error: bad parameter %d at function Unit::StartUnblockedAnimationBlending\n", bad, kNone);
    // The stack is settled once the five arguments are popped, so it can be checked before the
    // animation starts.
    LuaCheckStackSize(L, "CUnit::StartUnblockedAnimationBlending", top - 5);
    // As with StartUnblockedAnimation, the record changes only if the start succeeds. Here the
    // blend time goes first and the name after it.
    if (u.controller->StartBlended(p.blendTime, p.name, p.cycles, 0.f, p.startChildren, p.resetOnEnd))
        u.unblockedAnimation = p;
    else
        LogMessage(GetMainLog(), "\tFailed to start animation \"%s\" for unit \"%s\"\n", p.name.c_str(), u.name.c_str());
    return 0;
}

int SetCollisionExternalAnimation(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    UnitAnimationParameters p;
    if (const int bad = PopAnimationParameters(L, &p))
        return Fail(u, L, "Units Error: bad parameter %d at function Unit::SetCollisionExternalAnimation\n", bad, kNone);
    // Nothing starts now. The parameters are stored whole, replacing earlier ones, and a refused
    // argument leaves both them and the flag alone.
    u.collisionAnimation = p;
    // Setting the animation also enables it. EnableCollisionExtarnalAnimation can switch it off
    // later and keep the parameters, and SetUseAnimationSet(true) switches it off as well.
    u.collisionAnimationEnabled = true;
    LuaCheckStackSize(L, "CUnit::SetCollisionExternalAnimation", top - 5);
    return 0;
}

int StopAnimation(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    bool unused = false;
    std::string name;
    // The boolean has to be there because it lies above the name on the stack, but its value has
    // no effect.
    if (!LuaPopBoolean(L, &unused) || !LuaPopString(L, -1, &name))
        return Fail(u, L, "Units Error: bad parameters at function Unit::StopAnimation\n", 0, kNone);
    u.controller->Stop(name);
    LuaCheckStackSizeBeforeAfter(L, "ERROR: Function Unit:StopAnimation stack size error. \n", top - 2);
    return 0;
}

// Has two forms. With a name it asks about that animation; without one it asks whether any is
// running. An argument that can't be read as a string falls into the second form and isn't logged.
int IsAnimationStarted(CUnit& u, lua_State* L) {
    std::string name;
    // The height is tested first so that nothing is read from an empty stack when the script
    // passes no name.
    if (lua_gettop(L) > 0 && LuaPopString(L, -1, &name))
        lua_pushboolean(L, u.controller->IsAnimationStarted(name));
    else
        lua_pushboolean(L, u.controller->GetCurrent() && u.controller->IsAnyAnimationStarted());
    return 1;
}

int SetAnimationSpeed(CUnit& u, lua_State* L) {
    float speed = 0.f;
    std::string name;
    // The speed is the second argument and so is popped first. Both must be read before the
    // controller is called, so a bad name changes nothing.
    if (!LuaPopNumber(L, &speed))
        return Fail(u, L, "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n", 2, kNone);
    if (!LuaPopString(L, -1, &name))
        return Fail(u, L, "Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected string\n", 1, kNone);
    u.controller->SetAnimationSpeed(name, speed);
    return 0;
}

int AddSpeedDependentAnimation(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    float base = 0.f;
    std::string name;
    if (!LuaPopNumber(L, &base))
        return Fail(u, L, "Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n", 1,
                    kNone);
    if (!LuaPopString(L, -1, &name))
        return Fail(u, L, "Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, expected string.\n", 2,
                    kNone);
    // Zero and negative speeds are refused with a log entry, before the animation is even looked
    // up.
    if (base <= 0.f) {
        LogMessage(GetMainLog(), "Failed to add speed dependent animation, unit speed must be > 0.\n");
    } else if (AnimationController::Animation* animation = u.controller->FindAnimation(name)) {
        // Very small positive values are raised, so 0.0005 is kept as 0.001.
        base = std::max(base, 0.001f);
        // The search compares the animation's record, not its name, so each animation has at most
        // one entry. The entry keeps that pointer and is usable only as long as the controller
        // keeps the record.
        auto it = std::find_if(u.speedDependentAnimations.begin(), u.speedDependentAnimations.end(),
                               [&](const SpeedDependentAnimation& e) { return e.animation == animation; });
        // Adding the same animation again just changes its base speed, so repeated calls from a
        // script don't make the list grow.
        if (it != u.speedDependentAnimations.end())
            it->baseSpeed = base;
        else
            u.speedDependentAnimations.push_back({animation, base});
    } else {
        LogMessage(GetMainLog(), "Failed to add speed dependent animation, no animation with name %s at unit %s.\n",
                   name.c_str(), u.name.c_str());
    }
    LuaCheckStackSize(L, "CUnit::AddSpeedDependentAnimation", top - 2);
    return 0;
}

int AddSetAnimationParametersWithin(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    float speeds[2];
    std::string name;
    // The name is argument 1, so the two numbers are arguments 2 and 3 and the reported number is
    // moved up by one.
    if (const int bad = PopScriptNumbers(L, speeds, 2))
        return Fail(u, L, "Error at function CUnit::AddSetAnimationParameters bad parameter %d, expected number.\n",
                    bad + 1, kNone);
    if (!LuaPopString(L, -1, &name))
        return Fail(u, L, "Error at function CUnit::AddSetAnimationParameters bad parameter 1, expected string.\n", 1,
                    kNone);
    // Charged as a new entry even when the name is already there; the next recount returns the
    // difference.
    if (!KeepForUnit(u, L, kKeptEntryBytes + KeptBytes(name))) return kNativeBoundPassed;
    // Creates the entry or overwrites both numbers of an existing one. No check is made that the
    // controller or the set knows the name.
    u.setParameters[name] = {speeds[0], speeds[1]};
    LuaCheckStackSize(L, "CUnit::AddSetAnimationParameters", top - 3);
    return 0;
}

int AddSetAnimationParameters(CUnit& u, lua_State* L) { return EndIfPassed(L, AddSetAnimationParametersWithin(u, L)); }

int FollowRoundPath(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    // Filled from index 1 down to 0, so objects[0] is the script's first argument although it is
    // popped second.
    lua_Object* objects[2] = {};
    for (int i = 1; i >= 0; --i)
        if (!PopLuaObject(L, &objects[i]) || !objects[i] || !objects[i]->GetObject())
            return Fail(u, L,
                        i ? "Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n"
                          : "Error at function CUnit::FollowRoundPath bad parameter(1). Expected lua_Object. \n",
                        i + 1, kNone, false);
    // Both positions are read once, at this call. Objects that move afterwards affect the path
    // only when the script calls again.
    u.StepFollowRoundPath(ObjectPosition(objects[0]->GetObject()), ObjectPosition(objects[1]->GetObject()));
    LuaCheckStackSize(L, "CUnit::FollowRoundPath", top - 2);
    return 0;
}

int BuildIntermediatePathWithin(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    float x = 0.f;
    std::string name;
    // The number is argument 2 and is popped first. It is handed to the path as its last
    // parameter.
    if (!LuaPopNumber(L, &x))
        return Fail(u, L, "Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n", 2, kNone);
    if (!LuaPopString(L, -1, &name))
        return Fail(u, L, "Error at function CUnit::BuildIntermediatePath bad parameter 1, expected string.\n", 1, kNone);
    // A unit without a manager is treated like an unknown path name: logged, and nil for the
    // script.
    CPath* custom = u.manager ? u.manager->GetCustomPath(name) : nullptr;
    // Receives its value from the path and is pushed only if the build succeeds.
    float joined = 0.f;
    // Each branch that goes on to the end pushes exactly one value, nil or a number, which the
    // check and the return below rely on. Only a refused charge leaves early. The work charged
    // covers both paths, since the custom one is joined to the unit's own.
    if (!custom) {
        LogMessage(GetMainLog(), "Error at function CUnit::BuildIntermediatePath, no path with name %s.\n", name.c_str());
        lua_pushnil(L);
    } else if (!LuaLimits::ChargeWorkAhead(L, PathCopyWork(*custom) + PathCopyWork(u.path)) ||
               !KeepForUnit(u, L, KeptBytes(*custom))) {
        return kNativeBoundPassed;
    } else if (!u.path.BuildIntermediatePath(u.pathDistance, custom, &joined, x)) {
        LogMessage(GetMainLog(), "Error at function CUnit::BuildIntermediatePath failed to build path.\n");
        lua_pushnil(L);
    } else {
        // pathDistance was measured along the path as it was before, so the unit is put at the
        // start of the rebuilt one. This has to follow the build, which takes the old distance as
        // its starting point.
        u.SetPathPosition(0.f);
        lua_pushnumber(L, joined);
    }
    // Settles the charge for the path as it now is, and gives the extra back when no path was
    // built.
    KeepForUnit(u, L, 0);
    // Two arguments popped and one value pushed, so 2 on entry becomes 1.
    LuaCheckStackSize(L, "CUnit::BuildIntermediatePath", top - 1);
    return 1;
}

int BuildIntermediatePath(CUnit& u, lua_State* L) { return EndIfPassed(L, BuildIntermediatePathWithin(u, L)); }

int TurnToObject(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    lua_Object* wrapper = nullptr;
    // Three refusals in one: not an object wrapper, a null wrapper, or a wrapper that holds no
    // object. The order matters, as each test uses what the one before it proved.
    if (!PopLuaObject(L, &wrapper) || !wrapper || !wrapper->GetObject())
        return Fail(u, L, "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n", 1, kFalse);
    lua_pushboolean(L, u.TurnTo(ObjectPosition(wrapper->GetObject())));
    // One argument is popped and one result pushed, so the height equals the one on entry.
    LuaCheckStackSizeBeforeAfter(L, "ERROR: Function Unit:TurnTo stack size error. \n", top);
    return 1;
}

int TurnToUnit(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    CUnit* other = nullptr;
    // The other unit needs a root object because the turn aims at that object's world position,
    // not at the unit's stored position as GetDistanceToUnit does.
    if (!PopUnit(L, &other) || !other || !other->rootObject)
        return Fail(u, L, "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n", 1, kFalse);
    lua_pushboolean(L, u.TurnTo(ObjectPosition(other->rootObject)));
    LuaCheckStackSizeBeforeAfter(L, "ERROR: Function Unit:TurnToUnit stack size error. \n", top);
    return 1;
}

int TurnToPositionAtOnce(CUnit& u, lua_State* L) {
    // One text per argument, picked with bad - 1, so a refused second number takes entry 1. These
    // texts have no "%d", and the unit name line is left out.
    static const char* const kErrors[3] = {
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n",
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) expected number(Y position.)\n",
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n"};
    const int top = lua_gettop(L);
    float p[3];
    if (const int bad = PopScriptNumbers(L, p, 3)) return Fail(u, L, kErrors[bad - 1], bad, kNone, false);
    const D3DXVECTOR3 point = V(p);
    // The unit's own position gives no direction to turn to, so the facing stays as it is.
    if (point != u.position) {
        // The height difference is dropped, so the unit turns about the vertical axis and never
        // tilts towards the point.
        const D3DXVECTOR3 flat(point.x - u.position.x, point.y - u.position.y, 0.f);
        D3DXVec3Normalize(&u.direction, &flat);
        float angle = 0.f;
        DirectionToAngles(u.direction, &angle, nullptr);
        // The heading is a quarter turn ahead of the direction's angle, so a direction with angle
        // -90 degrees has heading 0.
        u.heading = angle + D3DX_PI / 2.f;
        // Brings a negative heading up by one full turn: an angle of -3.1416 gives -1.5708 and
        // then 4.7124.
        if (u.heading < 0.f) u.heading += 2.f * D3DX_PI;
        if (u.rootObject) {
            D3DXMATRIX scaling, user, turn, translation;
            D3DXMatrixScaling(&scaling, u.scale, u.scale, u.scale);
            // The function takes yaw, pitch and roll, which are turns about y, x and z, hence the
            // order y, x, z here.
            D3DXMatrixRotationYawPitchRoll(&user, u.userAngles.y, u.userAngles.x, u.userAngles.z);
            D3DXMatrixRotationZ(&turn, u.heading);
            D3DXMatrixTranslation(&translation, u.position.x, u.position.y, u.position.z);
            // Direct3D multiplies row vectors, so the factors act from left to right: scale, the
            // script's own angles, heading, position. With the translation before the turn, the
            // unit would swing round the origin instead of turning on the spot.
            u.rootObject->SetMatrix(scaling * user * turn * translation);
            if (u.rootObject->IsStatic()) u.rootObject->ClearStaticFlag();
        }
    }
    LuaCheckStackSize(L, "CUnit::TurnToPositionAtOnce", top - 3);
    return 0;
}

int GetRandomSurfacePosition(CUnit& u, lua_State* L) {
    // The one optional number is ignored; anything else there is refused.
    if (lua_gettop(L) == 1 && !lua_isnil(L, 1) && !lua_isnumber(L, 1)) {
        // Fail is told to push nothing, so the 0 returned below matches the stack.
        Fail(u, L, "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n", 1,
             kNone);
        return 0;
    }
    D3DXVECTOR3 point;
    // With no free position the script gets a single nil, while GetRandomSurfacePositionEx answers
    // the origin in that case.
    if (!u.RandomFreeSurfacePosition(&point)) {
        lua_pushnil(L);
        return 1;
    }
    return LuaPushVector(L, point.x, point.y, point.z);
}

int SetPositionFromObject(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    lua_Object* wrapper = nullptr;
    // Unlike the other object methods, a bad argument is ignored without a log entry.
    if (!PopLuaObject(L, &wrapper) || !wrapper || !wrapper->GetObject()) return 0;
    const D3DXMATRIX& w = wrapper->GetObject()->GetWorldMatrix();
    // The fourth row of a Direct3D world matrix is its translation. The position is assigned
    // directly here and not through the checked setter.
    u.position = D3DXVECTOR3(w._41, w._42, w._43);
    // The yaw as the object wrapper's angle query reports it.
    const float pitch = float(std::asin(double(w._13)));
    // When the pitch reaches a quarter turn the sign of the yaw is reversed. Float rounding makes
    // asin(1) equal to this very constant, so exactly that case takes the second branch.
    const float yaw = pitch < 1.5707964f ? -std::atan2(w._21, w._22) : std::atan2(w._21, w._22);
    D3DXMATRIX turn;
    // For an unrotated object _21 is 0 and _22 is 1, so the yaw is 0. Turning (1, 0, 0) by -90
    // degrees gives (0, -1, 0), the same direction that TurnToPositionAtOnce pairs with heading 0.
    D3DXMatrixRotationZ(&turn, yaw - D3DX_PI / 2.f);
    const D3DXVECTOR3 x(1.f, 0.f, 0.f);
    D3DXVec3TransformNormal(&u.direction, &x, &turn);
    // Smoothing is switched off for this one ApplyTransform call and the script's own setting is
    // put back afterwards. The direction has to be set before it, since this is the call that
    // applies it.
    const bool smooth = u.smoothRotation;
    u.smoothRotation = false;
    u.ApplyTransform(u.position.z);
    u.smoothRotation = smooth;
    LuaCheckStackSize(L, "lua_Object::SetPositionFromObject", top - 1);
    return 0;
}

int GetDistanceToUnit(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    CUnit* other = nullptr;
    if (!PopUnit(L, &other) || !other)
        return Fail(u, L, "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n", 1, kFalse);
    // The distance runs from centre to centre and includes height; the radii aren't subtracted.
    // From (0, 0, 0) to (3, 4, 0) it is 5.
    const D3DXVECTOR3 d = other->position - u.position;
    lua_pushnumber(L, D3DXVec3Length(&d));
    LuaCheckStackSizeBeforeAfter(L, "ERROR: Function Unit:GetDistanceToUnit stack size error. \n", top);
    return 1;
}

int GetDistanceToObject(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    lua_Object* wrapper = nullptr;
    if (!PopLuaObject(L, &wrapper) || !wrapper || !wrapper->GetObject())
        return Fail(u, L, "Units Error: bad parameters at function Unit::GetDistanceToObject()\n", 1, kFalse);
    // Compares the object's world position with the unit's stored one, so the unit needs no root
    // object for this.
    const D3DXVECTOR3 d = ObjectPosition(wrapper->GetObject()) - u.position;
    lua_pushnumber(L, D3DXVec3Length(&d));
    LuaCheckStackSize(L, "CUnit::GetDistanceToObject", top);
    return 1;
}

int IsInFOV(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    CUnit* other = nullptr;
    // Only a failed pop is refused. A null unit that was popped passes and is answered with false,
    // with nothing logged.
    if (!PopUnit(L, &other))
        return Fail(u, L, "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n", 1, kFalse);
    bool inside = false;
    // The unit itself is left out because the vector to its own position has no direction.
    if (other && other != &u) {
        const D3DXVECTOR3 to = other->position - u.position;
        D3DXVECTOR3 toward, facing;
        D3DXVec3Normalize(&toward, &to);
        D3DXVec3Normalize(&facing, &u.direction);
        // Rounding can push the dot product of two unit vectors just past 1, and acos would then
        // give NaN. The comparison below would be false for a unit straight ahead.
        const float cosine = std::clamp(D3DXVec3Dot(&facing, &toward), -1.f, 1.f);
        // The field of view is the full angle in radians, so half of it lies on each side. With
        // 1.5708 the limit is about 0.785: a unit 0.6 off the facing is inside, one 1.0 off is
        // not. Height counts in the angle, and neither distance nor objects in between are
        // considered.
        inside = std::acos(cosine) <= u.fieldOfView / 2.f;
    }
    lua_pushboolean(L, inside);
    LuaCheckStackSize(L, "CUnit::IsInfront", top);
    return 1;
}

// True when `object` is `ancestor` or lies below it.
bool IsBelowObject(const Object* object, const Object* ancestor) {
    // The walk starts at the object itself, so an object counts as below itself. A null object
    // gives false.
    for (const Object* up = object; up; up = up->GetParent())
        if (up == ancestor) return true;
    return false;
}

// The matrix must be invertible; one with a scale of 0 along an axis has no inverse.
D3DXMATRIX Inverse(const D3DXMATRIX& m) {
    D3DXMATRIX out;
    D3DXMatrixInverse(&out, nullptr, &m);
    return out;
}

// The object of a Link or Unlink argument, or null with the reason logged.
Object* PopLinkChild(CUnit& u, lua_State* L, const char* bad, const char* function) {
    lua_Object* wrapper = nullptr;
    // This failure goes through Fail with kNone, so nothing is pushed and callers can return 0 in
    // each of the null cases.
    if (!PopLuaObject(L, &wrapper)) {
        Fail(u, L, bad, 1, kNone);
        return nullptr;
    }
    if (!wrapper) {
        LogMessage(GetMainLog(), "%s wrong argument passed\n", function);
        LogMessage(GetMainLog(), "\tUnit name: \"%s\"\n", u.name.c_str());
        return nullptr;
    }
    // No early return is needed here, because the value returned below is null in this case.
    if (!wrapper->GetObject()) {
        LogMessage(GetMainLog(), "%s lua_Object does not have attached Object\n", function);
        LogMessage(GetMainLog(), "\tUnit name: \"%s\"\n", u.name.c_str());
    }
    return wrapper->GetObject();
}

// The child keeps its world placement under its new parent.
void Reparent(Object* child, Object* parent) {
    // A child's world matrix is its own matrix times its parent's world matrix, so the new own
    // matrix is the child's world times the inverse of the new parent's world. A child at x = 10
    // under a parent at x = 4 gets x = 6. This is worked out while the old parent is still
    // attached, since the child's world placement depends on it.
    child->SetMatrix(child->GetWorldMatrix() * Inverse(parent->GetWorldMatrix()));
    child->ClearStaticFlag();
    // The old link is removed before the new one is made, so the child is never listed under two
    // parents. An object without a parent skips this.
    if (child->GetParent()) child->GetParent()->Unlink(child);
    parent->Link(child);
}

int Link(CUnit& u, lua_State* L) {
    Object* child = PopLinkChild(u, L, "Units Error: bad parameters at function Unit::Link\n", "CUnit::Link");
    // A null child has been logged already; a unit without a root object is passed over without a
    // message.
    if (!child || !u.rootObject) return 0;
    // Refused before anything moves, as the object wrappers do.
    if (IsBelowObject(u.rootObject, child)) {
        LogMessage(GetMainLog(), "CUnit::Link \"%s\" would become its own ancestor\n", child->GetName().c_str());
        return 0;
    }
    Reparent(child, u.rootObject);
    return 0;
}

int Unlink(CUnit& u, lua_State* L) {
    Object* child = PopLinkChild(u, L, "Units Error: bad parameters at function Unit::UnLink\n", "CUnit::Unlink");
    // The child moves to the scene's root, so it needs a scene that has one; otherwise it stays
    // where it is.
    if (!child || !u.scene || !u.scene->GetRoot()) return 0;
    Object* root = u.scene->GetRoot();
    // True for the scene root itself, which can't be put under itself.
    if (IsBelowObject(root, child)) {
        LogMessage(GetMainLog(), "CUnit::Unlink \"%s\" would become its own ancestor\n", child->GetName().c_str());
        return 0;
    }
    // The child isn't required to hang below this unit, so the call brings an object from
    // elsewhere to the scene root too.
    Reparent(child, root);
    return 0;
}

int SetVariableWithin(CUnit& u, lua_State* L) {
    const int top = lua_gettop(L);
    std::string name, value;
    // The value is argument 2, so it is popped first. Both must be real strings; a script has to
    // convert numbers itself with tostring.
    if (!PopStrictString(L, &value))
        return Fail(u, L, "Error at function CUnit::SetVariable bad parameter 2, expected string.\n", 2, kNone);
    if (!PopStrictString(L, &name))
        return Fail(u, L, "Error at function CUnit::SetVariable bad parameter 1, expected string.\n", 1, kNone);
    // Asks for the full size of the new entry while an old value under the same name is still
    // counted, so replacing a value briefly needs room for both.
    if (!KeepForUnit(u, L, kKeptEntryBytes + KeptBytes(name) + KeptBytes(value))) return kNativeBoundPassed;
    u.variables[name] = value;
    // After a replacement this drops the old value and the doubled name from the charge.
    KeepForUnit(u, L, 0);
    LuaCheckStackSize(L, "CUnit::SetVariable", top - 2);
    return 0;
}

// The two strings are destroyed when the inner function returns, before a passed bound is acted
// on.
int SetVariable(CUnit& u, lua_State* L) { return EndIfPassed(L, SetVariableWithin(u, L)); }

}  // namespace

// The initialiser of a static member is looked up in the scope of CUnit, where a member of the
// same name would be found first. The leading :: in the entries picks the free function here
// instead.
#define ROW(name, function) {name, &CUnit::Script<function>}
// Two templates are stacked: the row selects an instance of Numbers, and that function selects an
// instance of CUnit::Script. Rows must therefore be constants with static storage, since their
// addresses are template arguments.
#define NUMBERS(name, row) {name, &CUnit::Script<&::Numbers<&::row>>}
#define FLAG(name, row) {name, &CUnit::Script<&::Flag<&::row>>}
#define TEXT(name, row) {name, &CUnit::Script<&::Text<&::row>>}
#define QUERY(name, row) {name, &CUnit::Script<&::Query<&::row>>}

// Scripts find methods by the exact text in the first column, so odd spellings such as
// c_TurnToUnit and EnableCollisionExtarnalAnimation have to stay while scripts use them. GetSpeed
// and GetCurrentMoveSpeed share one row and give the same value. The pair of null pointers marks
// the end and must stay last, with new entries placed above it.
const LuaMethodEntry<CUnit> CUnit::methods[] = {
    NUMBERS("SetPosition", kSetPosition),
    NUMBERS("ForceSetPosition", kForceSetPosition),
    NUMBERS("SetRandomPosition", kSetRandomPosition),
    ROW("GetPosition", &::GetPosition),
    ROW("GetDirection", &::GetDirection),
    QUERY("GetName", kGetName),
    ROW("AddSkeletalAnimation", &::AddSkeletalAnimation),
    ROW("AddMeshAnimation", &::AddFrameAnimation<true>),
    ROW("AddMatrixAnimation", &::AddFrameAnimation<false>),
    ROW("StartUnblockedAnimation", &::StartUnblockedAnimation),
    ROW("StartUnblockedAnimationBlending", &::StartUnblockedAnimationBlending),
    TEXT("GetAnimationLength", kGetAnimationLength),
    ROW("StopAnimation", &::StopAnimation),
    ROW("IsAnimationStarted", &::IsAnimationStarted),
    NUMBERS("BuildPath", kBuildPath),
    NUMBERS("FollowPath", kFollowPath),
    ROW("FollowRoundPath", &::FollowRoundPath),
    NUMBERS("FollowRoundPathPos", kFollowRoundPathPos),
    NUMBERS("MoveTo", kMoveTo),
    ROW("Move", &::Move),
    QUERY("OnPosition", kOnPosition),
    ROW("TurnToObject", &::TurnToObject),
    ROW("c_TurnToUnit", &::TurnToUnit),
    NUMBERS("TurnToPosition", kTurnToPosition),
    ROW("TurnToPositionAtOnce", &::TurnToPositionAtOnce),
    NUMBERS("TurnToPathDirection", kTurnToPathDirection),
    ROW("GetDistanceToUnit", &::GetDistanceToUnit),
    ROW("GetDistanceToObject", &::GetDistanceToObject),
    ROW("Link", &::Link),
    ROW("Unlink", &::Unlink),
    NUMBERS("SetSpeed", kSetSpeed),
    QUERY("GetSpeed", kGetSpeed),
    FLAG("SetUseSmoothRotation", kSetUseSmoothRotation),
    NUMBERS("SetRotationSpeed", kSetRotationSpeed),
    QUERY("GetRotationSpeed", kGetRotationSpeed),
    NUMBERS("SetZPosChangeSpeed", kSetZPosChangeSpeed),
    QUERY("GetZPosChangeSpeed", kGetZPosChangeSpeed),
    QUERY("GetRadius", kGetRadius),
    NUMBERS("SetRadius", kSetRadius),
    FLAG("SetGetPositionFromSurface", kSetGetPositionFromSurface),
    FLAG("SetAllowPriorityWhileResolving", kSetAllowPriority),
    ROW("SetAnimationSpeed", &::SetAnimationSpeed),
    FLAG("OutputDebugInfo", kOutputDebugInfo),
    TEXT("AddDebugString", kAddDebugString),
    FLAG("AllowAvoidingCollisions", kAllowAvoidingCollisions),
    FLAG("SetVisible", kSetVisible),
    NUMBERS("SetMaxSpeed", kSetMaxSpeed),
    NUMBERS("SetMinSpeed", kSetMinSpeed),
    NUMBERS("SetAccelerationDist", kSetAccelerationDist),
    NUMBERS("SetDecelerationDist", kSetDecelerationDist),
    FLAG("SetUseAcceleration", kSetUseAcceleration),
    TEXT("SetAccelerationType", kSetAccelerationType),
    NUMBERS("SetDestSpeed", kSetDestSpeed),
    NUMBERS("SetMaxRotSpeed", kSetMaxRotSpeed),
    NUMBERS("SetMinRotSpeed", kSetMinRotSpeed),
    NUMBERS("SetRotAccelerationDist", kSetRotAccelerationDist),
    NUMBERS("SetRotDecelerationDist", kSetRotDecelerationDist),
    FLAG("SetUseRotAcceleration", kSetUseRotAcceleration),
    NUMBERS("IsValidSurfacePosition", kIsValidSurfacePosition),
    FLAG("PushLowerPriorityFromPath", kPushLowerPriority),
    FLAG("SetUsageFrustumCulling", kSetUsageFrustumCulling),
    QUERY("LyingInFrustum", kLyingInFrustum),
    NUMBERS("SetBoundingBoxScale", kSetBoundingBoxScale),
    ROW("GetRandomSurfacePosition", &::GetRandomSurfacePosition),
    NUMBERS("GetRandomSurfacePositionEx", kGetRandomSurfacePositionEx),
    QUERY("GetPathLength", kGetPathLength),
    QUERY("GetPositionOnPath", kGetPositionOnPath),
    NUMBERS("SetPositionOnPath", kSetPositionOnPath),
    TEXT("SetCustomPath", kSetCustomPath),
    FLAG("SetPathLoop", kSetPathLoop),
    ROW("BuildIntermediatePath", &::BuildIntermediatePath),
    ROW("AddSpeedDependentAnimation", &::AddSpeedDependentAnimation),
    QUERY("GetNearestUnit", kGetNearestUnit),
    ROW("IsInFOV", &::IsInFOV),
    NUMBERS("SetFOV", kSetFOV),
    QUERY("GetGeomObjectName", kGetGeomObjectName),
    QUERY("GetRootDummyName", kGetRootDummyName),
    ROW("SetVariable", &::SetVariable),
    TEXT("GetVariable", kGetVariable),
    ROW("SetCollisionExternalAnimation", &::SetCollisionExternalAnimation),
    FLAG("EnableCollisionExtarnalAnimation", kEnableCollisionAnimation),
    TEXT("GetRandomSurfacePositionCollection", kGetRandomSurfacePositionCollection),
    FLAG("SetUseSmoothPath", kSetUseSmoothPath),
    NUMBERS("SetScale", kSetScale),
    QUERY("GetScale", kGetScale),
    FLAG("SetUseAnimationSet", kSetUseAnimationSet),
    TEXT("AddAnimationToSet", kAddAnimationToSet),
    ROW("ClearAnimationSet", &::ClearAnimationSet),
    ROW("AddSetAnimationParameters", &::AddSetAnimationParameters),
    TEXT("GetAnimationSpeed", kGetAnimationSpeed),
    FLAG("SetAnimationSetLoop", kSetAnimationSetLoop),
    QUERY("GetNumAnimationsInSet", kGetNumAnimationsInSet),
    TEXT("GetNumAnimationsInSetName", kGetNumAnimationsInSetName),
    QUERY("GetCurrentSetAnimation", kGetCurrentSetAnimation),
    TEXT("AddCoroutine", kAddCoroutine),
    QUERY("GetUnitState", kGetUnitState),
    QUERY("WasCollisionDetected", kWasCollisionDetected),
    NUMBERS("SetUserAngles", kSetUserAngles),
    NUMBERS("SetUserAngleX", kSetUserAngleX),
    NUMBERS("SetUserAngleY", kSetUserAngleY),
    NUMBERS("SetUserAngleZ", kSetUserAngleZ),
    QUERY("GetCurrentMoveSpeed", kGetSpeed),
    NUMBERS("TurnByAngle", kTurnByAngle),
    ROW("SetPositionFromObject", &::SetPositionFromObject),
    {nullptr, nullptr},
};
