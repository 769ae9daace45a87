#pragma once
// A text with embedded Lua blocks ("<lua>" code "</lua>"); running it replaces every block
// by what the block printed.
#include <cstddef>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "LuaContext.h"

class CLuaMetaText {
public:
    CLuaMetaText();

    void SetSource(const char* text, size_t length);
    // Splits the source anew into plain parts and Lua blocks.
    void SetText();
    bool HasBlocks() const { return !m_blocks.empty(); }

    // Runs every block in a fresh state of the context, with `variables` behind
    // Variable.X, and builds the result. Returns the names read but not in `variables`.
    std::set<std::string> Update(const MetaVariableTable& variables);

    void SetTags(const CLuaMetaText& other);
    void ClearResult();

    const std::string& GetResult() const { return m_result; }
    const std::string& GetSource() const { return m_source; }
    bool IsUpdated() const { return m_updated; }
    void SetContext(CLuaContext* context) { m_pContext = context; }
    CLuaContext* GetContext() const { return m_pContext; }
    const std::vector<std::string>& GetPlainParts() const { return m_plainParts; }
    size_t GetBlockCount() const { return m_blocks.size(); }
    // Blocks of the last run that failed to load or raised an error; their effect text is
    // incomplete, so the owner must not use the result.
    int GetErrorCount() const { return m_errorCount; }

private:
    struct Block {
        std::string code;
        std::string output;
        unsigned line = 1;    // of the open tag in the source, from 1
        unsigned column = 1;  // of the open tag in the source, from 1
    };
    struct Part {
        bool isBlock;
        size_t index;
    };

    std::set<std::string> RunBlocks(CLuaContext& context, const MetaVariableTable& variables);
    bool RunBlock(lua_State* L, const Block& block, int index);

    bool m_updated = false;
    CLuaContext* m_pContext = nullptr;
    std::string m_openTag;
    std::string m_closeTag;
    std::string m_source;
    std::string m_result;
    std::vector<std::string> m_plainParts;
    std::vector<Block> m_blocks;
    std::list<Part> m_order;
    int m_errorCount = 0;
};

// Every line feed not preceded by a carriage return gets one put in front of it.
std::string MakeCrLf(const std::string& text);
