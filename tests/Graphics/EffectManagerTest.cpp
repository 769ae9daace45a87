/*
 * Exercises finding effects by map list and name pattern, then loading, caching and reloading them
 * and telling observers. Most tests put generated XML into a storage held in memory, let the
 * manager scan and read it, and check the effect returned, the log, and how often files were read
 * or left open. The rest use a real folder or the shipped effects. The manager is one process-wide
 * object whose entries hold open files of its storage, so it must be reset while that storage
 * still exists. The log is shared as well, so each fixture notes its length first and looks at
 * later text.
 */
#include "Graphics/EffectManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "Engine/Effect.h"
#include "Engine/Material.h"
#include "Graphics/LuaMetaText.h"
#include "EffectTestSupport.h"
#include "Utils/ProcessWideTesting.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"

namespace pelagor::test {
namespace {

// Files held in memory, listed in the order they were added; a name can be listed without
// opening, as storages list folders and resources of other types.
class CMemoryStorage : public Storage::IStorage {
public:
    // Holds its own copy of the bytes, so later changes to the storage don't reach an open file.
    // The read counter belongs to the storage, which must therefore outlive the file. It counts
    // GetData calls, not calls to Read.
    class File : public Storage::IStorageFile {
    public:
        File(const std::string& bytes, int* reads, bool own) : m_bytes(bytes), m_pReads(reads), m_own(own) {}
        DWORD GetSize() override { return static_cast<DWORD>(m_bytes.size()); }
        DWORD Read(void* dst, DWORD n) override {
            // The position never passes the end, because both Read and Seek hold it there, so this
            // subtraction can't wrap. With 10 bytes and the position at 8, asking for 5 gives 2.
            n = std::min<DWORD>(n, GetSize() - m_pos);
            memcpy(dst, m_bytes.data() + m_pos, n);
            m_pos += n;
            return n;
        }
        DWORD Tell() override { return m_pos; }
        void Seek(DWORD pos) override { m_pos = std::min<DWORD>(pos, GetSize()); }
        // Returns the bytes from the current position without moving it and ignores the size asked
        // for. The pointer is valid until the file is closed.
        const void* GetData(DWORD) override {
            ++*m_pReads;
            return m_bytes.data() + m_pos;
        }
        void ReleaseData() override {}
        bool IsOwnResource() const override { return m_own; }

    private:
        std::string m_bytes;
        DWORD m_pos = 0;
        int* m_pReads;
        bool m_own;
    };

    // Adding a name twice lists it twice but keeps just the newer bytes.
    void Add(const std::string& name, const std::string& bytes) {
        m_names.push_back(name);
        m_files[name] = bytes;
    }
    // Listed by FindFiles, but Open returns null for it because it has no bytes on record.
    void AddUnopenable(const std::string& name) { m_names.push_back(name); }

    Storage::IStorageFile* Open(const char* name) override {
        const auto found = m_files.find(name);
        if (found == m_files.end()) return nullptr;
        ++m_open;
        // The lookup creates the counter at zero on first open. A std::map doesn't move its
        // elements, so the address given to the file stays valid as more names are added.
        return new File(found->second, &m_reads[name], m_own);
    }
    // Null is accepted, so the result of a failed Open can be passed straight back and the open
    // count stays right.
    void Close(Storage::IStorageFile* file) override {
        if (!file) return;
        --m_open;
        delete file;
    }
    // Appends to the caller's list without clearing it. A null list is allowed and turns the call
    // into a test for whether something matches.
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override {
        const Storage::CNamePattern match(pattern);
        bool any = false;
        for (const std::string& name : m_names) {
            if (!match.Matches(name)) continue;
            any = true;
            if (names) names->push_back(name);
        }
        return any;
    }

    // Opens less closes, so a result of 0 means that every file handed out came back.
    int OpenFiles() const { return m_open; }
    // Whether the files it opens count as the program's own resources.
    void SetOwn(bool own) { m_own = own; }
    int Reads(const std::string& name) { return m_reads[name]; }

private:
    std::vector<std::string> m_names;
    std::map<std::string, std::string> m_files;
    std::map<std::string, int> m_reads;
    int m_open = 0;
    // Copied into a file when it is opened, so a change affects later opens and not files already
    // out.
    bool m_own = false;
};

// An empty map list leaves out the whole Condition element instead of writing an empty one. The
// text has one technique with one pass, and body goes inside that pass.
std::string EffectText(const std::string& name, const std::vector<std::string>& maps, const std::string& body = "") {
    std::string text = "<Effect><Name>" + name + "</Name>";
    if (!maps.empty()) {
        text += "<Condition>";
        for (const std::string& map : maps) text += "<Texture>" + map + "</Texture>";
        text += "</Condition>";
    }
    return text + "<Technique><Name>T</Name><Pass>" + body + "</Pass></Technique></Effect>";
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search moves on by one character, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class EffectManagerTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        m_logStart = GetMainLog()->GetText().size();
    }
    void TearDown() override {
        // Members are destroyed after TearDown, so m_storage is still there when the manager's
        // entries close their files through it.
        ResetProcessWide<EffectManager>();
        PelagorTest::TearDown();
    }
    // After a reset the next call creates a new manager, so tests call this again instead of
    // keeping a pointer across a reset.
    EffectManager* Manager() { return EffectManager::GetInstance(&m_storage); }
    std::string NewLog() const { return GetMainLog()->GetText().substr(m_logStart); }
    // Turns a null result into "(none)", so that a table row can expect a miss in the same way as
    // a name.
    std::string Found(const std::vector<std::string>& maps, const char* pattern) {
        Effect* effect = Manager()->FindEffect(maps, pattern);
        return effect ? effect->GetName() : "(none)";
    }

    CMemoryStorage m_storage;
    size_t m_logStart = 0;
};

struct FindCase {
    std::vector<std::string> maps;
    const char* pattern;
    const char* expected;
};

// A map list fits when it has the same length as the condition and its maps are found there, in
// whatever order but with matching case. A repeated map counts towards the length, so Diffuse
// twice passes over the one-map effects and gives BasicDiffuseLight. The pattern has to cover the
// whole name: "Diffuse" doesn't find BasicDiffuse. When several effects fit, as BasicDiffuse and
// OtherDiffuse do for ".*", the one listed first wins.
TEST_F(EffectManagerTest, FindEffectWantsAFullNameMatchAndExactlyTheMaps) {
    m_storage.Add("a.xml", EffectText("BasicDiffuseLight", {"Diffuse", "Light"}));
    m_storage.Add("b.xml", EffectText("BasicDiffuse", {"Diffuse"}));
    m_storage.Add("c.xml", EffectText("BasicMaterial", {}));
    m_storage.Add("d.xml", EffectText("OtherDiffuse", {"Diffuse"}));
    // The extension is matched without regard to case, so this file is listed, while notes.txt
    // below is not.
    m_storage.Add("e.XML", EffectText("BasicBump", {"Bump"}));
    m_storage.Add("notes.txt", EffectText("BasicText", {"Text"}));
    m_storage.Add("long.xml", EffectText(std::string(200000, 'x'), {"Diffuse"}));
    const FindCase cases[] = {
        {{"Diffuse"}, ".*", "BasicDiffuse"},
        {{"Light", "Diffuse"}, "Basic.*", "BasicDiffuseLight"},
        {{"Diffuse", "Light"}, "Basic.*", "BasicDiffuseLight"},
        {{"Diffuse", "Diffuse"}, ".*", "BasicDiffuseLight"},
        {{}, "Basic.*", "BasicMaterial"},
        {{"Diffuse"}, "Diffuse", "(none)"},
        {{"Diffuse"}, "basic.*", "(none)"},
        {{"diffuse"}, ".*", "(none)"},
        {{"Diffuse"}, "Other.*", "OtherDiffuse"},
        {{"Diffuse", "Light", "Bump"}, ".*", "(none)"},
        {{"Bump"}, "Basic.*", "BasicBump"},
        {{"Text"}, ".*", "(none)"},
        {{"Diffuse"}, "Basic(", "(none)"},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(c.expected, Found(c.maps, c.pattern));
    }
    // A name this long once ran the matcher out of stack.
    EXPECT_EQ(std::string(200000, 'x'), Found({"Diffuse"}, "x+"));
    // Seven files were added and notes.txt was left out by its extension.
    EXPECT_EQ(6u, Manager()->GetEntries().size());
    // A pattern that isn't a valid expression finds nothing and leaves a log line, instead of
    // letting an exception out to the caller.
    EXPECT_NE(std::string::npos, NewLog().find("bad effect pattern Basic("));
}

TEST_F(EffectManagerTest, AnEffectIsReadOnceAndItsMessagesAreLoggedOnce) {
    // The Lighting value is invalid and the ZEnable one is valid, so the effect loads with one
    // message and one surviving render state.
    m_storage.Add("broken.xml", EffectText("Broken", {"Diffuse"}, R"(<RenderState State="Lighting" Value="yes"/>
        <RenderState State="ZEnable" Value="TRUE"/>)"));
    m_storage.Add("other.xml", EffectText("Other", {"Light"}));
    Effect* first = Manager()->FindEffect({"Diffuse"}, ".*");
    Effect* second = Manager()->FindEffect({"Diffuse"}, "Bro.*");
    ASSERT_NE(nullptr, first);
    // Two different patterns lead to the same entry, and the entry hands out its one effect object
    // both times.
    EXPECT_EQ(first, second);
    // The scan and one full read; the other file was only scanned.
    EXPECT_EQ(2, m_storage.Reads("broken.xml"));
    EXPECT_EQ(1, m_storage.Reads("other.xml"));
    // A rejected element does not lose the effect: what was read is returned.
    ASSERT_EQ(1u, first->GetTechniqueCount());
    EXPECT_EQ(1u, first->GetTechnique(0).GetPass(0).GetRenderStates().size());
    EXPECT_EQ("broken.xml", first->GetFileName());
    // The effect's Lua text runs in the manager's own context, so effects share a single Lua
    // state.
    EXPECT_EQ(&Manager()->GetLuaContext(), first->GetMetaText().GetContext());
    const std::string log = NewLog();
    // Counted over both lookups: the second one returns the finished effect and must not repeat
    // the messages.
    EXPECT_EQ(1u, Count(log, "Messages on load effect file broken.xml:\n"));
    EXPECT_EQ(1u, Count(log, "Error: Find: yes; expected: TRUE or FALSE.\n"));
    // The scan keeps every entry's file open until the manager goes.
    EXPECT_EQ(2, m_storage.OpenFiles());
    // Destroying the manager is what closes the entries' files.
    ResetProcessWide<EffectManager>();
    EXPECT_EQ(0, m_storage.OpenFiles());
}

TEST_F(EffectManagerTest, ScanSkipsWhatDoesNotOpenAndCopesWithMalformedFiles) {
    m_storage.AddUnopenable("folder.xml");
    m_storage.Add("empty.xml", "");
    m_storage.Add("nameless.xml", "<Effect><Condition><Texture>Diffuse</Texture></Condition>");
    m_storage.Add("garbage.xml", "\x01\x02 no xml at all");
    m_storage.Add("lower.xml", "<Effect><name>Lower</name><Technique><Pass/></Technique></Effect>");
    // No file here asks for Light, so the search comes back empty, but it makes the manager scan
    // the storage.
    EXPECT_EQ("(none)", Found({"Light"}, ".*"));
    EXPECT_NE(std::string::npos, NewLog().find("can't open effect file folder.xml"));
    const auto& entries = Manager()->GetEntries();
    // folder.xml gets no entry because it doesn't open. The others keep their listing order: empty
    // is 0, nameless 1, garbage 2 and lower 3.
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ("", entries[1]->GetName());
    // This file isn't even closed properly, yet the scan still picks up its map list.
    EXPECT_EQ(std::vector<std::string>{"Diffuse"}, entries[1]->GetCondition());
    // The scan compares element names with case: "name" is no Name.
    EXPECT_EQ("", entries[3]->GetName());
    // An empty name matches only a pattern that accepts it; its effect comes with what the
    // reader could read.
    Effect* nameless = Manager()->FindEffect({"Diffuse"}, "");
    ASSERT_NE(nullptr, nameless);
    EXPECT_EQ(0u, nameless->GetTechniqueCount());
    Effect* empty = Manager()->FindEffect({}, "");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, empty->GetTechniqueCount());
}

// A lua element makes the effect a meta effect. Loading keeps its text without running it, so
// there are no techniques yet and the log stays empty.
TEST_F(EffectManagerTest, MetaEffectsKeepTheirTextAndTheLuaStateIsReady) {
    m_storage.Add("meta.xml", "<Effect>\n<Name>MetaDiffuse</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n"
                              "<lua>print('<Technique><Name>' .. Variable.Mode .. '</Name></Technique>')</lua>\n"
                              "</Effect>");
    // Not an effect file. It is here so that require below can find a module through the manager's
    // storage.
    m_storage.Add("helper.lua", "HelperValue = 42");
    Effect* meta = Manager()->FindEffect({"Diffuse"}, "Meta.*");
    ASSERT_NE(nullptr, meta);
    EXPECT_TRUE(meta->IsMeta());
    EXPECT_EQ("MetaDiffuse", meta->GetName());
    EXPECT_EQ(0u, meta->GetTechniqueCount());
    EXPECT_EQ("", NewLog());

    // The context is bound like every effect state: the storage's modules, the variable table,
    // and the three native functions.
    lua_State* L = Manager()->GetLuaContext().GetState();
    ASSERT_NE(nullptr, L);
    EXPECT_EQ(&m_storage, Manager()->GetLuaContext().GetStorage());
    // An undefined variable reads as nil, so the sum is 42 + 0. If the module or the Variable
    // table were absent, the chunk would fail and the call would return non-zero.
    ASSERT_EQ(0, luaL_dostring(L, "require('helper') print('x') PrintToLog('from lua') "
                                  "result = HelperValue + (Variable.Missing or 0)"));
    lua_getglobal(L, "result");
    EXPECT_EQ(42, lua_tointeger(L, -1));
    // The state is shared, so the value read is popped to leave the stack as it was.
    lua_pop(L, 1);
    EXPECT_NE(std::string::npos, NewLog().find("from lua"));
}

TEST_F(EffectManagerTest, SetNamePrefixesThePatternAndNamesLookUps) {
    m_storage.Add("plain.xml", EffectText("BasicDiffuse", {"Diffuse"}));
    m_storage.Add("night.xml", EffectText("Night.BasicDiffuse", {"Diffuse"}));
    m_storage.Add("dot.xml", EffectText(".Lone", {}));
    m_storage.Add("lone.xml", EffectText("Lone", {}));
    EXPECT_EQ("BasicDiffuse", Found({"Diffuse"}, "Basic.*"));
    // Looking up by name tries the set name, a dot and the name first, then the bare name. With no
    // set chosen the first form is ".Lone", which is why it wins over "Lone".
    EXPECT_EQ(".Lone", Manager()->GetEffectByName("Lone")->GetName());
    EXPECT_EQ(nullptr, Manager()->GetEffectByName("Nothing"));

    Manager()->SetMaterialSetName("Night");
    // Choosing a set for the first time is silent. Changing it later gives the warning checked
    // below, but the new name still takes effect.
    EXPECT_EQ("", NewLog());
    // The pattern searched for is now "Night.Basic.*", so the plain BasicDiffuse no longer fits
    // although it is listed first.
    EXPECT_EQ("Night.BasicDiffuse", Found({"Diffuse"}, "Basic.*"));
    EXPECT_EQ("Night.BasicDiffuse", Manager()->GetEffectByName("BasicDiffuse")->GetName());
    // There is no "Night.Lone", so the lookup falls back to the bare name.
    EXPECT_EQ("Lone", Manager()->GetEffectByName("Lone")->GetName());

    // The set name goes in unescaped: "N.ght" matches "Night" too.
    Manager()->SetMaterialSetName("N.ght");
    EXPECT_NE(std::string::npos, NewLog().find("EffectManager::SetMaterialSetName(): Material set name is already "
                                               "set. Loaded materials won't be changed.\n"));
    EXPECT_EQ("Night.BasicDiffuse", Found({"Diffuse"}, "Basic.*"));
    EXPECT_EQ("N.ght", Manager()->GetMaterialSetName());
}

// The key is the file name together with the full table of values. A different value, a different
// file or a table with an entry missing is a miss and gives null.
TEST_F(EffectManagerTest, CompiledMetaEffectsAreCachedAsCopiesByFileAndValues) {
    Effect compiled;
    compiled.SetName("Compiled");
    compiled.SetFileName("mix.xml");
    const MetaEffectKeyTable values = {{"MatDiffMixType", 2}, {"DiffuseTexCoordIndex", 0}};
    EXPECT_EQ(nullptr, Manager()->FindCompiledMetaEffect("mix.xml", values));
    Manager()->AddCompiledMetaEffect("mix.xml", values, compiled);
    // Renaming the original after it was added must not show in the cache, which proves that the
    // cache holds its own copy.
    compiled.SetName("Changed afterwards");

    Effect* cached = Manager()->FindCompiledMetaEffect("mix.xml", values);
    ASSERT_NE(nullptr, cached);
    EXPECT_EQ("Compiled", cached->GetName());
    EXPECT_EQ(nullptr, Manager()->FindCompiledMetaEffect("mix.xml", {{"MatDiffMixType", 3}, {"DiffuseTexCoordIndex", 0}}));
    EXPECT_EQ(nullptr, Manager()->FindCompiledMetaEffect("other.xml", values));
    EXPECT_EQ(nullptr, Manager()->FindCompiledMetaEffect("mix.xml", {{"MatDiffMixType", 2}}));
}

// Shaders of the program's own effects compile in this process; any other text goes through the
// helper, whose results land in the data folder's cache.
TEST_F(EffectManagerTest, OwnEffectsCompileHereAndOthersInTheHelper) {
    // Builds an effect without maps whose pixel shader returns one constant. Each caller passes a
    // different constant, so the two shader texts differ and one can't be served by the other's
    // cached result.
    const auto shaderEffect = [](const std::string& name, const char* value) {
        return EffectText(name, {}, std::string("<PixelShader><Code Type='hlsl'><![CDATA[float4 main() : COLOR { return ") +
                                        value + "; }]]></Code></PixelShader>");
    };
    const auto cacheEntries = [] {
        const std::string folder = platform::DataFolder() + "/ShaderCache";
        // Before the first cached result the folder may not exist, and listing a missing folder
        // would throw. The cast keeps both return types equal, as the lambda's deduced type
        // requires.
        if (!std::filesystem::exists(folder)) return size_t(0);
        return size_t(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
    };
    m_storage.Add("own.xml", shaderEffect("Own", "0.25"));
    m_storage.Add("outside.xml", shaderEffect("Outside", "0.75"));
    // Set before the load, because a file takes the flag at the moment it is opened.
    m_storage.SetOwn(true);
    const std::shared_ptr<Effect> own = Manager()->LoadEffectFile("own.xml");
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->IsOwnText());
    // The helper's results are cached on disk, so an empty cache shows that this shader didn't go
    // through it. The outside effect then adds exactly one entry.
    EXPECT_EQ(cacheEntries(), 0u);
    m_storage.SetOwn(false);
    const std::shared_ptr<Effect> outside = Manager()->LoadEffectFile("outside.xml");
    ASSERT_NE(outside, nullptr);
    EXPECT_FALSE(outside->IsOwnText());
    EXPECT_EQ(cacheEntries(), 1u);
    EXPECT_EQ(std::string::npos, NewLog().find("Error in pixel shader")) << NewLog();
}

// LoadEffectFile reads the file anew and gives the caller shared ownership of an effect separate
// from the listed one. A document without an Effect element gives null, while a missing or empty
// file still gives an effect, with an empty name in the missing case. Callers can't take a
// non-null result as proof that the file existed.
TEST_F(EffectManagerTest, LoadEffectFileMakesAFreshEffectOutsideTheList) {
    m_storage.Add("good.xml", EffectText("Good", {"Diffuse"}));
    m_storage.Add("none.xml", "<Material/>");
    m_storage.Add("empty.xml", "");
    std::shared_ptr<Effect> good = Manager()->LoadEffectFile("good.xml");
    ASSERT_NE(nullptr, good);
    EXPECT_EQ("Good", good->GetName());
    EXPECT_NE(good.get(), Manager()->FindEffect({"Diffuse"}, "Good"));
    EXPECT_EQ(nullptr, Manager()->LoadEffectFile("none.xml"));
    std::shared_ptr<Effect> missing = Manager()->LoadEffectFile("missing.xml");
    ASSERT_NE(nullptr, missing);
    EXPECT_EQ("", missing->GetName());
    ASSERT_NE(nullptr, Manager()->LoadEffectFile("empty.xml"));
    // Only the listed entries keep files open.
    EXPECT_EQ(3, m_storage.OpenFiles());
}

// The base class registers the observer with the manager on construction and removes it on
// destruction. It notes the name at the moment of the call and doesn't hold on to the effect.
class RecordingObserver : public EffectUpdateObserver {
public:
    explicit RecordingObserver(EffectUpdateManager& manager) : EffectUpdateObserver(manager) {}
    void OnEffectUpdate(const std::shared_ptr<Effect>& effect) override { names.push_back(effect->GetName()); }
    std::vector<std::string> names;
};

TEST_F(EffectManagerTest, ChangedFilesOnDiskAreReloadedAndObserversTold) {
    TempDir dir;
    char previous[4096] = {};
    ASSERT_NE(nullptr, getcwd(previous, sizeof(previous)));
    // The storage's root and the working folder are now the same, so a bare name such as water.xml
    // means the same file through either. The working folder belongs to the whole process and is
    // put back at the end.
    ASSERT_EQ(0, chdir(dir.Path().c_str()));
    const std::string path = dir.Write("water.xml", EffectText("Water", {"Diffuse"}));
    dir.Write("still.xml", EffectText("Still", {"Light"}));
    Storage::CDiskStorage disk;
    disk.SetRoot(dir.Path().c_str());
    EffectManager* manager = EffectManager::GetInstance(&disk);

    RecordingObserver observer(*manager);
    EXPECT_EQ(1u, manager->GetObserverCount());
    Effect* before = manager->FindEffect({"Diffuse"}, "Water");
    ASSERT_NE(nullptr, before);
    // Placed in the cache so that the reload has something to drop: a compiled copy must not
    // outlive a change to its source file.
    manager->AddCompiledMetaEffect("water.xml", {}, *before);

    // Nothing has changed on disk yet, so no observer may be called.
    manager->ReloadChangedEffects();
    EXPECT_TRUE(observer.names.empty());

    dir.Write("water.xml", EffectText("Seawater", {"Diffuse", "Light"}));
    // A rewrite within the same second could leave the file time equal, so the time is set by
    // hand. It lies far in the past, which shows that a different time is enough and that it need
    // not be newer.
    utimbuf times = {1000000000, 1000000000};
    ASSERT_EQ(0, utime(path.c_str(), &times));
    manager->ReloadChangedEffects();
    EXPECT_EQ(std::vector<std::string>{"Seawater"}, observer.names);
    // The log gives the name the entry had before the reload, whereas the observer sees the new
    // one.
    EXPECT_NE(std::string::npos, NewLog().find("Update effect file: Water\n"));
    EXPECT_EQ(nullptr, manager->FindCompiledMetaEffect("water.xml", {}));
    // The entry takes its name and map list from the new text, so it is found under the new ones
    // and no longer under the old.
    Effect* reloaded = manager->FindEffect({"Light", "Diffuse"}, "Sea.*");
    ASSERT_NE(nullptr, reloaded);
    EXPECT_EQ("Seawater", reloaded->GetName());
    EXPECT_EQ(nullptr, manager->FindEffect({"Diffuse"}, "Water"));

    // The first reload remembered the new file time, so a second pass finds no difference and
    // tells nobody.
    manager->ReloadChangedEffects();
    EXPECT_EQ(1u, observer.names.size());
    // The entries close their files through the disk storage, which goes first.
    ResetProcessWide<EffectManager>();
    // Done while dir still exists, since the temporary folder shouldn't be the working folder when
    // its owner goes out of scope.
    ASSERT_EQ(0, chdir(previous));
}

// Asking for the instance with a different storage rebinds the existing manager: its old entries
// are dropped and their files closed, the Lua context follows, and lookups see the new storage's
// files.
TEST_F(EffectManagerTest, AnotherStorageIsBoundNotIgnored) {
    m_storage.Add("a.xml", EffectText("First", {}));
    EXPECT_EQ("First", Found({}, "First"));
    CMemoryStorage other;
    other.Add("b.xml", EffectText("Second", {}));
    EffectManager* manager = EffectManager::GetInstance(&other);
    EXPECT_EQ(&other, manager->GetStorage());
    EXPECT_EQ(&other, manager->GetLuaContext().GetStorage());
    EXPECT_NE(nullptr, manager->FindEffect({}, "Second"));
    EXPECT_EQ(nullptr, manager->FindEffect({}, "First"));
    // The old entries must close through the storage that opened them, which brings its open count
    // back to zero.
    EXPECT_EQ(0, m_storage.OpenFiles());
    ResetProcessWide<EffectManager>();  // its entries close their files through `other`
}

TEST_F(EffectManagerTest, ObserversComeAndGoWithTheManager) {
    {
        RecordingObserver first(*Manager());
        // Copying registers the copy as an observer in its own right, so the count becomes 2.
        RecordingObserver copy(first);
        EXPECT_EQ(2u, Manager()->GetObserverCount());
        // Adding an observer that is already registered changes nothing, so the single removal
        // that follows takes the count from 2 to 1.
        Manager()->AddObserver(&first);
        Manager()->RemoveObserver(&first);
        EXPECT_EQ(1u, Manager()->GetObserverCount());
        // Registered again, so that both observers are on the list when the block ends and their
        // destructors have to remove them.
        Manager()->AddObserver(&first);
    }
    EXPECT_EQ(0u, Manager()->GetObserverCount());
    // One outliving the manager forgets it and leaves a new one alone.
    auto late = std::make_unique<RecordingObserver>(*Manager());
    ResetProcessWide<EffectManager>();
    // The manager clears the observer's pointer as it goes, so the late destructor below has no
    // manager to call and doesn't touch the new one.
    EXPECT_EQ(nullptr, late->GetManager());
    EXPECT_EQ(0u, Manager()->GetObserverCount());
    late.reset();
    EXPECT_EQ(0u, Manager()->GetObserverCount());
}

// The product's own effect files, embedded in this test program as in the renderer.
// Shipped effects declare vertex streams, so they load against a device.
class ShippedEffectsTest : public EffectDeviceTest {
protected:
    void SetUp() override {
        EffectDeviceTest::SetUp();
        // Taken after the device is set up, so messages from that step don't count against the
        // effects.
        m_logStart = GetMainLog()->GetText().size();
    }
    void TearDown() override {
        // The effects were loaded against the device, so the manager drops them before the base
        // class takes the device down.
        ResetProcessWide<EffectManager>();
        EffectDeviceTest::TearDown();
    }
    std::string NewLog() const { return GetMainLog()->GetText().substr(m_logStart); }
    size_t m_logStart = 0;
};

TEST_F(ShippedEffectsTest, AllLoadWithoutMessages) {
    EffectManager* manager = EffectManager::GetInstance(GetMainStorage());
    // Stops the test here if the shipped effects aren't found, since the lines below use the
    // results without checking for null.
    ASSERT_NE(nullptr, manager->FindEffect({"Diffuse"}, "Basic.*"));
    EXPECT_EQ("BasicDiffuse", manager->FindEffect({"Diffuse"}, "Basic.*")->GetName());
    EXPECT_EQ("BasicMaterial", manager->FindEffect({}, "Basic.*")->GetName());
    EXPECT_EQ("BasicDiffuseLight", manager->FindEffect({"Light", "Diffuse"}, "Basic.*")->GetName());
    EXPECT_EQ("BasicLight", manager->FindEffect({"Light"}, "Basic.*")->GetName());
    EXPECT_EQ("BasicDiffuseAlpha", manager->FindEffect({"Diffuse", "Alpha"}, "Basic.*")->GetName());
    EXPECT_EQ("BasicDiffuseDiffuse2", manager->FindEffect({"Diffuse2", "Diffuse"}, "Basic.*")->GetName());

    // A name repeats only with another map list: "BasicCaustic" is both the creatures' skinned
    // effect and the stone's, and the maps tell which a material takes.
    std::set<std::string> names;
    // A multiset ignores the order of the maps but keeps repeats, so two effects with the same
    // name and the same maps in another order count as a clash.
    std::set<std::pair<std::string, std::multiset<std::string>>> namedLists;
    for (const auto& entry : manager->GetEntries()) {
        SCOPED_TRACE(entry->GetFileName());
        const std::shared_ptr<Effect>& effect = entry->GetEffect();
        ASSERT_NE(nullptr, effect);
        // The name is read twice, by the quick scan and by the full reader, and lookups use the
        // scan's result, so the two must agree.
        EXPECT_EQ(entry->GetName(), effect->GetName());
        if (effect->IsMeta()) continue;  // its techniques come from the Lua run at first use
        EXPECT_GE(effect->GetTechniqueCount(), 1u);
        names.insert(effect->GetName());
        const std::vector<std::string>& condition = entry->GetCondition();
        // The insert reports false when the pair is already there, which would mean two effects
        // that a lookup can't tell apart.
        EXPECT_TRUE(namedLists.insert({effect->GetName(), {condition.begin(), condition.end()}}).second);
        for (const Technique& technique : effect->GetTechniques()) EXPECT_GE(technique.GetPassCount(), 1u);
    }
    EXPECT_GE(names.size(), 6u);
    EXPECT_EQ(std::string::npos, NewLog().find("Messages on load effect file")) << NewLog();
}

// A pack fills any set of the slots up to EnvironmentAlpha (Projection and Specular never come
// from one); each set, the Diffuse-and-DiffuseAlpha ones too, selects a shipped "Basic" effect.
TEST_F(ShippedEffectsTest, EveryMapSetAPackCanHoldSelectsAnEffect) {
    // MapProjection is used as a count here: the slots tried are the ids below it.
    constexpr int kPackSlots = MapProjection;
    unsigned missing = 0;
    // Each bit of the mask stands for one slot, so counting up runs through every combination, the
    // empty one included. Mask 5 is binary 101 and fills slots 0 and 2. The loop gives up after
    // five misses, so a general failure doesn't flood the output.
    for (uint32_t mask = 0; mask < (1u << kPackSlots) && missing < 5; ++mask) {
        Material material;
        for (int id = 0; id < kPackSlots; ++id)
            if (mask >> id & 1) material.SetSlotPresent(id, true);
        // Makes the material look up its effect for the slots just set. If none fits, the material
        // stays not ready, and that is what counts as a miss.
        material.EnsureTechnique();
        if (!material.IsReady()) {
            ++missing;
            ADD_FAILURE() << "no effect for slot mask 0x" << std::hex << mask;
        }
    }
    EXPECT_EQ(std::string::npos, NewLog().find("FAILED to find suitable effect")) << NewLog();
    EXPECT_EQ(std::string::npos, NewLog().find("Messages on load effect file")) << NewLog();
    // The hand-written effects keep their map sets.
    EffectManager* manager = EffectManager::GetInstance(GetMainStorage());
    // Being ready doesn't say which effect was chosen, so these two lookups pin the names for map
    // sets that have an effect written by hand.
    EXPECT_EQ("BasicDiffuseBumpOmni", manager->FindEffect({"Diffuse", "Bump"}, "Basic.*")->GetName());
    EXPECT_EQ("BasicDiffuseLightAlpha", manager->FindEffect({"Diffuse", "Alpha", "Light"}, "Basic.*")->GetName());
}

}  // namespace
}  // namespace pelagor::test
