#pragma once
// Sound fixtures made on the spot: WAVE files of any shape and Ogg Vorbis streams.
#include <cstdint>
#include <string>

#include "common/TempFolders.h"

namespace pelagor::test {

struct WaveSpec {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    std::string samples;
    uint32_t fmtSize = 16;       // below 16: the 'fmt ' chunk is cut to that size
    std::string extra;           // extra format bytes (non-PCM: preceded by their count)
    bool withData = true;
    int64_t declaredData = -1;   // the data chunk's size field; -1: the real size
};
std::string MakeWave(const WaveSpec& desc);

// 16-bit mono samples of a sine tone.
std::string Tone16(uint32_t rate, double seconds, double hz, double amplitude);

// An Ogg Vorbis stream of a tone; extraGranule inflates the final granule position, so the
// stream claims more samples than it holds.
std::string MakeOgg(int channels, long rate, long frames, int64_t extraGranule = 0);

// The log text written since `from`, without the time prefix of each line.
std::string LogLinesSince(size_t from);
size_t LogLength();

}  // namespace pelagor::test

#include "Sound/DirectSoundDevice.h"
#include "Sound/SoundObject.h"
#include "Utils/ProcessWideTesting.h"
#include "platform/Testing.h"

namespace pelagor::test {

// Fresh sound state per test: silent output mixed only when the test says, no device yet.
class SoundTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        ResetAll();
        platform::testing::SetSoundOutput(platform::testing::SoundOutput::Silent);
        platform::testing::SetSoundMixing(platform::testing::SoundMixing::Manual);
        m_logStart = LogLength();
    }
    void TearDown() override {
        ResetAll();
        PelagorTest::TearDown();
    }
    static void ResetAll() {
        ResetProcessWide<CSoundObjects>();
        ResetProcessWide<CDirectSoundGlobals>();
        platform::testing::ResetSound();
    }
    std::string Log() const { return LogLinesSince(m_logStart); }
    void ClearLog() { m_logStart = LogLength(); }

private:
    size_t m_logStart = 0;
};

}  // namespace pelagor::test
