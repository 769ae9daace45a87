// Meta effects: effect files whose text holds Lua blocks. At load time only their single-line
// Name and Condition blocks are read; the effect itself comes from the text the blocks generate.
// GCC 12 reports a false "maybe uninitialized" inside <regex> when built with sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include <tinyxml.h>

#include "Engine/Effect.h"
#include "Graphics/EffectXml.h"
#include "Utils/Log.h"

bool Effect::LoadMetaText(const char* text, size_t size) {
    m_metaText.SetSource(text, size);
    m_metaText.SetText();
    if (!m_metaText.HasBlocks()) return false;
    m_name.clear();
    m_techniques.clear();
    m_condition.clear();
    m_meta = true;
    LoadMetaEffectBlocks("Name");
    LoadMetaEffectBlocks("Condition");
    return true;
}

// The raw text is no XML document (the Lua blocks are in the way), so single-line blocks are
// picked out with a pattern whose '.' stops at line ends.
void Effect::LoadMetaEffectBlocks(const std::string& blockName) {
    const std::string& source = m_metaText.GetSource();
    const std::regex pattern("(<" + blockName + ">)(.*?)(</" + blockName + ">)");
    std::smatch match;
    if (!std::regex_search(source, match, pattern)) return;

    TiXmlDocument document;
    document.Parse(match.str(0).c_str());
    const TiXmlElement* element = document.FirstChildElement();
    if (document.Error() || !element) {
        LogMessage(GetMainLog(), "Error: %s block of meta effect is not well-formed XML (%s), ignored: %s\n",
                   blockName.c_str(), document.ErrorDesc(), match.str(0).c_str());
    } else if (blockName == "Name") {
        m_name = ReadElementText(element);
    } else if (blockName == "Condition") {
        ReadEffectCondition(element, *this);
    } else {
        LogMessage(GetMainLog(), "Error: unknown block name '%s' in meta effect \n", blockName.c_str());
    }

    std::smatch second;
    if (std::regex_search(match[0].second, source.end(), second, pattern) && blockName == "Condition")
        LogMessage(GetMainLog(), "Error: second %s block in meta effect \n", blockName.c_str());
}

void Effect::ReadGeneratedText() {
    m_condition.clear();
    m_techniques.clear();
    if (m_metaText.GetErrorCount() > 0) {
        // The generated text lacks what the failing blocks should have written.
        LogMessage(GetMainLog(), "Error: Lua errors in meta effect %s; the effect is left out\n", m_name.c_str());
    } else {
        std::vector<std::string> messages;
        LoadEffectText(m_metaText.GetResult(), *this, messages);
        if (!messages.empty()) {
            LogMessage(GetMainLog(), "Messages on load meta effect %s:\n", m_name.c_str());
            for (const std::string& message : messages) LogMessage(GetMainLog(), "%s\n", message.c_str());
        }
    }
    m_compiled = true;
}

void MakeMetaEffectWithoutStaticVariables(Effect* effect, const MetaVariableTable* values) {
    if (!effect || !effect->IsMeta()) return;
    CLuaMetaText& metaText = effect->GetMetaText();
    if (!metaText.IsUpdated()) {
        effect->ClearCompiled();
        const MetaVariableTable none;
        if (!metaText.Update(values ? *values : none).empty())
            LogMessage(GetMainLog(), "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
    }
    if (!effect->IsCompiled()) effect->ReadGeneratedText();
}
