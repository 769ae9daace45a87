/*
 * Reads the resources linked into the running module and checks the icon group and the language
 * table. The icon test follows the group's directory to each image by its resource id and compares
 * the directory's figures with the image itself. The language test looks at the program's shared
 * table, then loads a second one to try a translation.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Settings/SettingsLanguageTable.h"
#include "platform/D3DX9.h"
#include "platform/Win32.h"

namespace {

struct SettingsIconBlock {
    const uint8_t* bytes = nullptr;
    DWORD size = 0;
};

// Returns an empty block when the resource is missing. The bytes belong to the loaded module, so
// nobody frees them.
SettingsIconBlock FindSettingsResource(LPCSTR name, LPCSTR type) {
    HRSRC found = FindResourceA(nullptr, name, type);
    if (!found) return {};
    return {static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found))), SizeofResource(nullptr, found)};
}

// Puts a little-endian word together byte by byte, so p needs no alignment: the bytes 0x20, 0x00
// give 32.
unsigned SettingsIconWord(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

TEST(SettingsResources, GroupIconNamesItsThreeImages) {
    const SettingsIconBlock group = FindSettingsResource(MAKEINTRESOURCEA(100), RT_GROUP_ICON);
    ASSERT_NE(group.bytes, nullptr);
    // A header of 6 bytes and three entries of 14 make 48 bytes.
    ASSERT_EQ(group.size, 6u + 3u * 14u);
    EXPECT_EQ(SettingsIconWord(group.bytes), 0u);
    EXPECT_EQ(SettingsIconWord(group.bytes + 2), 1u);
    ASSERT_EQ(SettingsIconWord(group.bytes + 4), 3u);
    const unsigned sizes[] = {16, 32, 48};
    for (int i = 0; i < 3; ++i) {
        const uint8_t* entry = group.bytes + 6 + 14 * i;
        EXPECT_EQ(entry[0], sizes[i]);
        EXPECT_EQ(entry[1], sizes[i]);
        EXPECT_EQ(SettingsIconWord(entry + 6), 32u);
        // The size is a 32-bit value in two words, low word first; it must match the size of the
        // resource the entry names.
        const DWORD bytes = SettingsIconWord(entry + 8) | DWORD(SettingsIconWord(entry + 10)) << 16;
        const unsigned id = SettingsIconWord(entry + 12);
        const SettingsIconBlock image = FindSettingsResource(MAKEINTRESOURCEA(id), RT_ICON);
        ASSERT_NE(image.bytes, nullptr) << id;
        EXPECT_EQ(image.size, bytes) << id;
        D3DXIMAGE_INFO info = {};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(image.bytes, image.size, &info), D3D_OK) << id;
        EXPECT_EQ(info.Width, sizes[i]);
        EXPECT_EQ(info.Height, sizes[i]);
        EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8) << "the corners need alpha";
    }
}

TEST(SettingsResources, LanguageTableIsLoadedWithEnglishAndNoBlock) {
    CLanguageTable& table = GetSettingsLanguageTable();
    EXPECT_GE(table.GetLanguageCount(), 4u);
    EXPECT_EQ(table.GetLanguageTag(), "en");
    // No text block until the dialog selects one: texts read as written.
    EXPECT_EQ(table.GetText("Video mode selection"), "Video mode selection");
    // RCDATA 11 holds the dialog's block (a table of its own: the program's stays as it is).
    CLanguageTable own;
    // The order matters: the table is loaded, then the block and the language are selected, and
    // then the text is looked up.
    ASSERT_TRUE(own.Load("", 11));
    EXPECT_TRUE(own.SetTextBlock("Screensaver Settings Dialog"));
    EXPECT_TRUE(own.SetLanguage("de"));
    EXPECT_EQ(own.GetText("Video mode selection"), "Videomodus");
}

}  // namespace
