/*
 * Checks the mending file of the tangent cache, which holds a vertex remap and an index list, by
 * encoding and decoding it in memory, and checks how its file names are built. Broken files must
 * be refused with a reason and with the outputs untouched.
 */
#include <gtest/gtest.h>

#include "Graphics/TangentCache.h"
#include "common/TempFolders.h"

namespace {

class TangentCacheTest : public pelagor::test::PelagorTest {
protected:
    // Spells each word out low byte first, whatever the machine's byte order: 3 becomes 03 00 00
    // 00.
    static std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
        std::vector<uint8_t> out;
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
        return out;
    }
};

TEST_F(TangentCacheTest, OneTriangleMendingFileRoundTrips) {
    const std::vector<unsigned> remap = {0, 1, 2}, indices = {0, 1, 2};
    const std::vector<uint8_t> bytes = TangentCache::EncodeMending(remap, indices);
    // Each list is preceded by its count, so one triangle takes eight words, 32 bytes.
    EXPECT_EQ(bytes, Words({3, 0, 1, 2, 3, 0, 1, 2}));
    std::vector<unsigned> readRemap, readIndices;
    ASSERT_TRUE(TangentCache::DecodeMending(bytes.data(), bytes.size(), 3, &readRemap, &readIndices, nullptr));
    EXPECT_EQ(readRemap, remap);
    EXPECT_EQ(readIndices, indices);
    EXPECT_EQ(TangentCache::MendingName("reef", 12, false), "reef12.mend");
    EXPECT_EQ(TangentCache::FrameName("reef", 0, true), "reef0.tbns");
}

// Counts are checked against the file size and entries against their ranges before anything is used.
TEST_F(TangentCacheTest, BrokenMendingFilesAreRefusedWithNothingChanged) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The large counts aim at 32-bit size arithmetic: 0x40000000 * 4 wraps to 0 and would pass a
    // careless size check. With 3 source vertices a remap entry of 3 is already out of range.
    const Case cases[] = {
        {"empty", {}},
        {"vertex count past the end", Words({0x40000000, 0, 1})},
        {"huge vertex count wrapping", Words({0xffffffff, 0})},
        {"index count past the end", Words({3, 0, 1, 2, 0x7fffffff, 0, 1, 2})},
        {"trailing bytes", Words({3, 0, 1, 2, 3, 0, 1, 2, 9})},
        {"remap past the source vertices", Words({3, 0, 1, 3, 3, 0, 1, 2})},
        {"index past the split vertices", Words({3, 0, 1, 2, 3, 0, 1, 3})},
        {"part triangle", Words({3, 0, 1, 2, 2, 0, 1})},
    };
    for (const Case& c : cases) {
        // The outputs start as {7}, so a decoder that writes before its last check is caught.
        SCOPED_TRACE(c.name);
        std::vector<unsigned> remap = {7}, indices = {7};
        std::string reason;
        EXPECT_FALSE(TangentCache::DecodeMending(c.bytes.data(), c.bytes.size(), 3, &remap, &indices, &reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(remap, std::vector<unsigned>{7});
        EXPECT_EQ(indices, std::vector<unsigned>{7});
    }
}

}  // namespace
