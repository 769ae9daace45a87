/*
 * Builds a small WAVE image and reads it through the mmio calls twice, from memory and from disk,
 * expecting the same answers. Each pass descends into the RIFF chunk and uses the result as the
 * parent for finding chunks inside it. It then seeks back to the data and drains it through the
 * I/O buffer. In that stretch the position lives in a copy taken by mmioGetInfo, which mmioSetInfo
 * must hand back before ordinary seeks and reads go on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/TempFolders.h"
#include "platform/Multimedia.h"

namespace pelagor::test {
namespace {

class MmioTest : public PelagorTest {};

// The size field counts the body without its pad byte: "odd" is stored with size 3 but takes up 4
// bytes. The id must have at least four characters.
std::string Chunk(const char* id, const std::string& body) {
    std::string s(id, 4);
    const uint32_t n = uint32_t(body.size());
    s.append(reinterpret_cast<const char*>(&n), 4);
    s += body;
    if (body.size() & 1) s += '\0';
    return s;
}

// RIFF/WAVE with an odd-sized chunk before 'data', so the search must skip its pad byte.
const std::string kFile = Chunk("RIFF", "WAVE" + Chunk("fmt ", std::string(16, 'f')) + Chunk("junk", "odd") +
                                            Chunk("data", std::string(20000, 'd')));

TEST_F(MmioTest, DescendsFindsAndReadsOnMemoryAndDisk) {
    TempDir dir;
    const std::string path = dir.Write("file.wav", kFile);
    std::string memory = kFile;
    for (bool onDisk : {false, true}) {
        MMIOINFO info{};
        info.fccIOProc = FOURCC_MEM;
        info.cchBuffer = LONG(memory.size());
        info.pchBuffer = memory.data();
        HMMIO h = onDisk ? mmioOpenA(const_cast<char*>(path.c_str()), nullptr, MMIO_ALLOCBUF | MMIO_READ)
                         : mmioOpenA(nullptr, &info, MMIO_READWRITE);
        ASSERT_NE(h, nullptr);
        MMCKINFO riff{};
        ASSERT_EQ(0u, mmioDescend(h, &riff, nullptr, 0));
        EXPECT_EQ(riff.fccType, mmioFOURCC('W', 'A', 'V', 'E'));
        EXPECT_EQ(riff.dwDataOffset, 8u);
        MMCKINFO data{};
        data.ckid = mmioFOURCC('d', 'a', 't', 'a');
        ASSERT_EQ(0u, mmioDescend(h, &data, &riff, MMIO_FINDCHUNK));
        EXPECT_EQ(data.cksize, 20000u);
        MMCKINFO missing{};
        missing.ckid = mmioFOURCC('n', 'o', 'n', 'e');
        // A search starts at the current position, so it is put back to the first inner chunk: 8
        // bytes of RIFF header plus 4 of form type give 12.
        EXPECT_EQ(mmioSeek(h, LONG(riff.dwDataOffset + 4), SEEK_SET), LONG(riff.dwDataOffset + 4));
        EXPECT_EQ(UINT(MMIOERR_CHUNKNOTFOUND), mmioDescend(h, &missing, &riff, MMIO_FINDCHUNK));

        // Reading through the I/O buffer, refilling it as the reader of sounds does.
        ASSERT_EQ(mmioSeek(h, LONG(data.dwDataOffset), SEEK_SET), LONG(data.dwDataOffset));
        MMIOINFO io{};
        ASSERT_EQ(0u, mmioGetInfo(h, &io, 0));
        size_t got = 0;
        while (got < 20000) {
            if (io.pchNext == io.pchEndRead) {
                ASSERT_EQ(0u, mmioAdvance(h, &io, MMIO_READ));
                // A refill that brought nothing would otherwise let the loop read past the buffer.
                ASSERT_NE(io.pchNext, io.pchEndRead);
            }
            EXPECT_EQ(*io.pchNext++, 'd');
            ++got;
        }
        ASSERT_EQ(0u, mmioSetInfo(h, &io, 0));
        // "data" is the last chunk and its size is even, so its end is also the end of the file.
        EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), LONG(kFile.size()));
        EXPECT_EQ(mmioSeek(h, 0, SEEK_END), LONG(kFile.size()));
        char c;
        EXPECT_EQ(mmioRead(h, &c, 1), 0);
        EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
        EXPECT_EQ(0u, mmioClose(h, 0));
    }
    EXPECT_EQ(mmioOpenA(const_cast<char*>("C:\\missing.wav"), nullptr, MMIO_READ), nullptr);
}

}  // namespace
}  // namespace pelagor::test
