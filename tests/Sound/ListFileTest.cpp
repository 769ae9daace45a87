/*
 * Checks how playlist text is read into, edited in and written out of a CPathList, using real
 * files under Windows-style paths that are mapped to the host. Tests that read lists lay down the
 * music files first, because the reader looks entries up on disk and drops those it can't find.
 * Expected lists are compared whole, so order and repeats count as much as content.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Sound/ListFile.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"

namespace pelagor::test {
namespace {

class ListFileTest : public PelagorTest {
protected:
    // Writes raw bytes at a Windows path, making its folders.
    static void Put(const std::string& windowsPath, const std::string& bytes) {
        const std::string host = platform::MapPath(windowsPath);
        platform::MakeFolders(host.substr(0, host.find_last_of('/')));
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before a test reads them back.
        std::ofstream(host, std::ios::binary) << bytes;
    }
    static std::string Raw(const std::string& windowsPath) {
        std::ifstream in(platform::MapPath(windowsPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(ListFileTest, KeepsExistingPathsBesideTheListOrAsWritten) {
    Put("C:\\Music\\a.ogg", "x");
    Put("D:\\x.mp3", "x");
    // Of five lines two survive: the first is found beside the list, the fourth under its own full
    // path.
    Put("C:\\Music\\list.m3u", "a.ogg\r\n#b.ogg\r\n\r\nD:\\x.mp3\r\nmissing.ogg\r\n");
    CPathList list;
    ASSERT_TRUE(LoadListFile(list, "C:\\Music\\list.m3u"));
    EXPECT_EQ(list, (CPathList{"C:\\Music\\a.ogg", "D:\\x.mp3"}));
}

// Each distinct line is looked up once; a line repeated is kept or dropped each time it comes.
TEST_F(ListFileTest, RepeatedLinesKeepTheirPlaceEachTime) {
    Put("C:\\Music\\a.ogg", "x");
    Put("D:\\x.mp3", "x");
    CPathList list;
    ASSERT_TRUE(ReadListFile(list, "C:\\Music\\", "a.ogg\nD:\\x.mp3\nmissing\na.ogg\nmissing\nD:\\x.mp3\na.ogg"));
    EXPECT_EQ(list, (CPathList{"C:\\Music\\a.ogg", "D:\\x.mp3", "C:\\Music\\a.ogg", "D:\\x.mp3",
                               "C:\\Music\\a.ogg"}));
}

TEST_F(ListFileTest, ListWithoutFolderUsesLinesUnchanged) {
    Put("C:\\Music\\a.ogg", "x");
    const std::string posixList = Home() + "/plain.lst";
    std::ofstream(posixList, std::ios::binary) << "C:\\Music\\a.ogg";  // no final line break
    CPathList list;
    ASSERT_TRUE(LoadListFile(list, posixList));
    EXPECT_EQ(list, CPathList{"C:\\Music\\a.ogg"});
}

TEST_F(ListFileTest, OverlongLineEndsTheReading) {
    Put("C:\\M\\a.ogg", "x");
    Put("C:\\M\\b.ogg", "x");
    // Entries ahead of the overlong line stay and the call still succeeds, but b.ogg after it is
    // never reached.
    Put("C:\\M\\list.txt", "a.ogg\n" + std::string(3000, 'q') + "\nb.ogg\n");
    CPathList list;
    ASSERT_TRUE(LoadListFile(list, "C:\\M\\list.txt"));
    EXPECT_EQ(list, CPathList{"C:\\M\\a.ogg"});
    // A line of exactly 2022 characters still counts.
    std::string name;
    // 201 parts of 10 characters and a 12-character file name give 2010 + 12 = 2022.
    for (int i = 0; i < 201; ++i) name += "abcdefghi\\";
    name += "abcdefgh.ogg";
    ASSERT_EQ(name.size(), 2022u);
    Put("C:\\M\\" + name, "x");
    Put("C:\\M\\long.txt", name + "\nb.ogg\n");
    CPathList longList;
    EXPECT_TRUE(LoadListFile(longList, "C:\\M\\long.txt"));
    EXPECT_EQ(longList.size(), 2u);
}

TEST_F(ListFileTest, ReadOfNothingAnswersWhetherTheListHeldPaths) {
    CPathList list;
    EXPECT_FALSE(ReadListFile(list, "", ""));
    EXPECT_FALSE(LoadListFile(list, "C:\\nowhere\\list.txt"));
    list.push_back("kept");
    // True though nothing was added: the answer depends on the list, which still holds the earlier
    // entry.
    EXPECT_TRUE(ReadListFile(list, "", "\n\n#only a comment\n"));
    EXPECT_EQ(list, CPathList{"kept"});
}

TEST_F(ListFileTest, WriteUsesCrLfAndJoinUsesLineFeeds) {
    const CPathList list{"C:\\a.ogg", "D:\\b c.mp3"};
    // Written only for its folder, which Put makes on the way.
    Put("C:\\out\\x", "");
    ASSERT_TRUE(WriteListFile(list, "C:\\out\\list.txt"));
    EXPECT_EQ(Raw("C:\\out\\list.txt"), "C:\\a.ogg\r\nD:\\b c.mp3\r\n");
    std::string text = "head\n";
    JoinListText(list, text);
    EXPECT_EQ(text, "head\nC:\\a.ogg\nD:\\b c.mp3\n");
}

TEST_F(ListFileTest, ItemOperationsAreBoundsChecked) {
    CPathList list;
    AddListItem(list, "one");
    AddListItem(list, "two");
    EXPECT_EQ(GetListCount(list), 2);
    EXPECT_EQ(GetListItem(list, 1), "two");
    // With two items, 2 is the first index past the end; a bad index reads as empty text and
    // removes nothing.
    for (int bad : {-1, 2, 1000}) {
        EXPECT_EQ(GetListItem(list, bad), "") << bad;
        RemoveListItem(list, bad);
        EXPECT_EQ(GetListCount(list), 2) << bad;
    }
    RemoveListItem(list, 0);
    EXPECT_EQ(list, CPathList{"two"});
}

}  // namespace
}  // namespace pelagor::test
