/*
 * Exercises a tree of typed values addressed by slash-separated paths and its two stored forms,
 * registry keys and a text file. A value carries a type code: 0 child node, 1 float, 2 int, 3
 * text, 4 undefined; the same numbers for 1 to 3 are stored in front of the data and choose the
 * parser on loading. Loading merges into the tree, so defaults set beforehand survive where the
 * store has no readable value. Tests build a tree or raw stored bytes, save or load, then compare
 * the bytes, the values and the log.
 */
#include "AppCommon/Node.h"

#include <fstream>
#include <string>
#include <vector>

#include "Utils/Log.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Win32.h"

namespace {

using pelagor::test::PelagorTest;

constexpr const char* kKey = "Software\\Quorvane\\Pelagor 3D Screensaver";

// Reads and writes registry bytes without going through Node, so the stored form is checked apart
// from the code that produces it.
class NodeTest : public PelagorTest {
protected:
    // The bytes go in exactly as given, with no terminating zero added; callers wrap the text in Z
    // when they want one. A failed assertion leaves this helper but does not stop the calling
    // test.
    static void SetRaw(const char* name, const std::string& bytes, DWORD type = REG_SZ, const char* key = kKey) {
        HKEY k = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size())));
        RegCloseKey(k);
    }
    // The stored bytes, or "<missing>".
    static std::string Raw(const char* name, const char* key = kKey) {
        // A missing key and a missing value give different texts, so a failed comparison shows
        // which of them was absent.
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
        char data[4096];
        DWORD size = sizeof data, type = 0;
        const LONG e = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(k);
        return e == ERROR_SUCCESS ? std::string(data, size) : "<missing>";
    }
    static DWORD ValueCount(const char* key) {
        HKEY k = nullptr;
        // The odd start value is what a caller gets when the key cannot be opened, so a result of
        // 0 proves that the key exists and is empty.
        DWORD count = 1234;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return count;
        RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                         nullptr);
        RegCloseKey(k);
        return count;
    }
    // Takes one byte beyond the text, which c_str guarantees to be zero: "2: 60" becomes six
    // bytes.
    static std::string Z(const std::string& text) { return std::string(text.c_str(), text.size() + 1); }
};

TEST_F(NodeTest, ValueAccessorsNeverFailAndAssignmentTakesTheText) {
    Node child;
    const Node::Value values[] = {Node::Value(), Node::Value(7), Node::Value(0.5f), Node::Value(std::string("t")),
                                  Node::Value("c"), Node::Value(&child)};
    // The codes in the order of the values above; text from std::string and from a literal share
    // code 3.
    const unsigned types[] = {4, 2, 1, 3, 3, 0};
    for (size_t i = 0; i < std::size(values); ++i) {
        const Node::Value& v = values[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(types[i], v.GetType());
        // Accessors do not convert between types: the int 7 read as a float gives 0, and the float
        // 0.5 read as an int gives 0.
        EXPECT_EQ(i == 1 ? 7 : 0, v.AsInt());
        EXPECT_EQ(i == 1, v.AsBool());
        EXPECT_EQ(i == 2 ? 0.5f : 0.0f, v.AsFloat());
        EXPECT_EQ(i == 3 ? "t" : i == 4 ? "c" : "", v.AsString());
        EXPECT_EQ(i == 5 ? &child : nullptr, v.AsNode());
    }
    EXPECT_FALSE(Node::Value(0).AsBool());

    Node::Value source("moved"), target(3);
    // Assignment moves the text out of its right-hand side even though that is a named variable.
    // The source keeps type 3 but is empty afterwards, so assigning one text value to two targets
    // would leave the second empty.
    target = source;
    EXPECT_EQ("moved", target.AsString());
    EXPECT_EQ(3u, source.GetType());
    EXPECT_EQ("", source.AsString());
}

TEST_F(NodeTest, PathsCreateWhatIsMissingAndNeverPassThroughAPlainValue) {
    Node tree;
    // Get creates the node "a" on the way and leaves "b" undefined; asking again returns the same
    // object and not a new one.
    Node::Value& leaf = tree.Get("a/b");
    EXPECT_EQ(4u, leaf.GetType());
    EXPECT_EQ(0, leaf.AsInt());
    EXPECT_TRUE(tree.HasValue("a", 0));
    EXPECT_TRUE(tree.HasValue("a/b", 4));
    EXPECT_EQ(&leaf, &tree.Get("a/b"));

    // HasValue needs the exact type: a missing path, an undefined value and a float each fail the
    // test for int, and only the int 3 passes it.
    EXPECT_FALSE(tree.HasValue("GraphicsQuality", 2));
    tree.Get("GraphicsQuality");
    EXPECT_FALSE(tree.HasValue("GraphicsQuality", 2));
    tree.Get("GraphicsQuality") = Node::Value(2.0f);
    EXPECT_FALSE(tree.HasValue("GraphicsQuality", 2));
    tree.Get("GraphicsQuality") = Node::Value(3);
    EXPECT_TRUE(tree.HasValue("GraphicsQuality", 2));

    tree.Get("x") = Node::Value(1);
    EXPECT_FALSE(tree.HasValue("x/y", 4));
    EXPECT_FALSE(tree.HasValue("missing/y", 4));
    // "x" holds an int and cannot have children, so Get throws where HasValue just answers false.
    EXPECT_THROW(tree.Get("x/y"), Node::KeyNotFound);
    EXPECT_FALSE(tree.HasValue("missing", 4));  // HasValue created nothing

    tree.Get("Lang") = Node::Value("de");
    // "Language" does not exist yet, so the value of "Lang" is returned; once "Language" has a
    // text of its own, that one wins.
    EXPECT_EQ("de", tree.GetWithFallback("Language", "Lang").AsString());
    EXPECT_TRUE(tree.HasValue("Language", 4));  // the first path exists afterwards
    tree.Get("Language") = Node::Value("fr");
    EXPECT_EQ("fr", tree.GetWithFallback("Language", "Lang").AsString());
}

TEST_F(NodeTest, RegistryRoundTripKeepsForeignValues) {
    // These two texts have no type code in front, which marks them as belonging to other code that
    // shares the key.
    SetRaw("AppPath", Z("C:\\Program Files\\Pelagor\\"));
    SetRaw("PlayList", Z("a.ogg\nb.ogg"));
    Node tree;
    tree.Get("MusicVolumePercentage") = Node::Value(60);
    tree.Get("Gamma") = Node::Value(0.1234567f);
    tree.Get("Negative") = Node::Value(-5);
    tree.Get("Language") = Node::Value("de");
    // The leading blanks do not survive the round trip, because loading skips blanks before a
    // text.
    tree.Get("Spaces") = Node::Value("  lead");
    tree.Get("EmptyText") = Node::Value("");
    tree.Get("Undefined");
    tree.Get("Monitors/0/Width") = Node::Value(1920);
    // Creates the node "Empty" with one undefined leaf. The leaf is not written, but the key is,
    // so the node comes back on loading.
    tree.Get("Empty/Leaf");
    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));

    EXPECT_EQ(Z("2: 60"), Raw("MusicVolumePercentage"));
    // Floats are written with six decimals, so 0.1234567 comes back as 0.123457.
    EXPECT_EQ(Z("1: 0.123457"), Raw("Gamma"));
    EXPECT_EQ(Z("2: -5"), Raw("Negative"));
    EXPECT_EQ(Z("3: de"), Raw("Language"));
    // Empty text and undefined values are left out of the store, so loading keeps whatever default
    // the tree had for them.
    EXPECT_EQ("<missing>", Raw("EmptyText"));
    EXPECT_EQ("<missing>", Raw("Undefined"));
    // Each path part before the last becomes a sub-key, and the last part is the value name.
    EXPECT_EQ(Z("2: 1920"), Raw("Width", "Software\\Quorvane\\Pelagor 3D Screensaver\\Monitors\\0"));
    EXPECT_EQ(0u, ValueCount("Software\\Quorvane\\Pelagor 3D Screensaver\\Empty"));
    EXPECT_EQ(Z("C:\\Program Files\\Pelagor\\"), Raw("AppPath"));

    Node loaded;
    loaded.Get("EmptyText") = Node::Value(9);  // a default the key does not hold
    loaded.Get("Language") = Node::Value(1);   // a stored value replaces the default's type too
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(60, loaded.Get("MusicVolumePercentage").AsInt());
    EXPECT_FLOAT_EQ(0.123457f, loaded.Get("Gamma").AsFloat());
    EXPECT_EQ(-5, loaded.Get("Negative").AsInt());
    EXPECT_EQ("de", loaded.Get("Language").AsString());
    EXPECT_EQ("lead", loaded.Get("Spaces").AsString());
    EXPECT_EQ(9, loaded.Get("EmptyText").AsInt());
    EXPECT_EQ(1920, loaded.Get("Monitors/0/Width").AsInt());
    EXPECT_TRUE(loaded.HasValue("Empty", 0));
    EXPECT_FALSE(loaded.HasValue("AppPath", 3));
    EXPECT_FALSE(loaded.HasValue("PlayList", 3));

    // Saving the loaded tree leaves the foreign values as they were.
    ASSERT_TRUE(loaded.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(Z("a.ogg\nb.ogg"), Raw("PlayList"));

    Node missing;
    missing.Get("Kept") = Node::Value(1);
    // A key that cannot be opened returns false and leaves the tree as it was.
    EXPECT_FALSE(missing.LoadFromRegistry(HKEY_LOCAL_MACHINE, "Software\\Nobody"));
    EXPECT_EQ(1, missing.Get("Kept").AsInt());
}

TEST_F(NodeTest, StoredTextsAreParsedByTheirTypeCode) {
    struct Case {
        const char* name;
        std::string stored;
        unsigned type;  // 4: not loaded, the default int 77 stays
        std::string expect;
    };
    // Numbers follow C prefixes: 0x10 is 16 and 010 is 8. Text skips leading white space and ends
    // at a tab. The code must be followed by a colon and a blank. The size limit counts the prefix
    // and the zero: 3 + 2043 + 1 = 2047 bytes are read, while one more character makes 2048 and
    // the value is skipped.
    const Case cases[] = {
        {"Hex", Z("2: 0x10"), 2, "16"},
        {"Octal", Z("2: 010"), 2, "8"},
        {"Tabbed", Z("3: abc\tdef"), 3, "abc"},
        {"Blanks", Z("3: \t\n  text"), 3, "text"},
        {"NoZero", "2: 5", 2, "5"},
        {"Float", Z("1: 2.500000"), 1, "2.5"},
        {"BadCode", Z("4: 1"), 4, ""},
        {"NoBlank", Z("2:5"), 4, ""},
        {"Foreign", Z("C:\\x"), 4, ""},
        {"NotANumber", Z("2: abc"), 4, ""},
        {"EmptyText", Z("3: "), 4, ""},
        {"Longest", Z("3: " + std::string(2043, 'x')), 3, std::string(2043, 'x')},
        {"TooLong", Z("3: " + std::string(2044, 'x')), 4, ""},
    };
    Node tree;
    for (const Case& c : cases) {
        SetRaw(c.name, c.stored);
        // The int 77 stands in each place beforehand, so a skipped entry shows as an unchanged 77
        // and a loaded one as replaced.
        tree.Get(c.name) = Node::Value(77);
    }
    SetRaw("Binary", "2: 7", REG_BINARY);  // the registry type is not looked at
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Node::Value& v = tree.Get(c.name);
        // Type 4 in the table means that the entry was not loaded, so the default's int type, 2,
        // is expected.
        ASSERT_EQ(c.type == 4 ? 2u : c.type, v.GetType());
        if (c.type == 4) {
            EXPECT_EQ(77, v.AsInt());
        } else if (c.type == 1) {
            EXPECT_EQ(std::stof(c.expect), v.AsFloat());
        } else if (c.type == 2) {
            EXPECT_EQ(std::stoi(c.expect), v.AsInt());
        } else {
            EXPECT_EQ(c.expect, v.AsString());
        }
    }
    EXPECT_EQ(7, tree.Get("Binary").AsInt());
}

TEST_F(NodeTest, SubKeysReplaceValuesAndSlashNamesAreSkipped) {
    // The registry allows a slash in a name, but in Node it separates path parts. Such a name
    // would be stored under another path, so values and keys that contain one are skipped with a
    // log line.
    SetRaw("Sub/Leaf", Z("2: 5"));
    SetRaw("Quality", Z("2: 3"));
    SetRaw("Inner", Z("2: 4"), REG_SZ, "Software\\Quorvane\\Pelagor 3D Screensaver\\Quality");
    SetRaw("X", Z("2: 1"), REG_SZ, "Software\\Quorvane\\Pelagor 3D Screensaver\\a/b");

    Node tree;
    tree.Get("Sub") = Node::Value(1);  // a path through it would throw
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(1, tree.Get("Sub").AsInt());
    const std::string log = GetMainLog()->GetText();
    EXPECT_NE(std::string::npos, log.find("Sub/Leaf")) << log;
    EXPECT_NE(std::string::npos, log.find("a/b")) << log;
    // The key "a/b" must not leave a half-made node "a" behind.
    EXPECT_FALSE(tree.HasValue("a", 0));

    // A sub-key and a value share the name "Quality": the sub-key is read first, the value last.
    EXPECT_EQ(3, tree.Get("Quality").AsInt());

    Node other;
    // Here just a sub-key has the name, so the int default gives way to a node that holds "Deep".
    other.Get("Only") = Node::Value(2);
    SetRaw("Deep", Z("2: 9"), REG_SZ, "Software\\Quorvane\\Pelagor 3D Screensaver\\Only");
    ASSERT_TRUE(other.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(9, other.Get("Only/Deep").AsInt());
}

// A store nested thousands of keys deep is read down to a bound, with a log line, instead of
// overflowing the stack; what lies below stays in the registry, and the tree saves and goes.
TEST_F(NodeTest, KeysNestedThousandsDeepAreReadToABound) {
    constexpr int kStoredDepth = 5000;
    // Must agree with the bound in the loader, which also appears in the log text checked below.
    constexpr int kReadDepth = 512;
    std::string deepest = kKey;
    for (int i = 0; i < kStoredDepth; ++i) deepest += "\\d";
    // Creating the deepest key creates the keys above it as well, which builds the whole chain in
    // one call.
    SetRaw("Bottom", Z("2: 7"), REG_SZ, deepest.c_str());
    SetRaw("Near", Z("2: 3"), REG_SZ, (std::string(kKey) + "\\d\\d").c_str());

    // Gives a path of n parts: levels(3) is "d/d/d".
    auto levels = [](int n) {
        std::string path = "d";
        for (int i = 1; i < n; ++i) path += "/d";
        return path;
    };
    {
        Node tree;
        ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
        EXPECT_EQ(3, tree.Get("d/d/Near").AsInt());
        // Level 512 is still read as a node and level 513 is the first one left out.
        EXPECT_TRUE(tree.HasValue(levels(kReadDepth), Node::Value::TypeNode));
        EXPECT_FALSE(tree.HasValue(levels(kReadDepth + 1), Node::Value::TypeNode));
        const std::string log = GetMainLog()->GetText();
        EXPECT_NE(std::string::npos, log.find("Warning: Skipping registry key \"d\": more than 512 keys deep")) << log;
        ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, "Software\\Copy"));
    }
    // The tree was saved under another key, so the source chain is untouched down to its last
    // value.
    EXPECT_EQ(Z("2: 7"), Raw("Bottom", deepest.c_str()));
    EXPECT_EQ(Z("2: 3"), Raw("Near", "Software\\Copy\\d\\d"));
}

TEST_F(NodeTest, TextFileFormRoundTrips) {
    Node tree;
    tree.Get("Sound/Volume") = Node::Value(0.25f);
    tree.Get("Sound/On") = Node::Value(1);
    tree.Get("Name") = Node::Value("Pelagor 3D");
    tree.Get("Unset");
    const std::string file = "C:\\settings.txt";
    tree.SaveToFile(file);
    // An entry is its full path, its type code and its value, each on a line ended by CR LF.
    // Entries come out sorted by name and not in the order of creation. An undefined value has no
    // third line.
    EXPECT_EQ("Name\r\n3\r\nPelagor 3D\r\nSound/On\r\n2\r\n1\r\nSound/Volume\r\n1\r\n0.25\r\nUnset\r\n4\r\n",
              pelagor::test::ReadFileBytes(platform::MapPath(file)));

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    EXPECT_FLOAT_EQ(0.25f, loaded.Get("Sound/Volume").AsFloat());
    EXPECT_EQ(1, loaded.Get("Sound/On").AsInt());
    EXPECT_EQ("Pelagor 3D", loaded.Get("Name").AsString());
    EXPECT_TRUE(loaded.HasValue("Unset", 4));
    EXPECT_FALSE(loaded.LoadFromFile("C:\\missing.txt"));

    // A path through a plain value, and a bad type line, end nothing worse than a log line.
    const std::string bad = Home() + "/bad.txt";
    // Entries are read three lines at a time. "Name/Deeper" runs into the text "Name" and is
    // dropped with its type and value lines, so reading goes on correctly at "Ok". The unknown
    // type 9 leaves no way to tell where the next entry begins, so reading stops and "Never" is
    // not seen. The load still returns true.
    std::ofstream(bad) << "Name/Deeper\n2\n5\nOk\n2\n6\nBroken\n9\nNever\n2\n7\n";
    ASSERT_TRUE(loaded.LoadFromFile(bad));
    EXPECT_EQ("Pelagor 3D", loaded.Get("Name").AsString());
    EXPECT_EQ(6, loaded.Get("Ok").AsInt());
    EXPECT_FALSE(loaded.HasValue("Never", 2));
}

// An empty name would move the value up one level on every save and load.
TEST_F(NodeTest, TextFileRefusesEmptyNamesInPaths) {
    const std::string file = Home() + "/empty.txt";
    // Five entries, four of them with an empty part: trailing, leading, in the middle, and a name
    // that is empty altogether. Each is passed over with its type and value lines, so "ok/e" is
    // still found.
    std::ofstream(file) << "a///\n2\n1\n/b\n2\n2\nc//d\n2\n3\n\n2\n4\nok/e\n2\n5\n";
    // The log keeps growing, so its size is noted first and the search covers just the text added
    // by this load.
    const size_t mark = GetMainLog()->GetText().size();
    Node loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    const std::string log = GetMainLog()->GetText().substr(mark);
    for (const char* path : {"a///", "/b", "c//d"})
        EXPECT_NE(log.find(std::string("empty name in \"") + path + "\""), std::string::npos) << path;
    EXPECT_EQ(5, loaded.Get("ok/e").AsInt());

    loaded.SaveToFile("C:\\again.txt");
    // Saving writes back the good entry alone; input with plain LF line ends comes out with CR LF.
    EXPECT_EQ("ok/e\r\n2\r\n5\r\n", pelagor::test::ReadFileBytes(platform::MapPath("C:\\again.txt")));
}

}  // namespace
