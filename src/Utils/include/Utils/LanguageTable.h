#pragma once
// The user-interface texts in several languages: an XML table shipped as a resource, looked up
// by the English wording. Translations come back in the code page of the current language,
// ready for the ANSI window functions.
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Types.h"

class TiXmlDocument;
class TiXmlElement;

class CLanguageTable {
public:
    CLanguageTable();
    ~CLanguageTable();
    CLanguageTable(const CLanguageTable&) = delete;
    CLanguageTable& operator=(const CLanguageTable&) = delete;

    // The file when it exists and parses, else the RCDATA resource of the id. Documents add up.
    bool Load(const std::string& fileName, int resourceId);
    // Adds one document from its text; false (and nothing changes) when it does not parse.
    bool LoadText(const std::string& text, const std::string& source);

    bool SetLanguage(const std::string& tag);
    bool SetTextBlock(const std::string& tag);
    std::string GetLanguageTag() const;
    std::string GetLanguageName() const;
    UINT GetCodepage() const;
    size_t GetLanguageCount() const { return m_languages.size(); }
    size_t GetTextBlockCount() const { return m_textBlocks.size(); }

    // text is in the system ANSI code page; out gets the translation in the current language's.
    bool Translate(const std::string& text, std::string& out) const;
    // The translation, or the text itself.
    std::string GetText(const std::string& text) const;
    // The window's own text and those of its direct children, where a translation exists.
    void TranslateDialog(HWND window) const;
    // The current language's text of a Var, or "translate me!" when missing.
    std::u16string GetWideText(const std::string& varTag) const;
    std::string GetAnsiText(const std::string& varTag) const;

private:
    const TiXmlElement* FindString(const std::string& varTag, bool* varFound) const;
    const TiXmlElement* CurrentLanguage() const;
    const TiXmlElement* CurrentTextBlock() const;

    std::vector<std::unique_ptr<TiXmlDocument>> m_documents;
    std::vector<const TiXmlElement*> m_languages;
    std::vector<const TiXmlElement*> m_textBlocks;
    int m_language = -1;
    int m_textBlock = -1;
};

// The renderer's table: RCDATA 111 with "en" current, made before main.
CLanguageTable& GetLanguageTable();
