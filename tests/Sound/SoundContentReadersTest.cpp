// The built sounds through the program's own readers: the ambient fills its static buffer with
// the loading bar moving evenly, and the music streams round its loop without a gap.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include "Sound/OggStream.h"
#include "SoundDecoding.h"
#include "SoundFixtures.h"

namespace pelagor::test {
namespace {

class SoundContentReadersTest : public SoundTest {
protected:
    void TearDown() override {
        GetSoundObjects().m_pLoadingProgressHandler = nullptr;
        platform::testing::UseFakeClock(false);
        SoundTest::TearDown();
    }
};

struct ProgressCounter : SoundObject::CLoadingProgressHandler {
    int calls = 0;
    void OnLoadingProgress(int, int) override { ++calls; }
};

TEST_F(SoundContentReadersTest, TheAmbientFillsItsBufferInAboutOneHundredTwentyThreeSteps) {
    ASSERT_EQ(S_OK, InitDirectSound(nullptr));
    ProgressCounter progress;
    GetSoundObjects().m_pLoadingProgressHandler = &progress;
    SoundObject ambient;
    ASSERT_EQ(S_OK, ambient.Create(0, "ambient01.ogg", SoundObject::kOgg, false, false));
    EXPECT_GE(progress.calls, 122);
    EXPECT_LE(progress.calls, 124);
    EXPECT_EQ(ambient.GetCaps().dwBufferBytes, 12300000u);
    EXPECT_NEAR(ambient.GetDuration(), 69.7279f, 1e-3f);

    // The buffer holds exactly what the codec decodes.
    const DecodedSound decoded = DecodeOggBytes(RcdataResource("ambient01.ogg"));
    ASSERT_EQ(decoded.samples.size() * 2, 12300000u);
    void* data = nullptr;
    DWORD bytes = 0;
    ASSERT_EQ(DS_OK, ambient.GetBuffer()->Lock(0, 0, &data, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));
    EXPECT_EQ(std::memcmp(data, decoded.samples.data(), bytes), 0);
    ambient.GetBuffer()->Unlock(data, bytes, nullptr, 0);
}

bool WaitForSoundContent(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(SoundContentReadersTest, TheMusicStreamsRoundItsLoopWithoutAGap) {
    TempDir dir;
    const std::string path = dir.Path() + "/mix.wav";
    platform::testing::SetSoundOutput(platform::testing::SoundOutput::WavFile, path);
    ASSERT_EQ(S_OK, InitDirectSound(nullptr));
    platform::testing::UseFakeClock(true);
    const DecodedSound music = DecodeOggBytes(RcdataResource("Shark_loop.ogg"));
    const size_t frames = music.Frames();
    ASSERT_GT(frames, 0u);

    COggStream ogg;
    ASSERT_TRUE(ogg.Init());
    ASSERT_TRUE(ogg.Open(0, "Shark_loop.ogg"));
    ASSERT_TRUE(ogg.Play(true));
    DirectSoundStream& ring = *ogg.GetStream();
    const auto toppedUp = [&] { return ring.GetAvailableSize() <= COggStream::kQueueThreshold; };
    // A quarter of a second at a time, the clock kept with the mix, the ring refilled between.
    const double step = 0.25;
    const size_t total = frames + 2 * 44100;
    for (size_t mixed = 0; mixed < total; mixed += size_t(step * 44100)) {
        ASSERT_TRUE(WaitForSoundContent(toppedUp)) << "at frame " << mixed;
        platform::testing::MixSound(step);
        platform::testing::AdvanceClock(step);
        ASSERT_EQ(ogg.GetState(), 4) << "at frame " << mixed;
    }
    ASSERT_TRUE(ogg.Stop());

    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string wav = bytes.str();
    ASSERT_GE(wav.size(), 44 + total * 4);
    // Every frame mixed is the music's, in order and round the loop (the mixer's scale may move
    // a sample by one step).
    size_t wrong = 0, firstWrong = 0;
    for (size_t i = 0; i < total * 2; ++i) {
        int16_t heard;
        std::memcpy(&heard, wav.data() + 44 + i * 2, 2);
        if (std::abs(int(heard) - int(music.samples[i % (frames * 2)])) > 2 && wrong++ == 0) firstWrong = i / 2;
    }
    EXPECT_EQ(wrong, 0u) << "first differing frame " << firstWrong << " of a loop of " << frames;
}

}  // namespace
}  // namespace pelagor::test
