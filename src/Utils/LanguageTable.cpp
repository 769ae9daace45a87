/*
 * Loads XML language tables from a file or an embedded resource and looks up translated texts in
 * them. Each successful load adds its languages and text blocks to shared lists and selects the
 * first of each, so SetLanguage and SetTextBlock belong after loading. A lookup goes through the
 * selected block to the entry with the wanted tag, then to its string for the selected language.
 * Table text is UTF-8 and passes through UTF-16 on its way to the language's code page.
 */
#include "Utils/LanguageTable.h"

#include <tinyxml.h>

#include <cstring>

#include "Utils/Log.h"
#include "Utils/XmlNesting.h"
#include "Utils/XmlText.h"
#include "platform/CRT.h"
#include "platform/Win32.h"

namespace {

constexpr size_t kMaxKeyCharacters = 1000;
constexpr size_t kMaxTextCharacters = 4096;
constexpr size_t kMaxWideVarCharacters = 256;
constexpr size_t kMaxAnsiVarBytes = 1023;
constexpr int kMaxWindowText = 1024;
// The table nests four levels; far deeper text would run the recursive parser out of stack.
constexpr int kMaxXmlDepth = 64;
const char kTranslateMe[] = "translate me!";

// The first call measures, the second converts. The length is passed explicitly, so no terminator
// is counted or stored. Empty or unconvertible text gives an empty string, and the limit counts
// UTF-16 units.
std::u16string ToWide(UINT codePage, const std::string& text, size_t maxUnits) {
    if (text.empty()) return std::u16string();
    const int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return std::u16string();
    std::u16string wide(size_t(n), u'\0');
    MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), wide.data(), n);
    if (wide.size() > maxUnits) wide.resize(maxUnits);
    return wide;
}

// The reverse of ToWide, but here the limit counts bytes, so in a multi-byte code page fewer
// characters fit.
std::string FromWide(UINT codePage, const std::u16string& wide, size_t maxBytes) {
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string text(size_t(n), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), text.data(), n, nullptr, nullptr);
    if (text.size() > maxBytes) text.resize(maxBytes);
    return text;
}

// A null element and a missing attribute both read as an empty string, so callers can pass the
// current language without checking it.
std::string Attribute(const TiXmlElement* element, const char* name) {
    const char* value = element ? element->Attribute(name) : nullptr;
    return value ? value : "";
}

bool ReadFile(const std::string& fileName, std::string* text) {
    FILE* file = fopen(fileName.c_str(), "rb");
    if (!file) return false;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, n);
    fclose(file);
    return true;
}

// Resource data has no terminator, so its length must come from SizeofResource.
bool ReadResource(int resourceId, std::string* text) {
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(resourceId), RT_RCDATA);
    if (!resource) return false;
    HGLOBAL data = LoadResource(nullptr, resource);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) return false;
    text->assign(static_cast<const char*>(bytes), SizeofResource(nullptr, resource));
    return true;
}

// The first match wins, so when several loaded tables use the same tag, the one loaded earliest is
// found.
int FindByTag(const std::vector<const TiXmlElement*>& list, const std::string& tag) {
    for (size_t i = 0; i < list.size(); ++i)
        if (Attribute(list[i], "Tag") == tag) return int(i);
    return -1;
}

}  // namespace

CLanguageTable::CLanguageTable() = default;
CLanguageTable::~CLanguageTable() = default;

// The resource is the fallback for every failure of the file: no name, not found, unreadable or
// rejected by LoadText.
bool CLanguageTable::Load(const std::string& fileName, int resourceId) {
    std::string text;
    if (!fileName.empty() && GetFileAttributesA(fileName.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ReadFile(fileName, &text) && LoadText(text, fileName))
        return true;
    text.clear();
    if (!ReadResource(resourceId, &text)) return false;
    return LoadText(text, FormatString("resource %i", resourceId));
}

// Members change only after all the checks have passed, so a rejected text leaves the earlier
// tables and the selection as they were.
bool CLanguageTable::LoadText(const std::string& text, const std::string& source) {
    if (XmlNesting::NestsDeeperThan(text, kMaxXmlDepth)) {
        LogMessage(GetMainLog(), "Can't load language table %s: elements nest too deeply\n", source.c_str());
        return false;
    }
    auto document = std::make_unique<TiXmlDocument>();
    ParseXmlText(*document, text, TIXML_ENCODING_UTF8);
    if (document->Error() || !document->RootElement()) {
        LogMessage(GetMainLog(), "Can't load language table %s: %s\n", source.c_str(),
                   document->Error() ? document->ErrorDesc() : "empty document");
        return false;
    }
    const TiXmlElement* root = document->RootElement();
    if (strcmp(root->Value(), "Root") != 0) {
        LogMessage(GetMainLog(), "Can't load language table %s: no Root element\n", source.c_str());
        return false;
    }
    if (const TiXmlElement* languages = root->FirstChildElement("Languages"))
        for (const TiXmlElement* l = languages->FirstChildElement("Language"); l; l = l->NextSiblingElement("Language"))
            m_languages.push_back(l);
    for (const TiXmlElement* b = root->FirstChildElement("TextBlock"); b; b = b->NextSiblingElement("TextBlock"))
        m_textBlocks.push_back(b);
    // Index 0 is the first entry of all the tables loaded so far, not of this one; -1 means there
    // is none.
    m_language = m_languages.empty() ? -1 : 0;
    m_textBlock = m_textBlocks.empty() ? -1 : 0;
    // The lists hold bare pointers to elements inside the document, so it must be kept as long as
    // they are.
    m_documents.push_back(std::move(document));
    return true;
}

bool CLanguageTable::SetLanguage(const std::string& tag) {
    const int i = FindByTag(m_languages, tag);
    if (i < 0) return false;
    m_language = i;
    return true;
}

bool CLanguageTable::SetTextBlock(const std::string& tag) {
    const int i = FindByTag(m_textBlocks, tag);
    if (i < 0) return false;
    m_textBlock = i;
    return true;
}

const TiXmlElement* CLanguageTable::CurrentLanguage() const {
    return m_language < 0 ? nullptr : m_languages[size_t(m_language)];
}

const TiXmlElement* CLanguageTable::CurrentTextBlock() const {
    return m_textBlock < 0 ? nullptr : m_textBlocks[size_t(m_textBlock)];
}

std::string CLanguageTable::GetLanguageTag() const { return Attribute(CurrentLanguage(), "Tag"); }

std::string CLanguageTable::GetLanguageName() const { return Attribute(CurrentLanguage(), "Name"); }

UINT CLanguageTable::GetCodepage() const {
    unsigned codePage = 0;
    // A missing or unreadable number gives 0, which is CP_ACP, so texts then come out in the
    // system's ANSI code page.
    if (sscanf(Attribute(CurrentLanguage(), "Codepage").c_str(), "%u", &codePage) != 1) return 0;
    return codePage;
}

// The last String of the current language under the first Var with the tag.
const TiXmlElement* CLanguageTable::FindString(const std::string& varTag, bool* varFound) const {
    *varFound = false;
    const TiXmlElement* block = CurrentTextBlock();
    if (!block || !CurrentLanguage()) return nullptr;
    const std::string language = GetLanguageTag();
    // The search ends at the first Var with the tag, even if that one has no String for the
    // language; varFound lets the caller tell the two failures apart.
    for (const TiXmlElement* var = block->FirstChildElement("Var"); var; var = var->NextSiblingElement("Var")) {
        if (Attribute(var, "Tag") != varTag) continue;
        *varFound = true;
        const TiXmlElement* found = nullptr;
        for (const TiXmlElement* s = var->FirstChildElement("String"); s; s = s->NextSiblingElement("String"))
            if (Attribute(s, "Lang") == language) found = s;
        return found;
    }
    return nullptr;
}

bool CLanguageTable::Translate(const std::string& text, std::string& out) const {
    // Set first, so that on every failure the caller still gets the original text.
    out = text;
    if (!CurrentLanguage() || !CurrentTextBlock()) return false;
    // The caller's ANSI text is turned into UTF-8 to compare with the tags. Only its first 1000
    // UTF-16 units count; they need at most 3 bytes each, 3000 in all, so the 4000-byte limit
    // never cuts the key.
    const std::string key = FromWide(CP_UTF8, ToWide(CP_ACP, text, kMaxKeyCharacters), 4 * kMaxKeyCharacters);
    bool varFound = false;
    const TiXmlElement* string = FindString(key, &varFound);
    if (!varFound) {
        LogMessage(GetMainLog(), "Can't translate string \"%s\"\n", text.c_str());
        return false;
    }
    // The entry exists but lacks this language: a failure too, though without a message.
    if (!string) return false;
    const std::u16string wide = ToWide(CP_UTF8, Attribute(string, "Text"), kMaxTextCharacters);
    // The same limit now counts bytes: 3000 characters of two bytes each pass the first cut but
    // are shortened here from 6000 bytes to 4096.
    out = FromWide(GetCodepage(), wide, kMaxTextCharacters);
    return true;
}

std::string CLanguageTable::GetText(const std::string& text) const {
    std::string out;
    return Translate(text, out) ? out : text;
}

// Translates the window's title and its direct children, not their children. The text shown at the
// moment is the lookup key, so the dialog must still hold its original texts; a text without a
// translation stays as it is.
void CLanguageTable::TranslateDialog(HWND window) const {
    const auto translateOne = [this](HWND hwnd) {
        char text[kMaxWindowText];
        GetWindowTextA(hwnd, text, kMaxWindowText);
        std::string out;
        if (Translate(text, out)) SetWindowTextA(hwnd, out.c_str());
    };
    translateOne(window);
    for (HWND child = GetTopWindow(window); child; child = GetWindow(child, GW_HWNDNEXT)) translateOne(child);
}

std::u16string CLanguageTable::GetWideText(const std::string& varTag) const {
    bool varFound = false;
    const TiXmlElement* string = FindString(varTag, &varFound);
    // Widens the ASCII placeholder character by character, leaving out its terminator. An entry
    // whose Text is empty gives an empty string instead.
    if (!string) return std::u16string(kTranslateMe, kTranslateMe + sizeof kTranslateMe - 1);
    return ToWide(CP_UTF8, Attribute(string, "Text"), kMaxWideVarCharacters);
}

std::string CLanguageTable::GetAnsiText(const std::string& varTag) const {
    bool varFound = false;
    const TiXmlElement* string = FindString(varTag, &varFound);
    if (!string) return kTranslateMe;
    // Cut twice: to 4096 UTF-16 units, then to 1023 bytes in the language's code page.
    return FromWide(GetCodepage(), ToWide(CP_UTF8, Attribute(string, "Text"), kMaxTextCharacters), kMaxAnsiVarBytes);
}
