#include "LuaContext.h"

#include <cstdint>
#include <cstring>
#include <exception>

#include "LuaContextTesting.h"
#include "LuaModuleFiles.h"
#include "Utils/Log.h"
#include "platform/Win32.h"

std::string CurrentMetaEffectName;

namespace {

// Module state: one per process, used only by the thread that loads effects.
Storage::IStorage* g_pLuaStorage = nullptr;
std::vector<std::string> g_modulePatterns;
std::set<std::string> g_loadedModules;
std::string g_printBuffer;
int g_currentBlock = 0;
const MetaVariableTable* g_pVariableSource = nullptr;
std::set<std::string> g_unknownVariables;

const char* const kIncorrectArgument = "incorrect argument";

bool IsText(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

std::string ArgumentText(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text ? std::string(text, length) : std::string();
}

// Bodies of the natives return their result count, or -1 with an error message pushed.
// No C++ exception may leave them into Lua frames, and no Lua error is raised while C++
// objects are alive in them: the wrapper raises it after the body has returned.
template <int (*Body)(lua_State*)>
int LuaNative(lua_State* L) {
    int results = -1;
    try {
        results = Body(L);
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
        results = -1;
    }
    if (results < 0) return lua_error(L);
    return results;
}

int PushIncorrectArgument(lua_State* L) {
    lua_pushstring(L, kIncorrectArgument);
    return -1;
}

int PrintToLogBody(lua_State* L) {
    const int top = lua_gettop(L);
    for (int i = 1; i <= top; ++i) {
        if (!IsText(L, i)) return PushIncorrectArgument(L);
        LogMessage(GetMainLog(), "%s(%i) - %s \n", CurrentMetaEffectName.c_str(), g_currentBlock,
                   lua_tostring(L, i));
    }
    return CheckLuaStack(L, top, 0, "LuaPrintToLog");
}

int PrintBody(lua_State* L) {
    const int top = lua_gettop(L);
    for (int i = 1; i <= top; ++i) {
        if (!IsText(L, i)) return PushIncorrectArgument(L);
        size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);
        g_printBuffer.append(text, length);
    }
    return CheckLuaStack(L, top, 0, "LuaPrint");
}

// Runs one module file; its errors are logged and the caller goes on.
void RunModule(lua_State* L, const std::string& fileName, const std::string& text) {
    const int top = lua_gettop(L);
    const std::string chunkName = "@" + fileName;
    if (luaL_loadbuffer(L, text.data(), text.size(), chunkName.c_str()) != 0 ||
        lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        LogMessage(GetMainLog(), "Error LoadLuaLibraries in file '%s' = %i \n", fileName.c_str(), 1);
        const char* message = lua_tostring(L, -1);
        LogMessage(GetMainLog(), "Error message: %s\n", message ? message : "(no message)");
    }
    lua_settop(L, top);  // the chunk's results or its error message
}

void RequireModule(lua_State* L, const std::string& name) {
    for (const std::string& pattern : g_modulePatterns) {
        const std::string text = ExpandModulePattern(pattern, name);
        if (!g_loadedModules.insert(text).second) continue;
        if (!g_pLuaStorage) continue;
        // No storage holds a name longer than a path, and a pattern that long could run the
        // regular-expression compiler out of stack.
        if (text.size() > MAX_PATH) continue;
        // The expanded text is a file name: matched literally (case-insensitively) by the storage.
        for (const std::string& fileName : FindLuaModuleFiles(*g_pLuaStorage, EscapeRegex(text))) {
            std::string content;
            if (ReadLuaModuleFile(*g_pLuaStorage, fileName, content)) RunModule(L, fileName, content);
        }
    }
}

int RequireBody(lua_State* L) {
    const int top = lua_gettop(L);
    for (int i = 1; i <= top; ++i) {
        if (!IsText(L, i)) return PushIncorrectArgument(L);
        RequireModule(L, ArgumentText(L, i));
    }
    return CheckLuaStack(L, top, 0, "LuaRequire");
}

int VariableIndexBody(lua_State* L) {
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
    const MetaVariableTable::const_iterator found =
        g_pVariableSource ? g_pVariableSource->find(name) : MetaVariableTable::const_iterator();
    if (!g_pVariableSource || found == g_pVariableSource->end()) {
        g_unknownVariables.insert(name);
    } else if (found->second) {
        int32_t word;
        std::memcpy(&word, found->second, sizeof word);
        value = word;
    }
    lua_pushnumber(L, value);
    return CheckLuaStack(L, top, 1, "LuaVariableIndex");
}

// Opens one library the 5.1 way (through a call, so it runs in Lua's protected world).
bool OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    if (lua_pcall(L, 1, 0, 0) == 0) return true;
    LogMessage(GetMainLog(), "Error: can't open the Lua library \"%s\".\n", name);
    lua_pop(L, 1);
    return false;
}

lua_State* NewState() {
    lua_State* L = luaL_newstate();
    if (!L) {
        LogMessage(GetMainLog(), "Error: can't create a Lua state.\n");
        return nullptr;
    }
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_os, LUA_OSLIBNAME);
    return L;
}

}  // namespace

int LuaPrintToLog(lua_State* L) { return LuaNative<PrintToLogBody>(L); }
int LuaRequire(lua_State* L) { return LuaNative<RequireBody>(L); }
int LuaPrint(lua_State* L) { return LuaNative<PrintBody>(L); }
int LuaVariableIndex(lua_State* L) { return LuaNative<VariableIndexBody>(L); }

int CheckLuaStack(lua_State* L, int entryTop, int results, const char* function) {
    if (lua_gettop(L) != entryTop + results)
        LogMessage(GetMainLog(), "Error: Stack size error at function \"%s\".\n", function);
    return results;
}

CLuaContext::CLuaContext() { m_pState = NewState(); }

CLuaContext::~CLuaContext() {
    if (m_pState) lua_close(m_pState);
}

void CLuaContext::Open() {
    if (m_pState) lua_close(m_pState);
    m_pState = NewState();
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
    lua_setglobal(L, m_variableTableName.c_str());
    lua_pushcfunction(L, LuaVariableIndex);
    lua_setglobal(L, "__variable_index");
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
    lua_setglobal(m_pState, name.c_str());
}

void CLuaContext::CallFunctionsTable() {
    if (!m_pState) return;
    for (const auto& [function, name] : m_functions) {
        lua_pushcfunction(m_pState, function);
        lua_setglobal(m_pState, name.c_str());
    }
}

void SetLuaStorage(Storage::IStorage* storage) { g_pLuaStorage = storage; }
Storage::IStorage* GetLuaStorage() { return g_pLuaStorage; }
void AddLuaModulePattern(const std::string& pattern) { g_modulePatterns.push_back(pattern); }
void ClearLoadedLuaModules() { g_loadedModules.clear(); }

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

void SetLuaVariableSource(const MetaVariableTable* source) { g_pVariableSource = source; }
std::set<std::string> GetUnknownLuaVariables() { return g_unknownVariables; }
void ClearUnknownLuaVariables() { g_unknownVariables.clear(); }
const std::string& GetLuaPrintBuffer() { return g_printBuffer; }
void ClearLuaPrintBuffer() { g_printBuffer.clear(); }
void SetCurrentLuaBlock(int block) { g_currentBlock = block; }

std::string EscapeRegex(const std::string& text) {
    static const std::string special = "^$\\.*+?()[]{}|";
    std::string escaped;
    for (const char c : text) {
        if (special.find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

void ResetLuaModuleStateForTesting() {
    g_pLuaStorage = nullptr;
    g_modulePatterns.clear();
    g_loadedModules.clear();
    g_printBuffer.clear();
    g_currentBlock = 0;
    g_pVariableSource = nullptr;
    g_unknownVariables.clear();
    CurrentMetaEffectName.clear();
}
