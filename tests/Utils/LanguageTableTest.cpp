/*
 * Checks the table that turns English interface texts into another language's strings. A table is
 * loaded from a file or from embedded resource 111, a language and a text block are chosen, and
 * lookups then go through both choices. Until something is chosen, the first language and the
 * first block apply, so loading has to come before the rest. The fixture gives each test a fresh
 * table and a known ANSI code page, on which key conversion depends. Further tests cover damaged
 * documents, the translation of a window with its children, and the code page conversions
 * underneath.
 */
#include <tinyxml.h>

#include <set>

#include "TuningTestSupport.h"
#include "Utils/LanguageTable.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace pelagor::test {
namespace {

namespace t = platform::testing;

// Copies exactly SizeofResource bytes, because resource data need not end in a zero. A missing
// resource gives an empty string, which the caller asserts against.
std::string ShippedTable() {
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(111), RT_RCDATA);
    if (!resource) return std::string();
    return std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, resource))),
                       SizeofResource(nullptr, resource));
}

// The code page is set through a free function and would outlast the test, so TearDown puts it
// back to 0 before the base class cleans up.
class LanguageTableTest : public TuningTest {
protected:
    void SetUp() override {
        TuningTest::SetUp();
        t::SetAnsiCodePage(1252);
    }
    void TearDown() override {
        t::SetAnsiCodePage(0);
        TuningTest::TearDown();
    }
    CLanguageTable m_table;
};

TEST_F(LanguageTableTest, ShippedTableHasItsLanguagesBlocksAndEveryTextInAllFour) {
    const std::string text = ShippedTable();
    ASSERT_FALSE(text.empty());
    // The document is parsed here with TinyXML directly, so its contents are checked independently
    // of the class that normally reads it.
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    const TiXmlElement* root = document.RootElement();
    std::vector<std::string> languages;
    for (const TiXmlElement* l = root->FirstChildElement("Languages")->FirstChildElement("Language"); l;
         l = l->NextSiblingElement("Language"))
        languages.push_back(std::string(l->Attribute("Tag")) + " " + l->Attribute("Codepage"));
    EXPECT_EQ(languages, (std::vector<std::string>{"ru 1251", "en 1252", "de 1252", "fr 1252"}));
    std::vector<std::string> blocks;
    size_t entries = 0;
    for (const TiXmlElement* b = root->FirstChildElement("TextBlock"); b; b = b->NextSiblingElement("TextBlock")) {
        blocks.push_back(b->Attribute("Tag"));
        for (const TiXmlElement* v = b->FirstChildElement("Var"); v; v = v->NextSiblingElement("Var"), ++entries) {
            // Comparing sets demands exactly these four languages for each text: a missing one and
            // an unknown one both fail, while a repeated one passes.
            std::set<std::string> langs;
            for (const TiXmlElement* s = v->FirstChildElement("String"); s; s = s->NextSiblingElement("String")) {
                EXPECT_STRNE(s->Attribute("Text"), "") << v->Attribute("Tag");
                langs.insert(s->Attribute("Lang"));
            }
            EXPECT_EQ(langs, (std::set<std::string>{"ru", "en", "de", "fr"})) << v->Attribute("Tag");
        }
    }
    EXPECT_EQ(blocks, (std::vector<std::string>{"Screensaver Settings Dialog", "Screensaver"}));
    // A lower bound on the count keeps the loops above from passing just because they found
    // nothing to check.
    EXPECT_GT(entries, 80u);

    ASSERT_TRUE(m_table.Load("", 111));
    EXPECT_EQ(m_table.GetLanguageTag(), "ru");  // the first language until one is chosen
    EXPECT_EQ(m_table.GetCodepage(), 1251u);
}

TEST_F(LanguageTableTest, TranslationsComeInTheLanguagesCodePage) {
    ASSERT_TRUE(m_table.Load("", 111));
    // Expected strings are bytes in the language's own code page: \xFC is u with umlaut in 1252,
    // and the six Russian bytes spell the word for Cancel in 1251. Format patterns are looked up
    // as they stand, percent signs included.
    const struct {
        const char* language;
        const char* block;
        const char* english;
        const char* translated;
    } cases[] = {
        {"de", "Screensaver Settings Dialog", "All supported files", "Alle unterst\xFCtzten Dateien"},
        {"fr", "Screensaver Settings Dialog", "Options", "Options"},
        {"ru", "Screensaver Settings Dialog", "Cancel", "\xCE\xF2\xEC\xE5\xED\xE0"},
        {"de", "Screensaver", "Exit", "Beenden"},
        {"de", "Screensaver", "Could not find any compatible Direct3D devices.\nPlease refer to ",
         "Es wurde kein kompatibles Direct3D-Ger\xE4t gefunden.\nSiehe "},
        {"en", "Screensaver", "Loading... %.1i%%", "Loading... %.1i%%"},
        {"de", "Screensaver Settings Dialog", "5:4 (most LCDs 17-19\")", "5:4 (die meisten LCDs 17-19\")"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m_table.SetLanguage(c.language));
        ASSERT_TRUE(m_table.SetTextBlock(c.block));
        EXPECT_EQ(m_table.GetText(c.english), c.translated) << c.language << " " << c.english;
    }
    // Failed lookups are logged, so an empty log proves that "Options" in French was really found
    // and not just handed back as the key.
    EXPECT_EQ(NewLog(), "");
}

TEST_F(LanguageTableTest, UnknownLanguageOrBlockKeepsTheCurrentOne) {
    ASSERT_TRUE(m_table.Load("", 111));
    ASSERT_TRUE(m_table.SetLanguage("de"));
    // Tags are compared exactly, case included. A refused choice returns false and leaves the
    // earlier one in force, for languages and blocks alike.
    EXPECT_FALSE(m_table.SetLanguage("xx"));
    EXPECT_FALSE(m_table.SetLanguage("DE"));
    EXPECT_EQ(m_table.GetLanguageTag(), "de");
    EXPECT_EQ(m_table.GetLanguageName(), "Deutsch");
    EXPECT_FALSE(m_table.SetTextBlock("screensaver"));
    EXPECT_EQ(m_table.GetText("Cancel"), "Abbrechen");  // still the first block
}

TEST_F(LanguageTableTest, UntranslatableTextIsLoggedAndReturnedAsItIs) {
    ASSERT_TRUE(m_table.Load("", 111));
    ASSERT_TRUE(m_table.SetLanguage("fr"));
    std::string out;
    EXPECT_FALSE(m_table.Translate("No such text", out));
    EXPECT_EQ(out, "No such text");
    EXPECT_EQ(m_table.GetText("No such text"), "No such text");
    // Translate and GetText each log the miss once, which makes two.
    EXPECT_EQ(Count(NewLog(), "Can't translate string \"No such text\"\n"), 2u);

    // Without a table nothing translates and nothing is logged.
    CLanguageTable empty;
    SkipLog();
    EXPECT_FALSE(empty.Translate("Cancel", out));
    EXPECT_EQ(empty.GetText("Cancel"), "Cancel");
    EXPECT_EQ(empty.GetLanguageTag(), "");
    EXPECT_EQ(NewLog(), "");
}

// Small cases the shipped table lacks: a key outside ASCII, a text with two strings for one
// language, one without a Russian string, and a line break written as a character reference. With
// a single block, no test has to choose one.
const char kSmallTable[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Root>
  <Languages>
    <Language Tag="en" Codepage="1252" Name="English"/>
    <Language Tag="ru" Codepage="1251" Name="Русский"/>
  </Languages>
  <TextBlock Tag="B">
    <Var Tag="Привет"><String Lang="en" Text="Hello"/></Var>
    <Var Tag="Twice"><String Lang="ru" Text="Раз"/><String Lang="ru" Text="Два"/></Var>
    <Var Tag="English only"><String Lang="en" Text="Only"/></Var>
    <Var Tag="Lines"><String Lang="en" Text="one&#10;two"/></Var>
  </TextBlock>
</Root>)";

TEST_F(LanguageTableTest, KeysConvertFromTheAnsiCodePageAndLaterStringsWin) {
    ASSERT_TRUE(m_table.LoadText(kSmallTable, "test"));
    std::string out;
    // The code page changes after loading and the lookup still succeeds, so the key is converted
    // when it is looked up and not when the table is read.
    t::SetAnsiCodePage(1251);
    EXPECT_TRUE(m_table.Translate("\xCF\xF0\xE8\xE2\xE5\xF2", out));  // "Привет" in 1251
    EXPECT_EQ(out, "Hello");
    EXPECT_EQ(m_table.GetText("Lines"), "one\ntwo");
    ASSERT_TRUE(m_table.SetLanguage("ru"));
    EXPECT_EQ(m_table.GetText("Twice"), "\xC4\xE2\xE0");  // "Два"
    // A known text without the language's string fails quietly.
    SkipLog();
    EXPECT_FALSE(m_table.Translate("English only", out));
    EXPECT_EQ(out, "English only");
    EXPECT_EQ(NewLog(), "");

    EXPECT_EQ(m_table.GetWideText("Twice"), u"Два");
    // GetText answers in the language's code page and GetAnsiText in the system's. The bytes agree
    // here because both are 1251 at this point.
    EXPECT_EQ(m_table.GetAnsiText("Twice"), "\xC4\xE2\xE0");
    // Unlike GetText, which hands back the key, the wide lookup returns a fixed placeholder, both
    // for a text without a string in this language and for an unknown one.
    EXPECT_EQ(m_table.GetWideText("English only"), u"translate me!");
    EXPECT_EQ(m_table.GetWideText("Nothing"), u"translate me!");
}

TEST_F(LanguageTableTest, BrokenDocumentsChangeNothingAndTablesAddUp) {
    ASSERT_TRUE(m_table.LoadText(kSmallTable, "test"));
    ASSERT_TRUE(m_table.SetLanguage("ru"));
    // Three documents nest tens of thousands of elements or more. A parser that recurses per
    // element would run out of stack on them, so they have to be refused and not merely parsed to
    // an error.
    std::string deep = "<Root>", quoted = "<Root>", unquoted = "<Root>";
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    // A '>' inside a quoted value ends no tag: these open an element each.
    for (int i = 0; i < 40000; ++i) quoted += "<a b=\"/>\">";
    for (int i = 0; i < 40000; ++i) unquoted += "<a b=x c='/>'>";
    for (const std::string& text : {std::string(), std::string("<Root><Languages>"), std::string("not xml"),
                                    std::string("<Other/>"), deep, quoted, unquoted}) {
        SkipLog();
        EXPECT_FALSE(m_table.LoadText(text, "broken")) << text.substr(0, 20);
        EXPECT_NE(NewLog().find("Can't load language table broken"), std::string::npos) << text.substr(0, 20);
    }
    // After seven failed loads the two languages and the choice of Russian are as before, so a
    // document must be accepted before it alters the table.
    EXPECT_EQ(m_table.GetLanguageCount(), 2u);
    EXPECT_EQ(m_table.GetLanguageTag(), "ru");
    // A missing file falls back to the resource; a missing resource fails.
    EXPECT_TRUE(m_table.Load("C:\\nowhere\\Languages.xml", 111));
    // Two languages from the small table plus four from the resource. Tags present in both, such
    // as "en", are counted twice, not merged.
    EXPECT_EQ(m_table.GetLanguageCount(), 6u);
    EXPECT_EQ(m_table.GetLanguageTag(), "en");  // the first of the list again
    EXPECT_FALSE(m_table.Load("", 999));
}

TEST_F(LanguageTableTest, AReadableFileIsPreferredToTheResource) {
    const std::string path = std::string(getenv("PELAGOR_HOME")) + "/Languages.xml";
    FILE* f = ::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs(kSmallTable, f);
    fclose(f);
    ASSERT_TRUE(m_table.Load(path, 111));
    // The resource would give four languages, so two proves that the file was read.
    EXPECT_EQ(m_table.GetLanguageCount(), 2u);
    EXPECT_EQ(m_table.GetText("Lines"), "one\ntwo");
}

// The default procedure stores the window text, which is what lets the captions be set and read
// back.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(LanguageTableTest, TranslateDialogSetsTheCaptionAndDirectChildren) {
    ASSERT_TRUE(m_table.Load("", 111));
    ASSERT_TRUE(m_table.SetLanguage("de"));
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "LanguageTableTestWindow";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND dialog = CreateWindowA("LanguageTableTestWindow", "Options", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_TRUE(dialog);
    std::vector<HWND> children;
    for (const char* text : {"OK", "Cancel", "Not a table text", "Play my music"})
        children.push_back(
            CreateWindowA("LanguageTableTestWindow", text, WS_CHILD, 0, 0, 10, 10, dialog, nullptr, nullptr, nullptr));
    HWND grandchild = CreateWindowA("LanguageTableTestWindow", "Cancel", WS_CHILD, 0, 0, 5, 5, children[0], nullptr,
                                    nullptr, nullptr);
    // The first child is on top and the last has no next sibling, so a walk from the top window
    // along GW_HWNDNEXT meets the four in creation order.
    EXPECT_EQ(GetTopWindow(dialog), children[0]);
    EXPECT_EQ(GetWindow(children[3], GW_HWNDNEXT), nullptr);

    m_table.TranslateDialog(dialog);
    const auto text = [](HWND h) {
        char buffer[256];
        GetWindowTextA(h, buffer, sizeof buffer);
        return std::string(buffer);
    };
    EXPECT_EQ(text(dialog), "Optionen");
    EXPECT_EQ(text(children[0]), "OK");
    EXPECT_EQ(text(children[1]), "Abbrechen");
    // A child whose text the table does not know keeps it unchanged.
    EXPECT_EQ(text(children[2]), "Not a table text");
    EXPECT_EQ(text(children[3]), "Meine Musik abspielen");
    EXPECT_EQ(text(grandchild), "Cancel");  // direct children only
    // Destroying the dialog takes its children with it. This has to come first, since a class
    // cannot be unregistered while windows of it exist.
    DestroyWindow(dialog);
    UnregisterClassA("LanguageTableTestWindow", nullptr);
}

TEST_F(LanguageTableTest, RendererTableIsReadyWithEnglish) {
    CLanguageTable& table = GetLanguageTable();
    // The shipped list begins with Russian, so English here means that a language was chosen after
    // loading.
    EXPECT_EQ(table.GetLanguageTag(), "en");
    EXPECT_EQ(table.GetLanguageCount(), 4u);
    EXPECT_EQ(table.GetText("Cancel"), "Cancel");
}

TEST_F(LanguageTableTest, CodePageConversionsRoundTrip) {
    const std::u16string wide = u"Grüße, мир";
    char utf8[64];
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8, sizeof utf8, nullptr, nullptr);
    EXPECT_EQ(std::string(utf8, size_t(n)), "Grüße, мир");
    WCHAR back[64];
    // Lengths are passed explicitly, so no terminator is counted: ten UTF-16 units become 15 bytes
    // of UTF-8 and come back as ten.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, n, back, 64), int(wide.size()));
    EXPECT_EQ(std::u16string(back, wide.size()), wide);
    // Bad UTF-8 and an unpaired surrogate become U+FFFD instead of being dropped silently.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF" "b", 3, back, 64), 3);
    EXPECT_EQ(std::u16string(back, 3), u"a\uFFFDb");
    const char16_t lone[] = {u'x', char16_t(0xD800), u'y'};
    // U+FFFD takes three bytes in UTF-8, so the result is 1 + 3 + 1.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 3, utf8, sizeof utf8, nullptr, nullptr), 5);
    EXPECT_EQ(MultiByteToWideChar(1251, 0, "\xCF\xF0", 2, back, 64), 2);
    EXPECT_EQ(std::u16string(back, 2), u"Пр");
    // Length -1 means a zero-terminated source, and the terminator is converted and counted as
    // well.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "\x80", -1, back, 64), 2);  // with the terminating zero
    EXPECT_EQ(back[0], u'€');
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, back, 2), 0);  // too small
    // A null buffer of size 0 asks for the needed length, whereas a real buffer that is too small
    // gives 0.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 0), 3);
}

}  // namespace
}  // namespace pelagor::test
