// TinyXML steps over a whole UTF-8 sequence even when the text ends inside one, and so reads past
// the final zero. Every text our code hands it must carry zeros it cannot run off. The check sits
// in front of TinyXML's own parse for the whole suite: it reads the bytes TinyXML may reach, so a
// buffer without them is a heap overflow the address sanitizer reports (TinyXML itself is not
// instrumented, which is why the fault stayed silent).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <string>

#include "EffectTestSupport.h"
#include "Engine/Effect.h"
#include "Graphics/EffectReader.h"
#include "Graphics/EffectXml.h"
#include "common/TempFolders.h"

namespace {

// The longest step TinyXML takes from the last character: a four-byte sequence's lead.
constexpr size_t kReach = 3;
int g_checkedTexts = 0;

}  // namespace

const char* TiXmlDocument::Parse(const char* p, TiXmlParsingData* data, TiXmlEncoding encoding) {
    typedef const char* (*ParseFunction)(TiXmlDocument*, const char*, TiXmlParsingData*, TiXmlEncoding);
    static const auto real = reinterpret_cast<ParseFunction>(
        dlsym(RTLD_NEXT, "_ZN13TiXmlDocument5ParseEPKcP16TiXmlParsingData13TiXmlEncoding"));
    if (p) {
        const size_t length = std::strlen(p);
        for (size_t i = 1; i <= kReach; ++i)
            if (p[length + i] != 0) ADD_FAILURE() << "byte " << i << " past the text is not zero";
        ++g_checkedTexts;
    }
    return real(this, p, data, encoding);
}

namespace pelagor::test {
namespace {

class XmlTextBufferTest : public PelagorTest {};

TEST_F(XmlTextBufferTest, TextEndingInsideAUtf8SequenceStaysInItsBuffer) {
    const std::string cut = "<?xml><Effect><Name>Sea\xE8";
    const int before = g_checkedTexts;
    EffectReader reader;
    Effect effect;
    reader.LoadFromText(cut.data(), cut.size(), &effect);
    reader.ReadNameFromText(cut.c_str(), &effect);
    reader.ReadConditionFromText(cut.c_str(), &effect);
    Effect meta;
    const std::string metaText = "<Effect><Name>Sea\xE8</Name><lua>print(1)</lua>";
    meta.LoadMetaText(metaText.data(), metaText.size());
    const std::string block = "<Name>" + std::string(40, 'x') + "\xF0</Name><lua></lua>";
    meta.LoadMetaText(block.data(), block.size());
    TiXmlDocument document;
    ParseXmlText(document, cut);
    EXPECT_EQ(g_checkedTexts - before, 6);
}

}  // namespace
}  // namespace pelagor::test
