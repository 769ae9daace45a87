#include "LuaMetaText.h"

#include <algorithm>

#include "LuaSandbox/LuaLimits.h"
#include "Utils/Log.h"

namespace {

// Line and column (from 1) of a position in the text.
void TextPosition(const std::string& text, size_t position, unsigned& line, unsigned& column) {
    const auto begin = text.begin();
    const auto end = begin + std::ptrdiff_t(position);
    line = 1 + unsigned(std::count(begin, end, '\n'));
    const size_t lineStart = position == 0 ? std::string::npos : text.rfind('\n', position - 1);
    column = unsigned(position - (lineStart == std::string::npos ? 0 : lineStart + 1)) + 1;
}

}  // namespace

CLuaMetaText::CLuaMetaText() : m_openTag("<lua>"), m_closeTag("</lua>") {}

void CLuaMetaText::SetSource(const char* text, size_t length) {
    m_source = length && text ? std::string(text, length) : std::string();
    m_updated = false;
}

// The tags are literal text, so a plain search finds the same blocks as the lazy pattern
// "(open)([\s\S]*?)(close)" would, without a backtracking regex over long blocks.
void CLuaMetaText::SetText() {
    m_plainParts.clear();
    m_blocks.clear();
    m_order.clear();
    size_t position = 0;
    while (true) {
        const size_t open = m_source.find(m_openTag, position);
        if (open == std::string::npos) break;
        const size_t codeStart = open + m_openTag.size();
        const size_t close = m_source.find(m_closeTag, codeStart);
        if (close == std::string::npos) break;
        if (open > position) {
            m_order.push_back({false, m_plainParts.size()});
            m_plainParts.push_back(m_source.substr(position, open - position));
        }
        Block block;
        block.code = m_source.substr(codeStart, close - codeStart);
        TextPosition(m_source, open, block.line, block.column);
        m_order.push_back({true, m_blocks.size()});
        m_blocks.push_back(std::move(block));
        position = close + m_closeTag.size();
    }
    if (position < m_source.size()) {
        m_order.push_back({false, m_plainParts.size()});
        m_plainParts.push_back(m_source.substr(position));
    }
}

std::set<std::string> CLuaMetaText::Update(const MetaVariableTable& variables) {
    m_errorCount = 0;
    std::set<std::string> unknown;
    if (!m_blocks.empty() && !m_pContext) {
        LogMessage(GetMainLog(), "Error CLuaMetaText::Update: no Lua context\n");
        m_errorCount = int(m_blocks.size());
        for (Block& block : m_blocks) block.output.clear();
    } else if (m_pContext) {
        unknown = RunBlocks(*m_pContext, variables);
    }
    m_result.clear();
    for (const Part& part : m_order)
        m_result += part.isBlock ? m_blocks[part.index].output : m_plainParts[part.index];
    m_updated = true;
    return unknown;
}

std::set<std::string> CLuaMetaText::RunBlocks(CLuaContext& context, const MetaVariableTable& variables) {
    lua_State* L = nullptr;
    if (!m_blocks.empty()) {
        context.Reset();
        L = context.GetState();
    }
    context.ClearLoadedModules();
    context.SetVariableSource(&variables);
    context.ClearUnknownVariables();
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        context.ClearPrintBuffer();
        context.SetCurrentBlock(int(i));
        if (!RunBlock(L, m_blocks[i], int(i))) ++m_errorCount;
        m_blocks[i].output = MakeCrLf(context.GetPrintBuffer());
    }
    context.ClearPrintBuffer();
    context.SetVariableSource(nullptr);  // the map is the caller's; don't keep it past the run
    return context.GetUnknownVariables();
}

// Runs one block protected, so a Lua error never unwinds past this frame.
bool CLuaMetaText::RunBlock(lua_State* L, const Block& block, int index) {
    if (!L) return false;
    const int top = lua_gettop(L);
    // Pad the chunk so Lua's line numbers are those of the source text, and name it after
    // the meta effect: its messages then point into the effect file.
    const std::string chunk = std::string(block.line - 1, '\n') + block.code;
    const std::string& effectName = m_pContext->GetCurrentMetaEffectName();
    const std::string chunkName = std::string("=").append(effectName.empty() ? std::string("lua") : effectName);
    // Parsed as a script's load parses, under bounds of its own; then run under fresh ones.
    bool ok = LuaLimits::LoadText(L, chunk.data(), chunk.size(), chunkName.c_str()) == 0 &&
              LuaLimits::ProtectedCall(L, 0, LUA_MULTRET) == 0;
    if (!ok) {
        const char* message = lua_tostring(L, -1);
        LogMessage(GetMainLog(), "Error CLuaMetaText::Update in block:\n");
        LogMessage(GetMainLog(), "%s", block.code.c_str());
        LogMessage(GetMainLog(), "\n");
        LogMessage(GetMainLog(), "Error message: %s\n", message ? message : "(error object is not a string)");
        LogMessage(GetMainLog(), "Block %i of '%s' at line %u, column %u\n", index, effectName.c_str(),
                   block.line, block.column);
    }
    lua_settop(L, top);
    return ok;
}

void CLuaMetaText::SetTags(const CLuaMetaText& other) {
    m_openTag = other.m_openTag;
    m_closeTag = other.m_closeTag;
    m_updated = false;
}

void CLuaMetaText::ClearResult() {
    m_result.clear();
    m_updated = false;
}

std::string MakeCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}
