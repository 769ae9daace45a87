#pragma once
// The Lua state in which the Lua blocks of effects run, its native functions and the
// process-wide module state they share.
#include <lua.hpp>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Storage {
class IStorage;
}

// What Variable.X reads: name -> pointer to a 32-bit value (read as a signed integer).
// A null pointer reads as 0 without being reported as unknown.
typedef std::map<std::string, const void*> MetaVariableTable;

class CLuaContext {
public:
    // A new state with the base, table, math, string and os libraries.
    CLuaContext();
    ~CLuaContext();
    CLuaContext(const CLuaContext&) = delete;
    CLuaContext& operator=(const CLuaContext&) = delete;

    // Opens a new state with the five libraries, closing the current one.
    void Open();
    // A fresh state: libraries, variable table and every registered function again.
    void Reset();

    void SetVariableTableName(const std::string& name);
    void CreateVariableTable();
    void RegisterFunction(lua_CFunction function, const std::string& name);
    // Stores every registered function as a global again, in registration order.
    void CallFunctionsTable();

    // Null when the state could not be created.
    lua_State* GetState() const { return m_pState; }
    const std::string& GetVariableTableName() const { return m_variableTableName; }

private:
    lua_State* m_pState = nullptr;
    std::vector<std::pair<lua_CFunction, std::string>> m_functions;
    std::string m_variableTableName;
};

// Native functions of the effect state.
int LuaPrintToLog(lua_State* L);     // "PrintToLog"
int LuaRequire(lua_State* L);        // "require"
int LuaPrint(lua_State* L);          // "print"
int LuaVariableIndex(lua_State* L);  // "__variable_index", __index of the variable table

// Module state shared by every context (effect loading thread only).
void SetLuaStorage(Storage::IStorage* storage);
Storage::IStorage* GetLuaStorage();
void AddLuaModulePattern(const std::string& pattern);
void ClearLoadedLuaModules();
// The pattern with every "?" replaced by the module name.
std::string ExpandModulePattern(const std::string& pattern, const std::string& name);
// Not owned; must outlive the reads (null reads every name as unknown).
void SetLuaVariableSource(const MetaVariableTable* source);
std::set<std::string> GetUnknownLuaVariables();
void ClearUnknownLuaVariables();
// What "print" wrote for the block being run.
const std::string& GetLuaPrintBuffer();
void ClearLuaPrintBuffer();
// Index of the block being run, shown by "PrintToLog".
void SetCurrentLuaBlock(int block);

// Name of the meta effect being run, shown by "PrintToLog".
extern std::string CurrentMetaEffectName;

// The text with every regular-expression syntax character escaped, so it matches itself.
std::string EscapeRegex(const std::string& text);

// Every Lua-callable function ends through this: logs a stack error when the stack is not
// `entryTop + results` high, and returns `results`.
int CheckLuaStack(lua_State* L, int entryTop, int results, const char* function);
