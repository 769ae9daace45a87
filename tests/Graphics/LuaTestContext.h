#pragma once
// A Lua context bound like the effect manager binds its own.
#include <cctype>
#include <string>

#include "platform/Win32.h"

#include "Graphics/LuaContext.h"
#include "Utils/Log.h"
#include "common/TempFolders.h"

namespace pelagor::test {

class LuaContextTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        m_context.AddModulePattern("?.lua");
        m_context.AddModulePattern("?");
        m_context.SetVariableTableName("Variable");
        m_context.RegisterFunction(LuaPrintToLog, "PrintToLog");
        m_context.RegisterFunction(LuaRequire, "require");
        m_context.RegisterFunction(LuaPrint, "print");
        m_logStart = GetMainLog()->GetText().size();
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
    // What the main log received since the test began, without the time prefixes.
    std::string NewLog() const {
        const std::string text = GetMainLog()->GetText().substr(m_logStart);
        std::string plain;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(start, end - start);
            plain += IsPrefixed(line) ? line.substr(kPrefix.size()) : line;
            start = end;
        }
        return plain;
    }

    // "%02u:%02u:%02u:%04u - "
    static bool IsPrefixed(const std::string& line) {
        if (line.size() < kPrefix.size()) return false;
        for (size_t i = 0; i < kPrefix.size(); ++i)
            if (kPrefix[i] == '9' ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != kPrefix[i]) return false;
        return true;
    }
    static inline const std::string kPrefix = "99:99:99:9999 - ";

    CLuaContext m_context;
    size_t m_logStart = 0;
};

}  // namespace pelagor::test
