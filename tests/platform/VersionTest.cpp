// Version information of the program's own file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "platform/Testing.h"
#include "platform/Win32.h"
#include "platform/win32/Version.h"

using pelagor::test::PelagorTest;
namespace pt = platform::testing;

namespace {

// A null module handle stands for the program that runs the test. The buffer starts zeroed, so a
// failed call gives an empty string.
std::string OwnPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// The block of a file, empty when it has none.
std::vector<char> VersionBlock(const std::string& file) {
    // Starts nonzero so that the check below proves the size query wrote a zero here, even when
    // the file has no block.
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    if (!size) return {};
    // The vector is one zero byte longer than the size handed to the read call, so it holds a byte
    // past the resource's own data.
    std::vector<char> block(size + 1, 0);
    EXPECT_TRUE(GetFileVersionInfoA(file.c_str(), handle, size, block.data()));
    return block;
}

// A VS_VERSIONINFO header with the key and padding, followed by the given value bytes.
std::string Block(const std::string& value, WORD valueLength) {
    // Room for three 16-bit fields: total length, value length and type. The type stays 0, which
    // marks a binary value.
    std::string b(6, '\0');
    for (char c : std::string("VS_VERSION_INFO")) b += std::string{c, '\0'};
    // The key takes 15 * 2 = 30 bytes after the 6 of the header, which makes 36. Its 2-byte zero
    // brings 38, and 2 more reach 40, a multiple of 4.
    b += std::string(2 + 2, '\0');  // the key's zero, then padding to 32 bits
    b += value;
    // The total is known only after the value is appended. A 52-byte value gives 92, stored low
    // byte first as 5c 00. For the value length only the low byte is written, so it must stay
    // below 256.
    b[0] = char(b.size() & 0xff);
    b[1] = char(b.size() >> 8);
    b[2] = char(valueLength & 0xff);
    return b;
}

}  // namespace

class VersionTest : public PelagorTest {};

TEST_F(VersionTest, OwnFileGivesItsFixedFileInformation) {
    VS_FIXEDFILEINFO fixed = {};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    fixed.dwFileVersionMS = fixed.dwProductVersionMS = (1u << 16) | 1u;
    fixed.dwFileVersionLS = fixed.dwProductVersionLS = 10u;
    // Resource type 16 is RT_VERSION, and name 1 is the usual one for a file's version block.
    pt::AddResource("#16", "#1", Block(std::string(reinterpret_cast<const char*>(&fixed), sizeof fixed), sizeof fixed));
    const std::vector<char> block = VersionBlock(OwnPath());
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(info->dwFileVersionMS, (1u << 16) | 1u);
    EXPECT_EQ(info->dwFileVersionLS, 10u);
    EXPECT_EQ(info->dwProductVersionMS, info->dwFileVersionMS);
    // Only the root block is kept.
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\FileVersion", &value, &length));

    // A shorter buffer gets what fits.
    std::vector<char> part(8, 'x');
    // The buffer has 8 bytes but the call is told 4, so the fifth must keep its 'x'.
    EXPECT_TRUE(GetFileVersionInfoA(OwnPath().c_str(), 0, 4, part.data()));
    EXPECT_EQ(std::string(part.data(), 4), std::string(block.data(), 4));
    EXPECT_EQ(part[4], 'x');
    // Without the added resource the same file must report no block, so the first result came from
    // AddResource.
    pt::ClearResources();
    EXPECT_TRUE(VersionBlock(OwnPath()).empty());
}

TEST_F(VersionTest, OtherFilesAndBrokenBlocksHaveNone) {
    EXPECT_TRUE(VersionBlock("C:\\no\\such\\program.exe").empty());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    pelagor::test::TempDir dir;
    dir.Write("other.exe", "not a program of ours");
    EXPECT_TRUE(VersionBlock(dir.Path() + "/other.exe").empty());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));

    // The bytes bd 04 ef fe are the signature 0xFEEF04BD, low byte first. The second case
    // announces 52 value bytes but carries 24, and the third carries 52 but announces 8. The last
    // is 16 bytes long in total and ends inside its key, with no zero character to stop a reader.
    struct Case {
        const char* what;
        std::string block;
    } broken[] = {
        {"wrong signature", Block(std::string(52, '\0'), 52)},
        {"value cut short", Block(std::string("\xbd\x04\xef\xfe", 4) + std::string(20, '\0'), 52)},
        {"value length too small", Block(std::string("\xbd\x04\xef\xfe", 4) + std::string(48, '\0'), 8)},
        {"no key end", std::string("\x10\x00\x34\x00\x00\x00", 6) + std::string("V\0V\0V\0V\0V\0", 10)},
    };
    for (const Case& c : broken) {
        pt::AddResource("#16", "#1", c.block);
        const std::vector<char> block = VersionBlock(OwnPath());
        // Reading the raw block still succeeds for these cases; it is the query for the root value
        // that has to reject them.
        ASSERT_FALSE(block.empty()) << c.what;
        void* value = nullptr;
        UINT length = 0;
        EXPECT_FALSE(VerQueryValueA(block.data(), "\\", &value, &length)) << c.what;
        pt::ClearResources();
    }
}
