#include "LuaContext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

#include "LuaSandbox/LuaLimits.h"
#include "LuaModuleFiles.h"
#include "Utils/Log.h"
#include "platform/Win32.h"

namespace {

const char* const kIncorrectArgument = "incorrect argument";
constexpr int kBoundPassed = -2;
// What one name in a set of the context costs beside its characters (the tree's node and the
// string), counted against the state's memory bound.
constexpr size_t kSetEntryBytes = 80;

// Records the name in a set of the context; false when it passes the state's memory bound.
bool RecordName(lua_State* L, std::set<std::string>& names, const std::string& name) {
    if (names.count(name)) return true;
    if (!LuaLimits::HoldOutside(L, name.size() + kSetEntryBytes)) return false;
    names.insert(name);
    return true;
}
// Registry field holding the context that opened a state.
const char* const kContextField = "Pelagor.LuaContext";

bool IsText(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

std::string ArgumentText(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text ? std::string(text, length) : std::string();
}

// Bodies of the natives return their result count, -1 with an error message pushed, or
// kBoundPassed when the script asked the engine to hold more than its cap.
// No C++ exception may leave them into Lua frames, and no Lua error is raised while C++
// objects are alive in them: the wrapper raises it after the body has returned.
template <int (*Body)(lua_State*, CLuaContext&)>
int LuaNative(lua_State* L) {
    int results = -1;
    try {
        CLuaContext* context = CLuaContext::FromState(L);
        if (context) {
            results = Body(L, *context);
        } else {
            lua_pushstring(L, "no Lua context");
        }
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
        results = -1;
    }
    if (results == kBoundPassed) return LuaLimits::EndWithMemoryBound(L);
    if (results < 0) return lua_error(L);
    return results;
}

int PushIncorrectArgument(lua_State* L) {
    lua_pushstring(L, kIncorrectArgument);
    return -1;
}

}  // namespace

// The bodies of the natives, with the context of their state.
struct LuaNatives {
    static int PrintToLog(lua_State* L, CLuaContext& context);
    static int Print(lua_State* L, CLuaContext& context);
    static int Require(lua_State* L, CLuaContext& context);
    static int VariableIndex(lua_State* L, CLuaContext& context);
    static bool RequireModule(lua_State* L, CLuaContext& context, const std::string& name);
};

namespace {

// Runs one module file; its errors are logged and the caller goes on. Its text is parsed as load
// parses, charged to the calling script's bounds.
void RunModule(lua_State* L, const std::string& fileName, const std::string& text) {
    const int top = lua_gettop(L);
    const std::string chunkName = "@" + fileName;
    if (LuaLimits::LoadText(L, text.data(), text.size(), chunkName.c_str()) != 0 ||
        LuaLimits::ProtectedCall(L, 0, LUA_MULTRET) != 0) {
        LogMessage(GetMainLog(), "Error LoadLuaLibraries in file '%s' = %i \n", fileName.c_str(), 1);
        const char* message = lua_tostring(L, -1);
        LogMessage(GetMainLog(), "Error message: %s\n", message ? message : "(no message)");
    }
    lua_settop(L, top);  // the chunk's results or its error message
}

}  // namespace

int LuaNatives::PrintToLog(lua_State* L, CLuaContext& context) {
    const int top = lua_gettop(L);
    uint64_t logged = 0;
    for (int i = 1; i <= top; ++i) {
        if (!IsText(L, i)) return PushIncorrectArgument(L);
        // A line is cut to its cap, and each character logged counts as the work of a few
        // instructions (formatting and writing it): a loop of huge lines ends by the call's bounds
        // with megabytes logged, not gigabytes.
        size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);
        const int shown = int(std::min(length, LuaLimits::kLoggedLineChars));
        LogMessage(GetMainLog(), "%s(%i) - %.*s \n", context.m_currentMetaEffectName.c_str(), context.m_currentBlock,
                   shown, text);
        logged += uint64_t(shown);
    }
    LuaLimits::ChargeWork(L, logged * LuaLimits::kLoggedByteWork);
    return CheckLuaStack(L, top, 0, "LuaPrintToLog");
}

int LuaNatives::Print(lua_State* L, CLuaContext& context) {
    const int top = lua_gettop(L);
    for (int i = 1; i <= top; ++i) {
        if (!IsText(L, i)) return PushIncorrectArgument(L);
        size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);
        if (length > LuaLimits::kOutputBytes - context.m_printBuffer.size()) return kBoundPassed;
        context.m_printBuffer.append(text, length);
    }
    return CheckLuaStack(L, top, 0, "LuaPrint");
}

// False when recording the name passes the state's memory bound.
bool LuaNatives::RequireModule(lua_State* L, CLuaContext& context, const std::string& name) {
    Storage::IStorage* storage = context.m_pStorage;
    for (const std::string& pattern : context.m_modulePatterns) {
        const std::string text = ExpandModulePattern(pattern, name);
        if (context.m_loadedModules.count(text)) continue;
        if (!RecordName(L, context.m_loadedModules, text)) return false;
        if (!storage) continue;
        // The expanded text is a file name: matched literally (case-insensitively) by the storage.
        for (const std::string& fileName : FindLuaModuleFiles(*storage, EscapeRegex(text))) {
            std::string content;
            bool own = false;
            if (!ReadLuaModuleFile(*storage, fileName, content, &own)) continue;
            if (!own) context.m_ranOutsideModule = true;
            RunModule(L, fileName, content);
        }
    }
    return true;
}

int LuaNatives::Require(lua_State* L, CLuaContext& context) {
    const int top = lua_gettop(L);
    for (int i = 1; i <= top; ++i) {
        if (!IsText(L, i)) return PushIncorrectArgument(L);
        // No file has a longer name, and searching the storage for one costs time and memory
        // by its length.
        if (lua_objlen(L, i) >= MAX_PATH) {
            lua_pushfstring(L, "module name of %d bytes is longer than a file name can be", int(lua_objlen(L, i)));
            return -1;
        }
        if (!RequireModule(L, context, ArgumentText(L, i))) return kBoundPassed;
    }
    return CheckLuaStack(L, top, 0, "LuaRequire");
}

int LuaNatives::VariableIndex(lua_State* L, CLuaContext& context) {
    const int top = lua_gettop(L);
    if (top == 0) {
        lua_pushnil(L);  // called without a key: there is no topmost value to give back
        return CheckLuaStack(L, top, 1, "LuaVariableIndex");
    }
    if (!IsText(L, -1)) {
        lua_pushvalue(L, -1);
        return CheckLuaStack(L, top, 1, "LuaVariableIndex");
    }
    const std::string name = ArgumentText(L, -1);
    lua_Number value = 0;
    const MetaVariableTable* source = context.m_pVariableSource;
    const MetaVariableTable::const_iterator found = source ? source->find(name) : MetaVariableTable::const_iterator();
    if (!source || found == source->end()) {
        if (!RecordName(L, context.m_unknownVariables, name)) return kBoundPassed;
    } else if (found->second) {
        int32_t word;
        std::memcpy(&word, found->second, sizeof word);
        value = word;
    }
    lua_pushnumber(L, value);
    return CheckLuaStack(L, top, 1, "LuaVariableIndex");
}

namespace {

// Opens one library the 5.1 way (through a call, so it runs in Lua's protected world).
bool OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    if (LuaLimits::ProtectedCall(L, 1, 0) == 0) return true;
    LogMessage(GetMainLog(), "Error: can't open the Lua library \"%s\".\n", name);
    lua_pop(L, 1);
    return false;
}

lua_State* NewState(CLuaContext* context) {
    lua_State* L = LuaLimits::NewState();
    if (!L) {
        LogMessage(GetMainLog(), "Error: can't create a Lua state.\n");
        return nullptr;
    }
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_os, LUA_OSLIBNAME);
    LuaLimits::SealLibraries(L);
    lua_pushlightuserdata(L, context);
    lua_setfield(L, LUA_REGISTRYINDEX, kContextField);
    return L;
}

}  // namespace

int LuaPrintToLog(lua_State* L) { return LuaNative<&LuaNatives::PrintToLog>(L); }
int LuaRequire(lua_State* L) { return LuaNative<&LuaNatives::Require>(L); }
int LuaPrint(lua_State* L) { return LuaNative<&LuaNatives::Print>(L); }
int LuaVariableIndex(lua_State* L) { return LuaNative<&LuaNatives::VariableIndex>(L); }

int CheckLuaStack(lua_State* L, int entryTop, int results, const char* function) {
    if (lua_gettop(L) != entryTop + results)
        LogMessage(GetMainLog(), "Error: Stack size error at function \"%s\".\n", function);
    return results;
}

CLuaContext::CLuaContext() { m_pState = NewState(this); }

CLuaContext::~CLuaContext() {
    if (m_pState) lua_close(m_pState);
}

void CLuaContext::Open() {
    if (m_pState) lua_close(m_pState);
    m_pState = NewState(this);
    m_ranOutsideModule = false;
}

void CLuaContext::Reset() {
    Open();
    CreateVariableTable();
    CallFunctionsTable();
}

void CLuaContext::SetVariableTableName(const std::string& name) {
    m_variableTableName = name;
    CreateVariableTable();
}

void CLuaContext::CreateVariableTable() {
    lua_State* L = m_pState;
    if (m_variableTableName.empty() || !L) return;
    lua_newtable(L);
    lua_pushvalue(L, -1);
    LuaLimits::SetGlobal(L, m_variableTableName.c_str());
    lua_pushcfunction(L, LuaVariableIndex);
    LuaLimits::SetGlobal(L, "__variable_index");
    lua_newtable(L);
    lua_pushcfunction(L, LuaVariableIndex);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

void CLuaContext::RegisterFunction(lua_CFunction function, const std::string& name) {
    m_functions.emplace_back(function, name);
    if (!m_pState) return;
    lua_pushcfunction(m_pState, function);
    LuaLimits::SetGlobal(m_pState, name.c_str());
}

CLuaContext* CLuaContext::FromState(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kContextField);
    auto* context = static_cast<CLuaContext*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return context;
}

void CLuaContext::CallFunctionsTable() {
    if (!m_pState) return;
    for (const auto& [function, name] : m_functions) {
        lua_pushcfunction(m_pState, function);
        LuaLimits::SetGlobal(m_pState, name.c_str());
    }
}

std::string ExpandModulePattern(const std::string& pattern, const std::string& name) {
    std::string text;
    for (const char c : pattern) {
        if (c == '?')
            text += name;
        else
            text += c;
    }
    return text;
}

std::string EscapeRegex(const std::string& text) {
    static const std::string special = "^$\\.*+?()[]{}|";
    std::string escaped;
    for (const char c : text) {
        if (special.find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}
