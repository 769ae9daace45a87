#pragma once
// A Lua context bound like the effect manager binds its own, over fresh module state.
#include <string>

#include "platform/Win32.h"

#include "Graphics/LuaContext.h"
#include "Graphics/LuaContextTesting.h"
#include "Utils/Log.h"
#include "common/TempFolders.h"

namespace pelagor::test {

class LuaContextTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        ResetLuaModuleStateForTesting();
        AddLuaModulePattern("?.lua");
        AddLuaModulePattern("?");
        m_context.SetVariableTableName("Variable");
        m_context.RegisterFunction(LuaPrintToLog, "PrintToLog");
        m_context.RegisterFunction(LuaRequire, "require");
        m_context.RegisterFunction(LuaPrint, "print");
        m_logStart = GetMainLog()->GetText().size();
    }
    void TearDown() override {
        ResetLuaModuleStateForTesting();
        PelagorTest::TearDown();
    }

    // Runs code in the context's state; returns Lua's error message, empty on success.
    std::string Run(const std::string& code) {
        lua_State* L = m_context.GetState();
        std::string error;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            error = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        return error;
    }
    // What the main log received since the test began.
    std::string NewLog() const { return GetMainLog()->GetText().substr(m_logStart); }

    CLuaContext m_context;
    size_t m_logStart = 0;
};

}  // namespace pelagor::test
