#pragma once
// The one template through which an engine class is offered to Lua scripts.
//
// A bound class T provides two statics: `static const char className[]` (the global and the
// registry metatable name; an array, so that its one address is the class's tag) and `static const LuaMethodEntry<T> methods[]` (ended by a row with a
// null name). It may provide `static T* LuaNew(lua_State*)` and `static void LuaDelete(T*)`;
// otherwise objects are made with `new T()` and freed with `delete`.
//
// A bound object is a userdata of three words: the object (owned by the userdata), the registry
// reference of its private instance table, and its class's tag (the address of its class name),
// which its metatable names too: a method runs only on a block made for its class. The class's methods table is read from its
// metatable's "__metatable" field, so every Lua state keeps its own and two states never mix.
#include <cstdint>
#include <memory>

struct lua_State;

template <class T>
struct LuaMethodEntry {
    const char* name;
    int (T::*method)(lua_State* L);
};

namespace LuaBinderDetail {
using Function = int (*)(lua_State*);
// Leaves the methods table and the class metatable on the stack.
void BeginRegister(lua_State* L, const char* className, Function construct, Function index, Function newIndex,
                   Function toString, Function collect);
void AddMethod(lua_State* L, const char* name, const void* row, Function thunk);
void EndRegister(lua_State* L);
void RemoveFirst(lua_State* L);
// Pushes a bound userdata with the class metatable and a new instance table; word 0 is null.
void** PushUserdata(lua_State* L, const char* className);
// As luaL_checkudata, and the block must be one made for this class: raises the script error
// for anything else.
void** CheckUserdata(lua_State* L, int index, const char* className);
const void* MethodRow(lua_State* L);
int Index(lua_State* L);
// What indexing the bound userdata at the index with the key gives (a method, else an instance
// field), read raw; nil for anything but a bound userdata.
void GetField(lua_State* L, int index, const char* key);
int NewIndex(lua_State* L);
int ToString(lua_State* L, const char* className);
// Releases the instance table and answers word 0 (then cleared).
void* Collect(lua_State* L);
// For objects that engine code may delete before their userdata is collected: the userdata at the
// index is remembered by the object's address (weakly, so it can still be collected), and
// DetachUserdata later clears its word 0 and its metatable, so that it answers no method and its
// collection deletes nothing. Both leave the stack as they found it.
void RememberUserdata(lua_State* L, int index, const void* object);
void DetachUserdata(lua_State* L, const void* object);
// What a method logs is work done for its script: MarkLog is where this thread's logging stood
// before the method, and ChargeLogSince charges the text logged since to the call (past a bound, a
// Lua error as the hook raises). Text a native charged ahead (MarkLogCharged), or a native it
// called already charged, is not charged again.
struct LogMark {
    uint64_t texts, bytes;
};
LogMark MarkLog();
void ChargeLogSince(lua_State* L, const LogMark& mark);
void MarkLogCharged();
// Calls the class global with no argument in protected mode; true with the result on top,
// false (the error logged, nothing left) on failure.
bool CallClassGlobal(lua_State* L, const char* className);
}  // namespace LuaBinderDetail

template <class T>
class LuaBinder {
public:
    static void Register(lua_State* L) {
        LuaBinderDetail::BeginRegister(L, T::className, &New, &Index, &NewIndex, &ToString, &Collect);
        for (const LuaMethodEntry<T>* row = T::methods; row->name; ++row)
            LuaBinderDetail::AddMethod(L, row->name, row, &Thunk);
        LuaBinderDetail::EndRegister(L);
    }

    // "__call" of the class global and its "new": slot 1 is the methods table; other arguments
    // are left where they are.
    static int New(lua_State* L) {
        LuaBinderDetail::RemoveFirst(L);
        // The userdata first: a Lua error while it is made then leaks no object.
        void** words = LuaBinderDetail::PushUserdata(L, T::className);
        words[0] = Create(L);
        return 1;
    }

    static int Thunk(lua_State* L) {
        const auto* row = static_cast<const LuaMethodEntry<T>*>(LuaBinderDetail::MethodRow(L));
        T* object = static_cast<T*>(LuaBinderDetail::CheckUserdata(L, 1, T::className)[0]);
        LuaBinderDetail::RemoveFirst(L);
        // A class whose scripts cannot make an object (LuaNew answers null) leaves an empty one.
        if (!object) return 0;
        const LuaBinderDetail::LogMark logMark = LuaBinderDetail::MarkLog();
        const int results = (object->*(row->method))(L);
        LuaBinderDetail::ChargeLogSince(L, logMark);
        return results;
    }

    static int Index(lua_State* L) { return LuaBinderDetail::Index(L); }
    static int NewIndex(lua_State* L) { return LuaBinderDetail::NewIndex(L); }
    static int ToString(lua_State* L) { return LuaBinderDetail::ToString(L, T::className); }

    static int Collect(lua_State* L) {
        if (T* object = static_cast<T*>(LuaBinderDetail::Collect(L))) Destroy(object);
        return 0;
    }

    static T* Check(lua_State* L, int index) {
        return static_cast<T*>(LuaBinderDetail::CheckUserdata(L, index, T::className)[0]);
    }

    // An object made as a script makes one, by calling the class global: its userdata is left on
    // top. Null (nothing left) when the call failed.
    static T* NewThroughGlobal(lua_State* L) {
        if (!LuaBinderDetail::CallClassGlobal(L, T::className)) return nullptr;
        return Check(L, -1);
    }

private:
    static T* Create(lua_State* L) {
        if constexpr (requires { T::LuaNew(L); })
            return T::LuaNew(L);
        else
            return new T();
    }
    static void Destroy(T* object) {
        if constexpr (requires { T::LuaDelete(object); })
            T::LuaDelete(object);
        else
            delete object;
    }
};
