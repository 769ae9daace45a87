/*
 * Turns script calls on a wrapper into reads of, and changes to, the scene object behind it. A
 * typical method first asks Refuses whether the wrapper has an object and a scene, then pops its
 * arguments from the top of the Lua stack, last one first, and only then acts on m_pObject,
 * m_pScene or m_pController. A bad argument is logged with the object's name and the script runs
 * on. Clones, new animations and hierarchy dumps are charged to the state's bounds before they
 * happen, and end through LuaLimits when the charge is refused. DrawDebugInfo works outside the
 * script calls, from the flag and box size they left behind.
 */
#include "LuaObject.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Engine/DebugInfo.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/StateManager.h"
#include "LuaArguments.h"
#include "LuaScene.h"
#include "LuaSandbox/LuaLimits.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "ScriptCharges.h"
#include "Scripting/AnimationController.h"
#include "Scripting/Unit.h"
#include "Utils/Log.h"

namespace {

// Pi divided by 180: Rotate takes degrees from the script while the D3DX rotation builders take
// radians, so 90 becomes about 1.5708.
constexpr float kRadiansPerDegree = 0.017453294f;

// D3DX transforms row vectors, so the product applies `a` first and `b` second. Swapping the
// arguments changes the result wherever a rotation meets a translation.
D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &a, &b);
    return out;
}

// An object without a parent gets the identity, so callers can multiply by the result without a
// special case for the top of the tree.
D3DXMATRIX ParentWorld(const Object* object) {
    if (object->GetParent()) return object->GetParent()->GetWorldMatrix();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

// True when `object` is `ancestor` or lies below it.
bool IsWithin(const Object* object, const Object* ancestor) {
    // Climbs the parent links instead of searching downward, so the cost is the depth of `object`,
    // not the size of the ancestor's subtree. A null `object` gives false.
    for (const Object* up = object; up; up = up->GetParent())
        if (up == ancestor) return true;
    return false;
}

// The depth test comes first because index -1 names nothing on an empty stack. The type must be
// exactly boolean: lua_toboolean alone would take a number or a string as true and a nil as false.
bool TopIsBoolean(lua_State* L) { return lua_gettop(L) > 0 && lua_type(L, -1) == LUA_TBOOLEAN; }

// On failure neither the stack nor `*out` changes, so the caller's default stays in force.
bool PopBooleanInPlace(lua_State* L, bool* out) {
    if (!TopIsBoolean(L)) return false;
    *out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

// The object and everything below it, each after its parent and before its next sibling, with its
// depth below the object.
template <class Visit>
void WalkSubtree(Object* root, Visit visit) {
    // An explicit list of pending objects replaces recursion, so a very deep hierarchy uses heap
    // memory and not the call stack.
    std::vector<std::pair<Object*, size_t>> pending{{root, 0}};
    while (!pending.empty()) {
        // The pair is copied out before pop_back; a reference into the vector would dangle after
        // it.
        const auto [object, depth] = pending.back();
        pending.pop_back();
        visit(object, depth);
        const auto& children = object->GetChildren();
        // Children go in last to first because the list is taken from its end. With children A and
        // B, B is pushed and then A; A comes off next, and its own children land above B, so the
        // whole of A's subtree is visited before B.
        for (auto child = children.rbegin(); child != children.rend(); ++child) pending.emplace_back(*child, depth + 1);
    }
}

// A line of the hierarchy: its depth in dashes, then the name quoted.
void PrintSubtree(Object* root) {
    // An object named Wheel two levels below the root prints as two dashes and then the quoted
    // name. CountSubtreeLog sizes this same format, so a change to one needs the matching change
    // in the other.
    WalkSubtree(root, [](Object* object, size_t depth) {
        LogMessage(GetMainLog(), "%s\"%s\"\n", std::string(depth, '-').c_str(), object->GetName().c_str());
    });
}

// What PrintSubtree logs: a line an object, each with its time prefix, cut where the log cuts a
// message.
void CountSubtreeLog(Object* root, uint64_t* lines, uint64_t* bytes) {
    // The 3 stands for the two quotes and the newline: a five-letter name at depth 2 takes 2 + 5 +
    // 3 = 10 characters plus the prefix. The counters are added to, not reset, so a caller can
    // start them with what it logs itself.
    WalkSubtree(root, [lines, bytes](Object* object, size_t depth) {
        ++*lines;
        *bytes += kLogPrefixChars + std::min(depth + object->GetName().size() + 3, kLogMessageMaxChars);
    });
}

// The mesh an index argument names: truncated toward zero, below the count (so never negative).
bool MeshIndex(float number, size_t count, size_t* index) {
    // With three meshes, 2.9 gives index 2, -0.5 gives index 0, and 3 is refused. The range test
    // is written as a negated success so that NaN, which fails both comparisons, is refused too.
    // It must come before the cast, since converting an out-of-range floating value to size_t is
    // undefined.
    const double truncated = std::trunc(double(number));
    if (!(truncated >= 0.0 && truncated < double(count))) return false;
    *index = size_t(truncated);
    return true;
}

}  // namespace

// The name that LuaObject wrappers carry as a script class; lua_GeomObject has its own below.
const char lua_Object::className[] = "lua_Object";

// Pairs the name a script calls with the member that serves it; the null pair ends the list. A new
// script method needs a row here as well as its declaration.
const LuaMethodEntry<lua_Object> lua_Object::methods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_Object::Clone},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartUnblockedAnimation},
    {"OutputDebugInfo", &lua_Object::OutputDebugInfo},
    {"SetBoundingBoxSize", &lua_Object::SetBoundingBoxSize},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetDistanceToCamera", &lua_Object::GetDistanceToCamera},
    {"SetAnimationSpeed", &lua_Object::SetAnimationSpeed},
    {"PrintHierarchyToLog", &lua_Object::PrintHierarchyToLog},
    {"SetMatrixFromObject", &lua_Object::SetMatrixFromObject},
    {"SetMatrixFromObjectAbs", &lua_Object::SetMatrixFromObjectAbs},
    {"RotateX", &lua_Object::RotateX},
    {"RotateY", &lua_Object::RotateY},
    {"RotateZ", &lua_Object::RotateZ},
    {"RotateParentZ", &lua_Object::RotateParentZ},
    {"SetScale", &lua_Object::SetScale},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr},
};

const char lua_GeomObject::className[] = "lua_GeomObject";

// Rows may point at lua_Object members because a pointer to a base member converts to one of the
// derived class. Clone is not virtual, so it is this row that makes a geometry wrapper's Clone the
// subtree copy and not the base one.
const LuaMethodEntry<lua_GeomObject> lua_GeomObject::methods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_GeomObject::Clone},
    {"IsVisible", &lua_GeomObject::IsVisible},
    {"SetVisible", &lua_GeomObject::SetVisible},
    {"AddMeshAnimation", &lua_GeomObject::AddMeshAnimation},
    {"AddSkeletalAnimation", &lua_GeomObject::AddSkeletalAnimation},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartUnblockedAnimation},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"SetMaterial", &lua_GeomObject::SetMaterial},
    {"GetMaterialName", &lua_GeomObject::GetMaterialName},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr},
};

// The controller exists from the start, so methods use m_pController without a null test. The
// object and scene are still null here, and Refuses turns script methods away until SetObject and
// SetScene have supplied both.
lua_Object::lua_Object() : m_pController(std::make_unique<AnimationController>()) {}

lua_Object::~lua_Object() {
    // Reads m_kind because the derived part is already destroyed at this point and a virtual call
    // would no longer reach it. For a geometry wrapper this line follows the one from
    // ~lua_GeomObject, hence its deeper indent. With the flag on, an object pointer that is still
    // set is read for its name, so the object must still be alive.
    if (m_debugInfo)
        LogMessage(GetMainLog(), m_kind == kGeomObject ? "\t\tLuaObject \"%s\" deleted.\n" : "\tLuaObject \"%s\" deleted.\n",
                   ObjectName());
    // Takes the wrapper out of its owner's list, which would otherwise keep a pointer to freed
    // memory.
    if (m_pOwner) m_pOwner->Forget(this);
}

// A true result means the text has been logged and the caller must return at once, with a neutral
// result if the script expects one. The text goes through "%s", so a percent sign in it is printed
// and not read as a format.
bool lua_Object::Refuses(const char* text) const {
    if (m_pObject && m_pScene) return false;
    LogMessage(GetMainLog(), "%s", text);
    return true;
}

// Copes with a missing object because the destructors log through it, and a wrapper may die
// without ever having had one.
const char* lua_Object::ObjectName() const { return m_pObject ? m_pObject->GetName().c_str() : ""; }

void lua_Object::LogNameLine() const { LogMessage(GetMainLog(), "\tObject name: \"%s\"\n", ObjectName()); }

int lua_Object::GetPosition(lua_State* L) {
    // A refusal gives nil and not a zero vector, so a script can tell it from an object at the
    // origin.
    if (Refuses("Object Error: bad parameters at function lua_Object::GetPosition\n")) {
        lua_pushnil(L);
        return 1;
    }
    const D3DXVECTOR3 p = *m_pObject->GetWorldPosition();
    return LuaPushVector(L, p.x, p.y, p.z);
}

int lua_Object::SetPosition(lua_State* L) {
    if (Refuses("Object Error: bad parameters at function Object::SetPosition\n")) return 0;
    float x = 0, y = 0, z = 0;
    // The arguments were pushed as x, y, z, so they come off as z, y, x. A failure midway may
    // leave some already popped; that does no harm, as Lua discards a C function's leftover stack
    // when it returns no results.
    if (!LuaPopNumber(L, &z) || !LuaPopNumber(L, &y) || !LuaPopNumber(L, &x)) {
        LogMessage(GetMainLog(), "Object Error: bad parameters at function Object::SetPosition\n");
        LogNameLine();
        return 0;
    }
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, x, y, z);
    // The local matrix is replaced by a pure translation, so a rotation or scale it held is gone.
    // The coordinates are relative to the parent, while GetPosition reports world ones: under an
    // unrotated, unscaled parent at (10, 0, 0), setting (1, 0, 0) places the object at (11, 0, 0)
    // in the world.
    m_pObject->SetMatrix(translation);
    m_pObject->UpdateTransform(ParentWorld(m_pObject));
    return 0;
}

// Builds a fresh total, not an increment: what the controller holds now, one more animation with
// its entry overhead, and twice the length of each string argument. ChargeChange sets that total
// against m_keptCharge, the previous one. It reads the names from the stack, so it must run before
// any argument is popped.
bool lua_Object::KeepAnimation(lua_State* L) {
    // A skinning modifier made by an earlier call is counted from its skinned object here.
    size_t bytes = KeptBytes(*m_pController) + sizeof(AnimationController::Animation) + kKeptEntryBytes;
    // Strings of 4 and 6 characters add 20 bytes. The type test also keeps lua_objlen away from
    // numbers, which in Lua 5.1 it would convert to strings in place, upsetting the number
    // arguments read later.
    for (int i = 1; i <= lua_gettop(L); ++i)
        if (lua_type(L, i) == LUA_TSTRING) bytes += 2 * lua_objlen(L, i);
    return ChargeChange(L, m_keptCharge, bytes);
}

int lua_Object::AddAnimation(lua_State* L) {
    if (Refuses("Units Error: bad parameters at function AnimationController::AddAnimation\n")) return 0;
    // Charged before the controller is touched, so a call that ends at the memory bound has added
    // no animation.
    if (!KeepAnimation(L)) return LuaLimits::EndWithMemoryBound(L);
    return m_pController->LuaAddAnimation(L, m_pObject);
}

int lua_Object::StartAnimation(lua_State* L) {
    if (Refuses("Units Error: bad parameters at function AnimationController::Start\n")) return 0;
    return m_pController->LuaStart(L);
}

// Both script names lead to the same start; nothing here treats an unblocked start differently.
int lua_Object::StartUnblockedAnimation(lua_State* L) { return StartAnimation(L); }

int lua_Object::StopAnimation(lua_State* L) {
    if (Refuses("Units Error: bad parameters at function AnimationController::Stop\n")) return 0;
    return m_pController->LuaStop(L);
}

// The argument is popped only once it has proved to be a wrapper. A wrapper without an object also
// yields null, so callers have a single case to test.
Object* lua_Object::PopChild(lua_State* L, const char* function) {
    lua_Object* child = lua_gettop(L) > 0 ? LuaBinder<lua_Object>::Check(L, -1) : nullptr;
    if (!child) {
        LogMessage(GetMainLog(), "%s wrong argument passed\n", function);
        return nullptr;
    }
    lua_pop(L, 1);
    if (!child->m_pObject)
        LogMessage(GetMainLog(), "%s lua_Object does not have attached Object\n", function);
    return child->m_pObject;
}

int lua_Object::Link(lua_State* L) {
    if (Refuses("lua_Object::Link wrong argument passed\n")) return 0;
    Object* child = PopChild(L, "lua_Object::Link");
    if (!child) return 0;
    // Refused before anything moves: Object::Link would refuse the cycle only after the unlink.
    if (IsWithin(m_pObject, child)) {
        LogMessage(GetMainLog(), "lua_Object::Link \"%s\" would become its own ancestor\n", child->GetName().c_str());
        return 0;
    }
    // Keeps the child where it is in the world: its new local matrix is its old world matrix times
    // the inverse of the new parent's. In translations along one axis, a child at 2 under a parent
    // at 5 stands at 7; linked to an object at 3 it gets 4, and 3 + 4 is 7 again. This must
    // precede the unlink, because ParentWorld reads the old parent.
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &m_pObject->GetWorldMatrix());
    child->SetMatrix(Multiply(Multiply(child->GetMatrix(), ParentWorld(child)), inverse));
    child->ClearStaticFlag();
    // The child leaves its old parent's list before it joins the new one, so it never hangs under
    // two parents.
    if (child->GetParent()) child->GetParent()->Unlink(child);
    m_pObject->Link(child);
    return 0;
}

int lua_Object::Unlink(lua_State* L) {
    if (Refuses("lua_Object::Unlink wrong argument passed\n")) return 0;
    Object* child = PopChild(L, "lua_Object::Unlink");
    if (!child) return 0;
    // An unlinked child is not left loose: it is hung under the scene's root and so stays part of
    // the scene's tree.
    Object* root = m_pScene->GetRoot();
    // Refused without a root to receive the child, and also when the child is the root itself or
    // an ancestor of it, since linking would then close a loop.
    if (!root || IsWithin(root, child)) {
        LogMessage(GetMainLog(), "lua_Object::Unlink \"%s\" would become its own ancestor\n", child->GetName().c_str());
        return 0;
    }
    // The same arithmetic as in Link, with the root as the new parent, and again done while the
    // child still has its old parent to read from.
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &root->GetMatrix());
    child->SetMatrix(Multiply(Multiply(child->GetMatrix(), ParentWorld(child)), inverse));
    child->ClearStaticFlag();
    m_pObject->Unlink(child);
    root->Link(child);
    return 0;
}

// The bound is raised once the body's strings are gone.
int lua_Object::Clone(lua_State* L) { return CloneWithin(L) ? 0 : LuaLimits::EndWithPassedBound(L); }

// True means the call is finished, even when it was refused or its argument was bad; false is kept
// for a charge that did not fit. The work sits apart from Clone because a Lua error may leave by
// longjmp, which would skip the destructor of `suffix`.
bool lua_Object::CloneWithin(lua_State* L) {
    if (Refuses("Object Error: bad parameters at function lua_Object::Clone\n")) return true;
    std::string suffix;
    if (!LuaPopString(L, -1, &suffix)) {
        LogMessage(GetMainLog(), "Object Error: bad parameters at function lua_Object::Clone\n");
        LogNameLine();
        return true;
    }
    // The suffix length is part of the charge because the copy's name is the source's name with
    // the suffix appended: Box with _2 becomes Box_2. Nothing has been allocated yet when this
    // returns false.
    if (!ChargeClone(L, m_pObject, suffix.size(), {})) return false;
    // The copy links itself under the source's parent; the scene owns it from here on.
    m_pScene->AddObject(new Object(*m_pObject, m_pObject->GetName() + suffix));
    return true;
}

int lua_Object::GetName(lua_State* L) {
    // The refusal still returns a string, so a script that joins or compares the result does not
    // trip over nil.
    if (Refuses("Object Error: bad parameters at function lua_Object::GetName\n")) {
        lua_pushstring(L, "");
        return 1;
    }
    lua_pushstring(L, m_pObject->GetName().c_str());
    return 1;
}

int lua_Object::IsAnimationStarted(lua_State* L) {
    std::string name;
    if (Refuses("Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n")) {
        lua_pushboolean(L, false);
        return 1;
    }
    // Both failures answer false, so to a script a bad argument looks the same as an animation
    // that is not running; the log tells them apart.
    if (!LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(), "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n");
        LogNameLine();
        lua_pushboolean(L, false);
        return 1;
    }
    lua_pushboolean(L, m_pController->IsAnimationStarted(name));
    return 1;
}

int lua_Object::OutputDebugInfo(lua_State* L) {
    const int top = lua_gettop(L);
    bool on = false;
    if (Refuses("Object Error: bad parameters at function lua_Object::OutputDebugInfo\n")) return 0;
    if (!PopBooleanInPlace(L, &on)) {
        LogMessage(GetMainLog(), "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n");
        LogNameLine();
        return 0;
    }
    // The flag does two jobs: it makes DrawDebugInfo draw, and it makes the destructors log.
    m_debugInfo = on;
    // `top` was taken before the argument was popped, so the expected size is one less. The other
    // LuaCheckStackSize calls count pops and pushes in the same way.
    LuaCheckStackSize(L, "lua_Object::OutputDebugInfo", top - 1);
    return 0;
}

int lua_Object::SetBoundingBoxSize(lua_State* L) {
    const int top = lua_gettop(L);
    float size = 0;
    if (Refuses("Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n")) return 0;
    if (!LuaPopNumber(L, &size)) {
        LogMessage(GetMainLog(), "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n");
        LogNameLine();
        return 0;
    }
    // This is the full edge length; DrawDebugInfo halves it, so the default of 50 reaches 25 to
    // each side of the object's position.
    m_boxSize = size;
    LuaCheckStackSize(L, "lua_Object::SetBoundingBoxSize", top - 1);
    return 0;
}

int lua_Object::SetStartAnimationFromParent(lua_State* L) {
    const int top = lua_gettop(L);
    const char* second = "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n";
    if (Refuses(second)) return 0;
    bool value = false, descendants = false;
    // The second parameter lies on top and is tested first, so when both are wrong the log names
    // parameter 2. Neither value is applied until both have been read.
    if (!PopBooleanInPlace(L, &descendants)) {
        LogMessage(GetMainLog(), "%s", second);
        LogNameLine();
        return 0;
    }
    if (!PopBooleanInPlace(L, &value)) {
        LogMessage(GetMainLog(),
                   "Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.\n");
        LogNameLine();
        return 0;
    }
    LuaCheckStackSize(L, "lua_Object::SetStartAnimationFromParent", top - 2);
    m_pObject->SetStartAnimationFromParent(value, descendants);
    return 0;
}

int lua_Object::GetDistanceToUnit(lua_State* L) {
    const char* error = "Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n";
    if (Refuses(error)) {
        lua_pushnumber(L, 0);
        return 1;
    }
    const int top = lua_gettop(L);
    CUnit* unit = nullptr;
    if (!PopUnit(L, &unit)) {
        LogMessage(GetMainLog(), "%s", error);
        LogNameLine();
        lua_pushnumber(L, 0);
        return 1;
    }
    float distance = 0.f;
    // PopUnit can succeed and still leave the unit null; the distance is then 0. A script
    // therefore cannot tell that from standing exactly at the unit.
    if (unit) {
        const D3DXVECTOR3 d = unit->position - *m_pObject->GetWorldPosition();
        distance = D3DXVec3Length(&d);
    }
    lua_pushnumber(L, distance);
    // One value popped and one pushed, so the stack is back at its starting size.
    LuaCheckStackSize(L, "lua_Object::GetDistanceToUnit", top);
    return 1;
}

int lua_Object::GetDistanceToCamera(lua_State* L) {
    if (Refuses("Object Error: bad parameters at function lua_Object::GetDistanceToCamera\n")) {
        lua_pushnumber(L, 0);
        return 1;
    }
    float distance = 0.f;
    // Without a current camera the answer is 0. Both positions are world positions, so the parents
    // of the object and the camera do not distort the distance.
    if (Camera* camera = m_pScene->GetCurrentCamera()) {
        const D3DXVECTOR3 d = *camera->GetWorldPosition() - *m_pObject->GetWorldPosition();
        distance = D3DXVec3Length(&d);
    }
    lua_pushnumber(L, distance);
    return 1;
}

int lua_Object::SetAnimationSpeed(lua_State* L) {
    const char* second = "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n";
    if (Refuses(second)) return 0;
    float speed = 0;
    std::string name;
    // The speed was pushed after the name, so it comes off first.
    if (!LuaPopNumber(L, &speed)) {
        LogMessage(GetMainLog(), "%s", second);
        LogNameLine();
        return 0;
    }
    if (!LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(), "Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n");
        LogNameLine();
        return 0;
    }
    m_pController->SetAnimationSpeed(name, speed);
    return 0;
}

int lua_Object::PrintHierarchyToLog(lua_State* L) {
    if (Refuses("Object Error: bad parameters at function lua_Object::PrintHierarchyToLog\n")) return 0;
    // A deep or wide tree logs megabytes: charged before it is logged.
    uint64_t lines = 1, bytes = 32;  // "Hierarchy."
    // The counters start with the heading line already in them, and the walk adds one line per
    // object.
    CountSubtreeLog(m_pObject, &lines, &bytes);
    if (!ChargeLogAhead(L, lines, bytes)) return LuaLimits::EndWithPassedBound(L);
    LogMessage(GetMainLog(), "Hierarchy.\n");
    PrintSubtree(m_pObject);
    // Marks this call's output as already paid for through ChargeLogAhead. It is reached only
    // after the tree has been printed; a call ended at the bound has printed nothing and does not
    // come here.
    LuaBinderDetail::MarkLogCharged();
    return 0;
}

// Either way the matrix taken from the source becomes this object's local matrix; `world` only
// chooses which one is read. For a source at 2 under a parent at 5, false copies 2 and true copies
// 7, and this object's own parent then applies on top of it.
int lua_Object::SetMatrixFrom(lua_State* L, bool world, const char* function) {
    const std::string error = std::string("Object Error: bad parameters at function ") + function + "\n";
    if (Refuses(error.c_str())) return 0;
    const int top = lua_gettop(L);
    lua_Object* source = top > 0 ? LuaBinder<lua_Object>::Check(L, -1) : nullptr;
    // A source without an object has no matrix to give.
    if (!source || !source->m_pObject) {
        LogMessage(GetMainLog(), "%s", error.c_str());
        LogNameLine();
        return 0;
    }
    lua_pop(L, 1);
    m_pObject->SetMatrix(world ? source->m_pObject->GetWorldMatrix() : source->m_pObject->GetMatrix());
    m_pObject->ClearStaticFlag();
    LuaCheckStackSize(L, function, top - 1);
    return 0;
}

int lua_Object::SetMatrixFromObject(lua_State* L) { return SetMatrixFrom(L, false, "lua_Object::SetMatrixFromObject"); }

int lua_Object::SetMatrixFromObjectAbs(lua_State* L) {
    return SetMatrixFrom(L, true, "lua_Object::SetMatrixFromObjectAbs");
}

// Shared body of the turns and SetScale. `axis` 0, 1 and 2 turn about X, Y and Z by `value`
// degrees; 3 scales all three axes by `value`. The change is combined with the present local
// matrix, so repeated calls add up.
int lua_Object::Rotate(lua_State* L, int axis, bool parentFrame, const char* error, const char* function) {
    if (Refuses(error)) return 0;
    const int top = lua_gettop(L);
    float value = 0;
    if (!LuaPopNumber(L, &value)) {
        LogMessage(GetMainLog(), "%s", error);
        LogNameLine();
        return 0;
    }
    D3DXMATRIX m;
    if (axis == 3) {
        D3DXMatrixScaling(&m, value, value, value);
    } else {
        const float angle = value * kRadiansPerDegree;
        if (axis == 0) D3DXMatrixRotationX(&m, angle);
        else if (axis == 1) D3DXMatrixRotationY(&m, angle);
        else D3DXMatrixRotationZ(&m, angle);
    }
    // In the object's own frame the turn comes first; about the parent's axis it comes last.
    const D3DXMATRIX& local = m_pObject->GetMatrix();
    // For an object at (5, 0, 0), a Z turn of 90 degrees in its own frame leaves it there and
    // turns it on the spot, while the same turn in the parent's frame swings it to (0, 5, 0).
    // Multiply builds its result in a separate matrix, so `local` may safely refer to the object's
    // own matrix until SetMatrix runs.
    m_pObject->SetMatrix(parentFrame ? Multiply(local, m) : Multiply(m, local));
    m_pObject->ClearStaticFlag();
    LuaCheckStackSize(L, function, top - 1);
    return 0;
}

int lua_Object::RotateX(lua_State* L) {
    return Rotate(L, 0, false, "Object Error: bad parameter (1) at function lua_Object::RotateX expected number\n",
                  "lua_Object::RotateX");
}

int lua_Object::RotateY(lua_State* L) {
    return Rotate(L, 1, false, "Object Error: bad parameter (1) at function lua_Object::RotateY expected number\n",
                  "lua_Object::RotateY");
}

int lua_Object::RotateZ(lua_State* L) {
    return Rotate(L, 2, false, "Object Error: bad parameter (1) at function lua_Object::RotateZ expected number\n",
                  "lua_Object::RotateZ");
}

// The turn also moves the object: it circles the parent's origin unless it sits on the parent's Z
// axis.
int lua_Object::RotateParentZ(lua_State* L) {
    return Rotate(L, 2, true,
                  "Object Error: bad parameter (1) at function lua_Object::RotateParentZ expected number\n",
                  "lua_Object::RotateParentZ");
}

// The factor multiplies the present scale and does not replace it: calling with 2 twice makes the
// object four times its size, and 0.5 undoes one of those calls.
int lua_Object::SetScale(lua_State* L) {
    return Rotate(L, 3, false, "Object Error: bad parameter (1) at function lua_Object::SetScale expected number\n",
                  "lua_Object::SetScale");
}

int lua_Object::GetEulerAngles(lua_State* L) {
    if (Refuses("Object Error: bad parameters at function lua_Object::GetEulerAngles\n")) {
        lua_pushnil(L);
        return 1;
    }
    const int top = lua_gettop(L);
    const D3DXMATRIX& w = m_pObject->GetWorldMatrix();
    // The angles are in radians, unlike the degrees Rotate takes. A lone Y turn of 30 degrees
    // gives about -0.5236 here, and a lone Z turn of 90 gives about 1.5708 in `b`. No scale is
    // divided out, so this reading of _13 holds for a world matrix without scale.
    const float a = float(std::asin(double(w._13)));
    // The constant is a quarter turn as a float. When _13 is 1, `a` equals it, the comparison
    // fails and the other sign is used for `b`.
    const float b = a < 1.5707964f ? -std::atan2(w._21, w._22) : std::atan2(w._21, w._22);
    const int results = LuaPushVector(L, a, b, 0.f);
    LuaCheckStackSize(L, "lua_Object::GetEulerAngles", top + 1);
    return results;
}

int lua_Object::GetParentName(lua_State* L) {
    if (Refuses("Object Error: bad parameters at function lua_Object::GetParentName\n")) {
        lua_pushstring(L, "");
        return 1;
    }
    lua_pushstring(L, m_pObject->GetParentName().c_str());
    return 1;
}

void lua_Object::DrawDebugInfo() {
    if (!m_debugInfo || !m_pObject || !m_pScene) return;
    const D3DXVECTOR3 p = *m_pObject->GetWorldPosition();
    CStateManager* states = GetStateManager();
    // View and projection are copied from the state manager's cache, so the label is placed with
    // the transforms last recorded there.
    const D3DXMATRIX view(*states->GetTransformCache(D3DTS_VIEW));
    const D3DXMATRIX projection(*states->GetTransformCache(D3DTS_PROJECTION));
    D3DXVECTOR3 v, c;
    // Projected in two steps because the view-space depth is needed too: after the perspective
    // divide, a point behind the camera can still land between -1 and 1, and v.z is what rules it
    // out.
    D3DXVec3TransformCoord(&v, &p, &view);
    D3DXVec3TransformCoord(&c, &v, &projection);
    const D3DXCOLOR white(1.f, 1.f, 1.f, 1.f);
    CDebugInfo* overlay = GetDebugInfo();
    D3DVIEWPORT9 viewport{};
    if (c.x > -1.f && c.x < 1.f && c.y > -1.f && c.y < 1.f && v.z > 0.f && m_pScene->Device() &&
        SUCCEEDED(m_pScene->Device()->GetViewport(&viewport))) {
        // Maps -1..1 to pixels, with y turned over because screen rows count downward. In an 800
        // by 600 viewport at the origin, (0.5, 0.5) lands at x = 1.5 * 800 / 2 = 600 and y = 0.5 *
        // 600 / 2 = 150.
        const int x = int(float(viewport.X) + (c.x + 1.f) * float(viewport.Width) / 2.f);
        const int y = int(float(viewport.Y) + (1.f - c.y) * float(viewport.Height) / 2.f);
        // A long name is cut at the label's length.
        char label[256];
        std::snprintf(label, sizeof label, "%s", m_pObject->GetName().c_str());
        overlay->AddText(float(x), float(y), label, white);
    }
    // The box is drawn even when the label was left out, since its centre may be off screen while
    // some edges are in view. It is aligned to the world axes and follows the object's position,
    // not its rotation or scale.
    const float h = m_boxSize / 2.f;
    D3DXVECTOR3 corner[8];
    // The bits of the index choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is
    // therefore +x, -y, +z, and two corners share an edge exactly when their indices differ in one
    // bit, which is what the edge table lists.
    for (int i = 0; i < 8; ++i)
        corner[i] = D3DXVECTOR3(p.x + ((i & 1) ? h : -h), p.y + ((i & 2) ? h : -h), p.z + ((i & 4) ? h : -h));
    // Lower square, upper square, then the four uprights.
    static const int kEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                      {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : kEdges) overlay->AddLine(corner[edge[0]], corner[edge[1]], white);
}

// --- lua_GeomObject ---

lua_GeomObject::lua_GeomObject() { m_kind = kGeomObject; }

// Runs before the base destructor, so with the flag on a geometry wrapper logs two lines, this one
// first.
lua_GeomObject::~lua_GeomObject() {
    if (m_debugInfo) LogMessage(GetMainLog(), "\tLuaGeomObject \"%s\" deleted.\n", ObjectName());
}

void lua_GeomObject::LogGeomNameLine() const {
    LogMessage(GetMainLog(), "\tlua_GeomObject name: \"%s\"\n", ObjectName());
}

int lua_GeomObject::Clone(lua_State* L) { return CloneTreeWithin(L) ? 0 : LuaLimits::EndWithPassedBound(L); }

// Follows the same true and false convention as CloneWithin, and is kept apart from Clone for the
// same reason: its strings must be gone before the bound is raised.
bool lua_GeomObject::CloneTreeWithin(lua_State* L) {
    const char* error = "Object Error: bad parameters at function lua_GeomObject::Clone\n";
    if (Refuses(error)) return true;
    std::string suffix, parentName;
    // The script passes the suffix and then the parent's name, so the name comes off first.
    if (!LuaPopString(L, -1, &parentName) || !LuaPopString(L, -1, &suffix)) {
        LogMessage(GetMainLog(), "%s", error);
        LogNameLine();
        return true;
    }
    Object* parent = m_pScene->FindObject(parentName);
    // A copy of the subtree hung inside that subtree would be copied again, without end.
    if (parent && IsWithin(parent, m_pObject)) {
        LogMessage(GetMainLog(), "%s", error);
        LogNameLine();
        return true;
    }
    // The charge comes after the checks, so a refused call costs nothing, and before the copy, so
    // a failed charge leaves the scene unchanged.
    if (!ChargeClone(L, m_pObject, suffix.size(), {true, true, false})) return false;
    // The cast is unchecked: whoever calls SetObject on a geometry wrapper must hand it a
    // GeomObject. The other methods of this class that reach for geometry rely on the same rule.
    static_cast<GeomObject*>(m_pObject)->Clone(suffix, m_pScene, parent, true, true, true, true);
    return true;
}

int lua_GeomObject::IsVisible(lua_State* L) {
    if (Refuses("lua_GeomObject Error: bad parameters at function lua_GeomObject::IsVisible\n")) {
        lua_pushboolean(L, false);
        return 1;
    }
    lua_pushboolean(L, m_pObject->IsVisible());
    return 1;
}

int lua_GeomObject::SetVisible(lua_State* L) {
    const char* error = "Object Error: bad parameters at function lua_GeomObject::SetVisible\n";
    if (Refuses(error)) return 0;
    bool visible = false;
    if (!PopBooleanInPlace(L, &visible)) {
        LogMessage(GetMainLog(), "%s", error);
        LogNameLine();
        return 0;
    }
    GeomObject* geometry = static_cast<GeomObject*>(m_pObject);
    geometry->SetVisible(visible, false);
    // Visits the direct children and skips those that are not geometry, for which the cast would
    // be invalid.
    for (Object* child : geometry->GetChildren())
        if (child->GetType() == Object::TypeGeometry) static_cast<GeomObject*>(child)->SetVisible(visible, true);
    return 0;
}

int lua_GeomObject::AddMeshAnimation(lua_State* L) {
    const char* error = "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n";
    if (Refuses(error)) return 0;
    // Must stay ahead of the pops below, because the charge is worked out from the string
    // arguments still on the stack.
    if (!KeepAnimation(L)) return LuaLimits::EndWithMemoryBound(L);
    const int top = lua_gettop(L);
    float first = 0, last = 0;
    std::string name;
    if (!LuaPopNumber(L, &last) || !LuaPopNumber(L, &first) || !LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(), "%s", error);
        LogGeomNameLine();
        return 0;
    }
    // Both numbers lose their fraction in the conversion, so 10.9 becomes 10.
    m_pController->AddMeshAnimation(name, static_cast<GeomObject*>(m_pObject), int32_t(first), int32_t(last));
    LuaCheckStackSize(L, "lua_GeomObject::AddMeshAnimation", top - 3);
    return 0;
}

int lua_GeomObject::AddSkeletalAnimation(lua_State* L) {
    const char* error = "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n";
    if (Refuses(error)) return 0;
    if (!KeepAnimation(L)) return LuaLimits::EndWithMemoryBound(L);
    const int top = lua_gettop(L);
    float first = 0, last = 0;
    std::string name, animated;
    // The script's order is name, animated object, first, last; the pops run backwards through it.
    // The two strings are taken by the same kind of call, so swapping them would pass unnoticed.
    if (!LuaPopNumber(L, &last) || !LuaPopNumber(L, &first) || !LuaPopString(L, -1, &animated) ||
        !LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(), "%s", error);
        LogGeomNameLine();
        return 0;
    }
    // The controller receives both objects as names along with the scene, not as pointers, unlike
    // the mesh animation above, which is given the object itself.
    m_pController->AddSkeletalAnimation(name, int32_t(first), int32_t(last), m_pScene, animated,
                                        m_pObject->GetName());
    LuaCheckStackSize(L, "lua_GeomObject::AddSkeletalAnimation", top - 4);
    return 0;
}

int lua_GeomObject::SetMaterial(lua_State* L) {
    const char* second = "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n";
    if (Refuses(second)) return 0;
    const int top = lua_gettop(L);
    float number = 0;
    std::string name;
    if (!LuaPopNumber(L, &number)) {
        LogMessage(GetMainLog(), "%s", second);
        LogGeomNameLine();
        return 0;
    }
    if (!LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(),
                   "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n");
        LogGeomNameLine();
        return 0;
    }
    // Looked up before the mesh number is checked, so when both are wrong the log reports the
    // material. Nothing changes until both have passed.
    Material* material = m_pScene->GetMaterial(name);
    if (!material) {
        LogMessage(GetMainLog(), "Error at function lua_GeomObject::SetMaterial, no material with name %s.\n",
                   name.c_str());
        LogGeomNameLine();
        return 0;
    }
    GeomObject* geometry = static_cast<GeomObject*>(m_pObject);
    size_t index = 0;
    if (!MeshIndex(number, geometry->GetMeshCount(), &index)) {
        // The upper limit shown is the last valid index: three meshes print as [0, 2].
        LogMessage(GetMainLog(), "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [%d, %d].\n",
                   0, int(geometry->GetMeshCount()) - 1);
        LogGeomNameLine();
        return 0;
    }
    geometry->GetMesh(index)->SetMaterial(material);
    LuaCheckStackSize(L, "lua_GeomObject::SetMaterial", top - 2);
    return 0;
}

int lua_GeomObject::GetMaterialName(lua_State* L) {
    const char* error = "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected number.\n";
    if (Refuses(error)) return 0;
    const int top = lua_gettop(L);
    float number = 0;
    if (!LuaPopNumber(L, &number)) {
        LogMessage(GetMainLog(), "%s", error);
        LogGeomNameLine();
        return 0;
    }
    GeomObject* geometry = static_cast<GeomObject*>(m_pObject);
    std::string result;
    size_t index = 0;
    // A number outside the range is logged but still answers with an empty string, as does a mesh
    // without a material. An argument that is not a number returns no value at all.
    if (MeshIndex(number, geometry->GetMeshCount(), &index)) {
        // A mesh without a material has no name to give.
        if (const Material* material = geometry->GetMesh(index)->GetMaterial()) result = material->GetName();
    } else {
        LogMessage(GetMainLog(),
                   "Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [%d, %d].\n", 0,
                   int(geometry->GetMeshCount()) - 1);
        LogGeomNameLine();
    }
    lua_pushstring(L, result.c_str());
    LuaCheckStackSize(L, "lua_GeomObject::GetMaterialName", top);
    return 1;
}
