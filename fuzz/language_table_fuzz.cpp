// Language tables from outside: any bytes as the XML document, then the lookups the programs
// make. The first byte picks the language, the system code page and the text looked up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Utils/LanguageTable.h"
#include "platform/Testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kLanguages[] = {"ru", "en", "de", "fr"};
    static const char* const kTexts[] = {"Cancel", "OK", "\xCF\xF0\xE8\xE2\xE5\xF2", "", "Loading... %.1i%%"};
    const uint8_t pick = data[0];
    platform::testing::SetAnsiCodePage(pick & 1 ? 1251 : 1252);
    CLanguageTable table;
    table.LoadText(std::string(reinterpret_cast<const char*>(data + 1), size - 1), "fuzz");
    table.SetLanguage(kLanguages[(pick >> 1) & 3]);
    table.SetTextBlock("Screensaver");
    const char* text = kTexts[(pick >> 3) % 5];
    std::string out;
    table.Translate(text, out);
    table.GetText(text);
    table.GetWideText(text);
    table.GetAnsiText(text);
    table.GetCodepage();
    table.GetLanguageName();
    return 0;
}
