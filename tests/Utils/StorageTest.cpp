#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Utils/DiskStorage.h"
#include "Utils/MainStorage.h"
#include "Utils/ResourceStorage.h"
#include "Utils/SSSFileStorage.h"
#include "Utils/StorageFileInputStream.h"
#include "common/TempFolders.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

using namespace Storage;
using pelagor::test::PelagorTest;

namespace {

std::string ReadAll(IStorageFile* file) {
    std::string s(file->GetSize(), '\0');
    file->Read(s.data(), DWORD(s.size()));
    return s;
}

// A disk storage that counts the files closed through it.
class CountingDiskStorage : public CDiskStorage {
public:
    void Close(IStorageFile* file) override {
        ++closes;
        CDiskStorage::Close(file);
    }
    int closes = 0;
};

using Names = std::vector<std::string>;

}  // namespace

class StorageTest : public PelagorTest {
protected:
    // The POSIX side of "C:\\Tangents", the folder the tests reach through a Windows root.
    std::string TangentsFolder() { return Home() + "/drive_c/Tangents"; }
    // Writes the bytes as "C:\\Tangents\\<name>" and opens the file through `disk`, rooted there.
    IStorageFile* WriteAndOpen(CDiskStorage& disk, const std::string& name, const std::string& bytes) {
        const std::string folder = TangentsFolder();
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
        disk.SetRoot("C:\\Tangents");
        return disk.Open(name.c_str());
    }
};

TEST_F(StorageTest, MainStorageSearchOrderAndCloseRouting) {
    platform::testing::AddResource("#10", "SHARED.TXT", "from resources");
    platform::testing::AddResource("#10", "ONLYRES.TXT", "resource bytes");
    const std::string folder = TangentsFolder();
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/shared.txt") << "from disk";

    CMainStorage main;
    CountingDiskStorage tangents;
    tangents.SetRoot("C:\\Tangents");
    EXPECT_EQ(tangents.GetRoot(), "C:\\Tangents\\");
    main.AddStorage(&tangents, true);

    IStorageFile* file = main.Open("shared.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "from disk");  // the folder in front hides the resource
    main.Close(file);
    EXPECT_EQ(tangents.closes, 1);

    IStorageFile* res = main.Open("onlyres.txt");  // resource names match without case
    ASSERT_NE(res, nullptr);
    HRSRC info = FindResourceA(nullptr, "ONLYRES.TXT", RT_RCDATA);
    EXPECT_EQ(res->GetData(4), LockResource(LoadResource(nullptr, info)));  // in place, not copied
    EXPECT_EQ(ReadAll(res), "resource bytes");
    main.Close(res);
    EXPECT_EQ(tangents.closes, 1);
    EXPECT_EQ(main.Open("missing.txt"), nullptr);

    // A file the main storage did not open is left alone.
    IStorageFile* foreign = tangents.Open("shared.txt");
    ASSERT_NE(foreign, nullptr);
    main.Close(foreign);
    EXPECT_EQ(tangents.closes, 1);
    EXPECT_EQ(ReadAll(foreign), "from disk");
    tangents.Close(foreign);

    // Removing a storage closes what is still open through it; its names fall through again.
    IStorageFile* open = main.Open("shared.txt");
    ASSERT_NE(open, nullptr);
    const int before = tangents.closes;
    main.RemoveStorage(&tangents);
    EXPECT_EQ(tangents.closes, before + 1);
    IStorageFile* again = main.Open("shared.txt");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ReadAll(again), "from resources");
    main.Close(again);
    main.Close(nullptr);
}

TEST_F(StorageTest, FindFilesMatchesWholeNamesWithoutCase) {
    {
        // The suite embeds the shipped effect files; this test lists only its own.
        CResourceStorage embedded;
        Names shipped;
        embedded.FindFiles(".*\\.xml", &shipped);
        for (const std::string& name : shipped) platform::testing::HideResource("#10", name);
        // The loading screen's logo, the error dialog and the program's icon group have integer
        // ids of their own.
        platform::testing::HideResource("#10", "#104");
        platform::testing::HideResource("#5", "#199");
        platform::testing::HideResource("#14", "#100");
    }
    platform::testing::AddResource("#10", "DIFFUSE.XML", "<x/>");
    platform::testing::AddResource("#10", "DIFFUSE.XML.BAK", "old");
    platform::testing::AddResource("CONTROLFILE", "#108", "values");
    platform::testing::AddResource("#10", "#111", "language");

    CResourceStorage resources;
    Names names;
    EXPECT_TRUE(resources.FindFiles(".*\\.xml", &names));
    EXPECT_EQ(names, Names{"DIFFUSE.XML"});
    EXPECT_TRUE(resources.FindFiles(".*\\.xml", nullptr));

    names.clear();
    EXPECT_TRUE(resources.FindFiles("1\\d\\d", &names));  // integer ids of every type, as digits
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{"108", "111"}));
    IStorageFile* language = resources.Open("#111");  // "#digits" opens an integer id
    ASSERT_NE(language, nullptr);
    resources.Close(language);
    EXPECT_FALSE(resources.FindFiles("nothing", &names));
    EXPECT_FALSE(resources.FindFiles("(", &names));  // a broken pattern matches nothing

    // An existing empty folder can be listed: "." and ".." are in its listing.
    const std::string folder = TangentsFolder();
    std::filesystem::create_directories(folder);
    CDiskStorage disk;
    disk.SetRoot("C:\\Tangents\\");
    names.clear();
    EXPECT_TRUE(disk.FindFiles(".*\\.xml", &names));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(disk.FindFiles(".*", &names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{".", ".."}));
    CDiskStorage nowhere;
    nowhere.SetRoot("C:\\NoSuchFolder");
    EXPECT_FALSE(nowhere.FindFiles(".*", nullptr));

    // The main storage asks every storage in turn; a name in two storages is listed twice.
    std::ofstream(folder + "/Effect.Xml") << "<y/>";
    CMainStorage main;
    main.AddStorage(&disk, true);
    names.clear();
    EXPECT_TRUE(main.FindFiles(".*\\.xml", &names));
    EXPECT_EQ(names, (Names{"Effect.Xml", "DIFFUSE.XML"}));
    main.RemoveStorage(&disk);
}

TEST_F(StorageTest, DiskFilesAndTimes) {
    const std::string folder = TangentsFolder();
    std::filesystem::create_directories(folder + "/sub");
    std::ofstream(folder + "/data.bin", std::ios::binary) << "0123456789";
    CDiskStorage disk;
    disk.SetRoot("C:\\Tangents");
    EXPECT_EQ(disk.Open("sub"), nullptr);  // a folder is not a file
    EXPECT_EQ(disk.Open("nothing.bin"), nullptr);

    IStorageFile* f = disk.Open("data.bin");
    ASSERT_NE(f, nullptr);
    f->Seek(3);
    EXPECT_EQ(f->GetSize(), 10u);
    EXPECT_EQ(f->Tell(), 3u);
    EXPECT_EQ(std::string(static_cast<const char*>(f->GetData(4)), 4), "3456");
    EXPECT_EQ(f->Tell(), 3u);
    char rest[16] = {};
    EXPECT_EQ(f->Read(rest, 16), 7u);  // a longer read reads what remains
    EXPECT_STREQ(rest, "3456789");
    f->ReleaseData();
    disk.Close(f);

    // The time is asked of the name as given, not joined to the root.
    EXPECT_EQ(disk.GetFileTime("data.bin"), 0);
    const int64_t t = disk.GetFileTime("C:\\Tangents\\data.bin");
    EXPECT_NEAR(double(t), double(time(nullptr)), 60.0);
    CMainStorage main;
    main.AddStorage(&disk, false);
    EXPECT_EQ(main.GetFileTime("C:\\Tangents\\data.bin"), t);
    main.RemoveStorage(&disk);

    // A time past 2038 comes back whole, not cut to 32 bits.
    const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::hours(24 * 365 * 100);
    std::filesystem::last_write_time(folder + "/data.bin", later);
    EXPECT_GT(disk.GetFileTime("C:\\Tangents\\data.bin"), int64_t(1) << 32);
}

TEST_F(StorageTest, StreamReadsInTenMegabyteChunks) {
    const DWORD size = 25 * 1024 * 1024;
    std::string bytes(size, '\0');
    for (DWORD i = 0; i < size; ++i) bytes[i] = char(i * 7 + (i >> 20));
    CDiskStorage disk;
    IStorageFile* file = WriteAndOpen(disk, "big.bin", bytes);
    ASSERT_NE(file, nullptr);
    {
        StorageFileInputStream stream(file);
        const void* data;
        int n;
        std::vector<int> chunks;
        DWORD offset = 0;
        while (stream.Next(&data, &n)) {
            EXPECT_EQ(memcmp(data, bytes.data() + offset, size_t(n)), 0);
            offset += DWORD(n);
            chunks.push_back(n);
            if (chunks.size() > 3) break;
        }
        EXPECT_EQ(chunks, (std::vector<int>{10 << 20, 10 << 20, 5 << 20}));
        EXPECT_EQ(stream.ByteCount(), int64_t(size));

        stream.BackUp(100);
        EXPECT_EQ(stream.ByteCount(), int64_t(size) - 100);
        ASSERT_TRUE(stream.Next(&data, &n));
        ASSERT_EQ(n, 100);
        EXPECT_EQ(memcmp(data, bytes.data() + size - 100, 100), 0);
        EXPECT_FALSE(stream.Next(&data, &n));

        stream.BackUp(300);
        EXPECT_TRUE(stream.Skip(200));
        ASSERT_TRUE(stream.Next(&data, &n));
        EXPECT_EQ(n, 100);
        EXPECT_EQ(memcmp(data, bytes.data() + size - 100, 100), 0);

        // Skipping exactly to the end succeeds; past the end it stops there and says false.
        stream.BackUp(100);
        EXPECT_TRUE(stream.Skip(100));
        EXPECT_EQ(file->Tell(), size);
        EXPECT_FALSE(stream.Next(&data, &n));
        stream.BackUp(0);
        EXPECT_FALSE(stream.Skip(1));
        EXPECT_EQ(stream.ByteCount(), int64_t(size));
    }
    disk.Close(file);
}

// A file smaller than a chunk is read through a buffer of its own size: read whole, backed up
// and read again within it.
TEST_F(StorageTest, StreamOverASmallFileReadsItWholeAndAgainAfterABackUp) {
    std::string bytes(300, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 13);
    CDiskStorage disk;
    IStorageFile* file = WriteAndOpen(disk, "small.bin", bytes);
    ASSERT_NE(file, nullptr);
    {
        StorageFileInputStream stream(file);
        const void* data;
        int n;
        ASSERT_TRUE(stream.Next(&data, &n));
        ASSERT_EQ(n, 300);
        EXPECT_EQ(memcmp(data, bytes.data(), 300), 0);
        stream.BackUp(120);
        ASSERT_TRUE(stream.Next(&data, &n));
        ASSERT_EQ(n, 120);
        EXPECT_EQ(memcmp(data, bytes.data() + 180, 120), 0);
        EXPECT_FALSE(stream.Next(&data, &n));
    }
    disk.Close(file);
}

namespace {

struct PackEntry {
    std::string name, kind, content;
};

void Put(std::string& s, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) s += char((v >> (8 * i)) & 0xff);
}

// Directory first, then each entry's length-prefixed content.
std::string MakePack(const std::vector<PackEntry>& entries) {
    std::string dir;
    Put(dir, uint32_t(entries.size()), 2);
    size_t dirSize = 2;
    for (const PackEntry& e : entries) dirSize += 2 + e.name.size() + 2 + e.kind.size() + 8;
    uint32_t offset = uint32_t(4 + dirSize);
    std::string data;
    for (const PackEntry& e : entries) {
        Put(dir, uint32_t(e.name.size()), 2);
        dir += e.name;
        Put(dir, uint32_t(e.kind.size()), 2);
        dir += e.kind;
        Put(dir, offset, 4);
        Put(dir, 0xdeadbeef, 4);
        Put(data, uint32_t(e.content.size()), 4);
        data += e.content;
        offset += uint32_t(4 + e.content.size());
    }
    std::string pack;
    Put(pack, uint32_t(dir.size()), 4);
    return pack + dir + data;
}

}  // namespace

TEST_F(StorageTest, PackEntriesAreFoundByKindKeys) {
    const std::vector<PackEntry> entries = {
        {"Shark", "GO", "shark mesh"}, {"Cam", "C", "camera"},   {"Sun", "L", "light"},
        {"Skin", "M", "material"},     {"Sea", "Env", "fog"},   {"Tex.dds", "T", "texels"},
        {"Lower", "go", "kind codes are case-sensitive"}};
    platform::testing::AddResource("#10", "SCENE.SSS", MakePack(entries));
    CResourceStorage resources;
    CSSSFileStorage pack;
    ASSERT_TRUE(pack.OpenPack(&resources, "scene.sss"));

    const std::pair<const char*, const char*> keys[] = {
        {"Shark+object", "shark mesh"}, {"Cam+camera", "camera"},  {"Sun+light", "light"},
        {"Skin+material", "material"},  {"Sea+environment", "fog"}, {"Tex.dds", "texels"},
        {"Lower", "kind codes are case-sensitive"}};
    for (const auto& [key, content] : keys) {
        IStorageFile* f = pack.Open(key);
        ASSERT_NE(f, nullptr) << key;
        EXPECT_EQ(ReadAll(f), content) << key;
        pack.Close(f);
    }
    EXPECT_EQ(pack.Open("Shark"), nullptr);
    EXPECT_EQ(pack.Open("shark+object"), nullptr);

    Names names;
    EXPECT_TRUE(pack.FindFiles(".*\\+OBJECT", &names));
    EXPECT_EQ(names, Names{"Shark+object"});
    EXPECT_FALSE(pack.OpenPack(&resources, "missing.sss"));
}

TEST_F(StorageTest, BrokenPacksAreRefused) {
    const std::string good = MakePack({{"Shark", "GO", "shark mesh"}, {"Fin", "GO", "fin"}});
    std::string longDirectory = good;
    longDirectory[0] = char(0xff);  // directory length beyond the file
    std::string tooManyEntries = good;
    tooManyEntries[4] = 9;  // entries counted past the directory's end
    std::string truncated = good.substr(0, good.size() - 2);  // the last content is cut short
    const std::pair<const char*, std::string> packs[] = {
        {"LONG.SSS", longDirectory}, {"COUNT.SSS", tooManyEntries}, {"TINY.SSS", "ab"}};
    CResourceStorage resources;
    for (const auto& [name, bytes] : packs) {
        platform::testing::AddResource("#10", name, bytes);
        CSSSFileStorage pack;
        EXPECT_FALSE(pack.OpenPack(&resources, name)) << name;
        EXPECT_EQ(pack.Open("Shark+object"), nullptr) << name;
    }

    platform::testing::AddResource("#10", "CUT.SSS", truncated);
    CSSSFileStorage pack;
    ASSERT_TRUE(pack.OpenPack(&resources, "CUT.SSS"));
    IStorageFile* shark = pack.Open("Shark+object");
    ASSERT_NE(shark, nullptr);
    pack.Close(shark);
    EXPECT_EQ(pack.Open("Fin+object"), nullptr);
}

// Every storage is listed with ".*\\.xml" when effects load, so any pack name meets the pattern.
TEST_F(StorageTest, VeryLongPackNamesAreMatchedWithoutExhaustingTheStack) {
    const std::string longName = std::string(20000, 'n') + ".xml";
    platform::testing::AddResource("#10", "LONGNAME.SSS",
                                   MakePack({{longName, "T", "text"}, {std::string(30000, 'a'), "T", "other"}}));
    CResourceStorage resources;
    CSSSFileStorage pack;
    ASSERT_TRUE(pack.OpenPack(&resources, "LONGNAME.SSS"));
    Names names;
    EXPECT_TRUE(pack.FindFiles(".*\\.xml", &names));
    EXPECT_EQ(names, Names{longName});
    names.clear();
    EXPECT_FALSE(pack.FindFiles("(a|b)*c", &names));
    EXPECT_TRUE(names.empty());
}

TEST_F(StorageTest, PackClosesItsFileThroughTheParent) {
    const std::string folder = TangentsFolder();
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/scene.sss", std::ios::binary) << MakePack({{"Shark", "GO", "mesh"}});
    CountingDiskStorage disk;
    disk.SetRoot("C:\\Tangents");
    {
        CSSSFileStorage pack;
        ASSERT_TRUE(pack.OpenPack(&disk, "scene.sss"));
        IStorageFile* f = pack.Open("Shark+object");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ReadAll(f), "mesh");
        pack.Close(f);
        EXPECT_EQ(disk.closes, 0);
    }
    EXPECT_EQ(disk.closes, 1);
}

TEST(MainStorage, OneProcessWideInstance) {
    EXPECT_NE(GetMainStorage(), nullptr);
    EXPECT_EQ(GetMainStorage(), Storage::GetMainStorage());
}
