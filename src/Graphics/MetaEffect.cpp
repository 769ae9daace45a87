// Meta effects: effect files whose text holds Lua blocks. At load time only their single-line
// Name and Condition blocks are read; the effect itself comes from the text the blocks generate.
#include <tinyxml.h>

#include <boost/regex.hpp>
#include <optional>
#include <string>

#include "EffectReader.h"
#include "EffectXml.h"
#include "Engine/Effect.h"
#include "LuaContext.h"
#include "LuaMetaText.h"
#include "Utils/Log.h"
#include "platform/ShaderIsolation.h"

bool Effect::LoadMetaText(const char* text, size_t size) {
    m_pMetaText->SetSource(text, size);
    m_pMetaText->SetText();
    if (!m_pMetaText->HasBlocks()) return false;
    m_name.clear();
    m_techniques.clear();
    m_condition.clear();
    m_meta = true;
    LoadMetaEffectBlocks("Name");
    LoadMetaEffectBlocks("Condition");
    return true;
}

namespace {

// The first "<name>...</name>" from `from` on written on one line: the lazy wildcard, which
// matches no line end (as "." does in ECMAScript), stops at the first close tag.
bool FindSingleLineBlock(const std::string& source, const std::string& name, size_t from, size_t& begin,
                         size_t& end) {
    try {
        const boost::regex expression("(<" + name + ">)([^\\r\\n]*?)(</" + name + ">)", boost::regex::ECMAScript);
        boost::smatch match;
        if (!boost::regex_search(source.begin() + std::ptrdiff_t(from), source.end(), match, expression))
            return false;
        begin = size_t(match[0].first - source.begin());
        end = size_t(match[0].second - source.begin());
        return true;
    } catch (const std::exception& e) {
        LogMessage(GetMainLog(), "Error: %s block search of meta effect failed: %s\n", name.c_str(), e.what());
        return false;
    }
}

}  // namespace

// The raw text is no XML document (the Lua blocks are in the way), so single-line blocks are
// picked out by their tags.
void Effect::LoadMetaEffectBlocks(const std::string& blockName) {
    const std::string& source = m_pMetaText->GetSource();
    size_t begin = 0, end = 0;
    if (!FindSingleLineBlock(source, blockName, 0, begin, end)) return;
    const std::string block = source.substr(begin, end - begin);

    TiXmlDocument document;
    const bool tooDeep = XmlNestsTooDeeply(block);
    if (!tooDeep) ParseXmlText(document, block);
    const TiXmlElement* element = document.FirstChildElement();
    if (tooDeep || document.Error() || !element) {
        LogMessage(GetMainLog(), "Error: %s block of meta effect is not well-formed XML (%s), ignored: %s\n",
                   blockName.c_str(), tooDeep ? "elements nest too deeply" : document.ErrorDesc(), block.c_str());
    } else if (blockName == "Name") {
        m_name = ReadElementText(element);
    } else if (blockName == "Condition") {
        ReadEffectCondition(element, *this);
    } else {
        LogMessage(GetMainLog(), "Error: unknown block name '%s' in meta effect \n", blockName.c_str());
    }

    size_t secondBegin = 0, secondEnd = 0;
    if (FindSingleLineBlock(source, blockName, end, secondBegin, secondEnd) && blockName == "Condition")
        LogMessage(GetMainLog(), "Error: second %s block in meta effect \n", blockName.c_str());
}

void Effect::ReadGeneratedText() {
    m_condition.clear();
    m_techniques.clear();
    if (m_pMetaText->GetErrorCount() > 0) {
        // The generated text lacks what the failing blocks should have written.
        LogMessage(GetMainLog(), "Error: Lua errors in meta effect %s; the effect is left out\n", m_name.c_str());
    } else {
        // Generated from the program's own text by its own modules: compiled here.
        const CLuaContext* context = m_pMetaText->GetContext();
        std::optional<platform::OwnShaderText> own;
        if (m_ownText && (!context || !context->RanOutsideModule())) own.emplace();
        EffectReader reader;
        const std::string& text = m_pMetaText->GetResult();
        reader.LoadFromText(text.data(), text.size(), this);
        if (!reader.GetMessages().empty()) {
            LogMessage(GetMainLog(), "Messages on load meta effect %s:\n", m_name.c_str());
            for (const std::string& message : reader.GetMessages()) LogMessage(GetMainLog(), "%s\n", message.c_str());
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
