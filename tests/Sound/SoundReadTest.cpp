/*
 * Checks the WAVE and Ogg readers on their own, without creating a sound device. Each reader is
 * opened on a resource and on a file through the same Open call, then asked for format and size,
 * read in pieces and reset. Broken input must give E_FAIL and exactly one known log line, which is
 * why the log is cleared before each attempt. The memory functions behind Ogg resources are also
 * called directly, at the edges of their data.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "SoundFixtures.h"
#include "Sound/OggMemory.h"
#include "Sound/SoundRead.h"

namespace pelagor::test {
namespace {

class SoundReadTest : public SoundTest {
protected:
    // The folder is a member, so it outlives the readers declared in a test body.
    std::string WriteFile(const std::string& name, const std::string& bytes) { return m_dir.Write(name, bytes); }
    TempDir m_dir;
};

// i * 7 alone would repeat every 256 bytes; i / 251 shifts it, so byte 0 is 0 but byte 256 is 1. A
// chunk that is repeated, skipped or misplaced therefore shows in the comparison.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + i / 251);
    return s;
}

TEST_F(SoundReadTest, WaveReadsInChunksFromFileAndResource) {
    WaveSpec desc;
    desc.samples = Pattern(250000);
    const std::string wave = MakeWave(desc);
    platform::testing::AddResource("#10", "TONE.WAV", wave);
    const std::string path = WriteFile("tone.wav", wave);
    for (const std::string& name : {std::string("TONE.WAV"), path}) {
        CWaveSoundRead reader;
        ASSERT_EQ(S_OK, reader.Open(0, name.c_str())) << name;
        EXPECT_EQ(reader.GetSize(), 250000u);
        EXPECT_EQ(reader.GetFormat().nSamplesPerSec, 22050u);
        std::string got(250000, '\0');
        size_t offset = 0;
        // 250000 bytes in requests of 100000: the third read comes up short, and the fourth gives
        // 0 bytes with S_OK, since the end of the data is no error.
        for (unsigned expected : {100000u, 100000u, 50000u, 0u}) {
            // Starts at 1 so that the last read has to store its 0.
            unsigned read = 1;
            ASSERT_EQ(S_OK, reader.Read(100000, reinterpret_cast<BYTE*>(&got[offset]), &read));
            EXPECT_EQ(read, expected);
            offset += read;
        }
        EXPECT_EQ(got, desc.samples) << name;
        ASSERT_EQ(S_OK, reader.Reset());
        EXPECT_EQ(reader.GetSize(), 250000u);
    }
}

TEST_F(SoundReadTest, WaveFormatsAndErrors) {
    WaveSpec adpcm;
    adpcm.tag = 2;
    adpcm.bits = 4;
    adpcm.extra = std::string(32, 'x');
    adpcm.samples = "abcd";
    platform::testing::AddResource("#10", "ADPCM.WAV", MakeWave(adpcm));
    CWaveSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, "ADPCM.WAV"));
    EXPECT_EQ(reader.GetFormat().cbSize, 32);  // a 50-byte format
    EXPECT_EQ(reader.GetFormat().wFormatTag, 2);

    WaveSpec shortFmt;
    shortFmt.fmtSize = 14;
    WaveSpec noData;
    noData.withData = false;
    // Each case fails at a different step: a format chunk of 14 bytes where PCM needs 16, a wrong
    // first tag, a file of three bytes, and a file without a data chunk.
    struct Case {
        std::string bytes;
        const char* log;
    } cases[] = {
        {MakeWave(shortFmt), "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n"},
        {"RIFX" + MakeWave(WaveSpec{}).substr(4), "  ReadMMIO error: not RIFF/WAVE format\n"},
        {"RIF", "  ReadMMIO error: mmioDescend returned 109\n"},
        {MakeWave(noData), "  WaveStartDataRead error: mmioDescend returned 109\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new name for each case, so that none opens the resource of the one before.
        const std::string name = "BAD" + std::to_string(n++) + ".WAV";
        platform::testing::AddResource("#10", name, c.bytes);
        ClearLog();
        CWaveSoundRead bad;
        EXPECT_EQ(E_FAIL, bad.Open(0, name.c_str())) << c.log;
        EXPECT_EQ(Log(), c.log);
    }
    ClearLog();
    CWaveSoundRead missing;
    EXPECT_EQ(E_FAIL, missing.Open(0, "C:\\nowhere\\missing.wav"));
    EXPECT_EQ(Log(), "  WaveOpenFile error: mmioOpen returned NULL\n");
    // After a failed Open the format can still be asked for and reads as zero channels.
    EXPECT_EQ(missing.GetFormat().nChannels, 0);
}

TEST_F(SoundReadTest, WaveDataChunkLongerThanTheFileIsCutToIt) {
    WaveSpec desc;
    desc.samples = Pattern(1000);
    // The chunk claims almost 2 GB and holds 1000 bytes. GetSize must give the real number,
    // because callers size their buffers by it.
    desc.declaredData = 0x7FFFFFF0;
    platform::testing::AddResource("#10", "LIAR.WAV", MakeWave(desc));
    CWaveSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, "LIAR.WAV"));
    EXPECT_EQ(reader.GetSize(), 1000u);
}

TEST_F(SoundReadTest, OggFormatSizeAndReads) {
    platform::testing::AddResource("#10", "#7", MakeOgg(2, 44100, 22050));
    COggSoundRead reader;
    // The number 7 without a name finds the resource "#7".
    ASSERT_EQ(S_OK, reader.Open(7, nullptr));
    const WAVEFORMATEX f = reader.GetFormat();
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.wBitsPerSample, 16);
    // 22050 frames of 4 bytes are 88200 bytes, and at 44100 Hz they last 0.5 s.
    EXPECT_EQ(reader.GetSize(), 88200u);
    EXPECT_NEAR(reader.GetDuration(), 0.5f, 1e-4f);
    EXPECT_EQ(reader.GetRemaining(), 22050u);
    std::vector<BYTE> buffer(reader.GetSize());
    unsigned read = 0;
    ASSERT_EQ(S_OK, reader.Read(10000, buffer.data(), &read));
    EXPECT_EQ(read, 10000u);
    // GetRemaining counts frames while Read counts bytes: 10000 bytes are 2500 stereo frames.
    EXPECT_EQ(reader.GetRemaining(), 22050u - 2500u);
    unsigned rest = 0;
    // Asks for 88200 bytes when 78200 are left. The read stops at the end and still succeeds.
    ASSERT_EQ(S_OK, reader.Read(unsigned(buffer.size()), buffer.data(), &rest));
    EXPECT_EQ(read + rest, 88200u);
    EXPECT_EQ(reader.GetRemaining(), 0u);
    ASSERT_EQ(S_OK, reader.Reset());
    EXPECT_EQ(reader.GetRemaining(), 22050u);

    const std::string path = WriteFile("music.ogg", MakeOgg(1, 22050, 2205));
    COggSoundRead fromFile;
    ASSERT_EQ(S_OK, fromFile.Open(0, path.c_str()));
    EXPECT_EQ(fromFile.GetSize(), 4410u);
    EXPECT_EQ(S_OK, fromFile.Close());
}

TEST_F(SoundReadTest, OggErrors) {
    // The same bytes as a resource and as a file, because the two are opened by different
    // vorbisfile calls and log different lines. A name that is neither ends at fopen.
    platform::testing::AddResource("#10", "NOISE.OGG", std::string(5000, 'n'));
    const std::string notOgg = WriteFile("noise.ogg", std::string(5000, 'n'));
    struct Case {
        int id;
        std::string name;
        const char* log;
    } cases[] = {
        {0, "", "  CCOggSoundRead::Open error: fopen call failed\n"},
        {0, "C:\\nowhere.ogg", "  CCOggSoundRead::Open error: fopen call failed\n"},
        {0, "NOISE.OGG", "  CCOggSoundRead::Open error: ov_open_callbacks returned -132\n"},
        {0, notOgg, "  CCOggSoundRead::Open error: ov_open returned -132\n"},
    };
    for (const Case& c : cases) {
        ClearLog();
        COggSoundRead reader;
        EXPECT_EQ(E_FAIL, reader.Open(c.id, c.name.c_str())) << c.name;
        EXPECT_EQ(Log(), c.log);
    }
}

TEST_F(SoundReadTest, OggMemorySeekHasTheStandardMeaningClampedToTheData) {
    const BYTE data[100] = {};
    COggSoundRead::MemorySource m{data, 100, 40};
    // The rows build on each other, so their order matters: 10 + 5 gives 15, then 15 - 20 is held
    // at 0. 50 past the end is held at 100, and INT64_MAX is added to the 0 left by the row before
    // it.
    struct Case {
        int64_t offset;
        int whence;
        uint32_t expected;
    } cases[] = {
        {10, SEEK_SET, 10}, {5, SEEK_CUR, 15}, {-20, SEEK_CUR, 0}, {-10, SEEK_END, 90},
        {50, SEEK_END, 100}, {1000, SEEK_SET, 100}, {-1, SEEK_SET, 0}, {INT64_MAX, SEEK_CUR, 100},
    };
    for (const Case& c : cases) {
        // The seek answers with the new position, not with 0 as fseek does.
        EXPECT_EQ(OggMemorySeek(&m, c.offset, c.whence), int(c.expected)) << c.offset << " " << c.whence;
        EXPECT_EQ(OggMemoryTell(&m), long(c.expected));
    }
    BYTE out[8];
    m.position = 96;
    // From 96 of 100 bytes a request for 8 gets the 4 that are left, and the next gets 0, which
    // marks the end as with fread.
    EXPECT_EQ(OggMemoryRead(out, 1, 8, &m), 4u);
    EXPECT_EQ(OggMemoryRead(out, 1, 8, &m), 0u);
}

}  // namespace
}  // namespace pelagor::test
