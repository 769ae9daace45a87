#pragma once
// The Lua state in which the Lua blocks of effects run, its native functions and the module
// state they share (storage, patterns, loaded modules, print buffer, variables of the run).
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
    // The context whose state `L` is (natives reach their context through it); null for a state
    // no context opened.
    static CLuaContext* FromState(lua_State* L);

    // Where "require" finds modules (not owned; null finds none).
    void SetStorage(Storage::IStorage* storage) { m_pStorage = storage; }
    Storage::IStorage* GetStorage() const { return m_pStorage; }
    void AddModulePattern(const std::string& pattern) { m_modulePatterns.push_back(pattern); }
    void ClearLoadedModules() {
        m_loadedModules.clear();
        m_ranOutsideModule = false;
    }
    // Not owned; must outlive the reads (null reads every name as unknown).
    void SetVariableSource(const MetaVariableTable* source) { m_pVariableSource = source; }
    const std::set<std::string>& GetUnknownVariables() const { return m_unknownVariables; }
    void ClearUnknownVariables() { m_unknownVariables.clear(); }
    // What "print" wrote for the block being run.
    const std::string& GetPrintBuffer() const { return m_printBuffer; }
    void ClearPrintBuffer() { m_printBuffer.clear(); }
    // Name of the meta effect and index of the block being run, shown by "PrintToLog".
    void SetCurrentMetaEffectName(const std::string& name) { m_currentMetaEffectName = name; }
    const std::string& GetCurrentMetaEffectName() const { return m_currentMetaEffectName; }
    void SetCurrentBlock(int block) { m_currentBlock = block; }
    // Whether a module from outside the program's resources has run in this state: the text the
    // blocks generate is then no longer the program's own.
    bool RanOutsideModule() const { return m_ranOutsideModule; }

private:
    friend struct LuaNatives;

    lua_State* m_pState = nullptr;
    std::vector<std::pair<lua_CFunction, std::string>> m_functions;
    std::string m_variableTableName;
    // What the natives work with; used only by the thread that loads effects.
    Storage::IStorage* m_pStorage = nullptr;
    std::vector<std::string> m_modulePatterns;
    std::set<std::string> m_loadedModules;
    std::string m_printBuffer;
    int m_currentBlock = 0;
    std::string m_currentMetaEffectName;
    const MetaVariableTable* m_pVariableSource = nullptr;
    std::set<std::string> m_unknownVariables;
    bool m_ranOutsideModule = false;
};

// Native functions of the effect state; they work on the context that opened the state.
int LuaPrintToLog(lua_State* L);     // "PrintToLog"
int LuaRequire(lua_State* L);        // "require"
int LuaPrint(lua_State* L);          // "print"
int LuaVariableIndex(lua_State* L);  // "__variable_index", __index of the variable table

// The pattern with every "?" replaced by the module name.
std::string ExpandModulePattern(const std::string& pattern, const std::string& name);

// The text with every regular-expression syntax character escaped, so it matches itself.
std::string EscapeRegex(const std::string& text);

// Every Lua-callable function ends through this: logs a stack error when the stack is not
// `entryTop + results` high, and returns `results`.
int CheckLuaStack(lua_State* L, int entryTop, int results, const char* function);
