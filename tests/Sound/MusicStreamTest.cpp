/*
 * Tests the sound ring and the Ogg stream that decodes into it. A decoding thread keeps the ring
 * filled and a watcher stops the buffer once the fake clock says that everything written has been
 * played, so tests move time with AdvanceClock and then poll with WaitFor until the threads have
 * caught up. MixSound is the other lever: it moves the play cursor, which frees room in the ring.
 * The states checked as numbers are 1 stopped, 2 playing once, 3 ending, 4 looping and 6 paused.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Sound/DirectSoundStream.h"
#include "Sound/OggStream.h"
#include "SoundFixtures.h"

// Reads and sets what the ring keeps between calls.
struct DirectSoundStreamProbe {
    static unsigned& WriteCursor(DirectSoundStream& s) { return s.m_dwWriteCursor; }
    static unsigned Written(DirectSoundStream& s) { return s.m_dwWritten; }
    static DWORD PlayStart(DirectSoundStream& s) { return s.m_dwPlayStart; }
    static IDirectSoundBuffer* Buffer(DirectSoundStream& s) { return s.m_pSoundBuffer; }
};

namespace pelagor::test {
namespace {

using Probe = DirectSoundStreamProbe;
using platform::testing::AdvanceClock;
using platform::testing::MixSound;

// Polls on the real clock: the sound threads run on their own.
bool WaitFor(const std::function<bool()>& done, double seconds = 5.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tried before the deadline is looked at, so one that already holds succeeds
    // whatever the time.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

WAVEFORMATEX Stereo44() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    // Two 16-bit channels make 4 bytes a frame; 44100 * 4 = 176400 bytes a second, and a ring of
    // three seconds holds 529200.
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 176400;
    return f;
}

class MusicStreamTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        ASSERT_EQ(S_OK, InitDirectSound(nullptr));
        platform::testing::UseFakeClock(true);
        ClearLog();
    }
    void TearDown() override {
        platform::testing::UseFakeClock(false);
        SoundTest::TearDown();
    }
};

TEST_F(MusicStreamTest, RingSizeRegionsAndFreeSpace) {
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(GetDirectSoundGlobals().m_pDS, Stereo44()));
    EXPECT_EQ(stream.GetRingSize(), 529200u);
    // Play cursor on the write cursor: the whole ring is free.
    EXPECT_EQ(stream.GetAvailableSize(), 529200u);

    Probe::Buffer(stream)->SetCurrentPosition(100000);
    Probe::WriteCursor(stream) = 500000;
    // 400000 bytes lie between the play and write cursors, so 529200 - 400000 = 129200 are free.
    EXPECT_EQ(stream.GetAvailableSize(), 129200u);
    std::string data(40960, '\0');
    // The pattern repeats every 256 bytes, and the split at 29200 isn't a multiple of that, so a
    // second part copied from the wrong place would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + 1);
    ASSERT_TRUE(stream.AddSoundData(reinterpret_cast<const BYTE*>(data.data()), unsigned(data.size())));
    // The write wraps: 529200 - 500000 = 29200 bytes fit at the end, and the other 11760 go to the
    // start.
    EXPECT_EQ(Probe::WriteCursor(stream), 11760u);

    void* p = nullptr;
    DWORD n = 0;
    Probe::Buffer(stream)->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
    const std::string ring(static_cast<char*>(p), n);
    Probe::Buffer(stream)->Unlock(p, n, nullptr, 0);
    EXPECT_EQ(ring.substr(500000, 29200), data.substr(0, 29200));
    EXPECT_EQ(ring.substr(0, 11760), data.substr(29200));

    // More than is free is refused whole.
    EXPECT_EQ(stream.GetAvailableSize(), 88240u);
    // 129200 - 40960 = 88240 are left, so this is one byte too many.
    std::string big(88241, '\0');
    EXPECT_FALSE(stream.AddSoundData(reinterpret_cast<const BYTE*>(big.data()), unsigned(big.size())));
    EXPECT_NE(Log().find("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n"), std::string::npos);
    // The final silence is a tenth of a second.
    const unsigned before = Probe::Written(stream);
    EXPECT_TRUE(stream.AddSilence());
    EXPECT_EQ(Probe::Written(stream) - before, 17640u);
}

TEST_F(MusicStreamTest, WatcherStopsOnlyOncePlayedEverythingWritten) {
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(GetDirectSoundGlobals().m_pDS, Stereo44()));
    std::string second(176400, '\1');
    ASSERT_TRUE(stream.AddSoundData(reinterpret_cast<const BYTE*>(second.data()), unsigned(second.size())));
    ASSERT_TRUE(stream.Play());
    AdvanceClock(0.5);
    // Gives the watcher real time to make a wrong stop; WaitFor can't prove that something doesn't
    // happen.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_FALSE(stream.IsDrained());
    // 1.1 s in all, past the one second written. Draining also sets both counters back to 0.
    AdvanceClock(0.6);
    ASSERT_TRUE(WaitFor([&] { return stream.IsDrained(); }));
    EXPECT_EQ(Probe::WriteCursor(stream), 0u);
    EXPECT_EQ(Probe::Written(stream), 0u);
}

class OggStreamTest : public MusicStreamTest {
protected:
    // Mono 16-bit at 22050 Hz unless told: 44100 bytes a second.
    std::unique_ptr<COggStream> Open(double seconds, int channels = 1, long rate = 22050) {
        platform::testing::AddResource("#10", "#9", MakeOgg(channels, rate, long(rate * seconds)));
        auto ogg = std::make_unique<COggStream>();
        // EXPECT, because ASSERT needs a function that returns nothing.
        EXPECT_TRUE(ogg->Init());
        EXPECT_TRUE(ogg->Open(9, nullptr));
        return ogg;
    }
};

TEST_F(OggStreamTest, OneShotEndsThroughEndingToStopped) {
    auto ogg = Open(1.0);
    EXPECT_EQ(ogg->GetState(), 1);
    ASSERT_TRUE(ogg->Play(false));
    // One second of music fits the two first refills: the end is queued with its silence.
    ASSERT_TRUE(WaitFor([&] { return ogg->GetState() == 3; }));
    // 44100 bytes of music and a tenth of a second of silence, 4410, make 1.1 s, so the 1.2 s step
    // below passes the end.
    EXPECT_EQ(Probe::Written(*ogg->GetStream()), 44100u + 4410u);
    EXPECT_TRUE(ogg->IsPlaying());
    AdvanceClock(1.2);
    ASSERT_TRUE(WaitFor([&] { return ogg->GetState() == 1; }));
    EXPECT_TRUE(ogg->GetStream()->IsDrained());
    EXPECT_FALSE(ogg->IsPlaying());
    // A later play starts from the beginning.
    ASSERT_TRUE(ogg->Play(false));
    EXPECT_TRUE(ogg->IsPlaying());
}

TEST_F(OggStreamTest, LoopRewindsAndNeverEnds) {
    auto ogg = Open(1.0);
    ASSERT_TRUE(ogg->Play(true));
    EXPECT_EQ(ogg->GetState(), 4);
    for (int i = 0; i < 8; ++i) {
        // Both advance together: the mix frees room in the ring and the clock tells the watcher
        // how much was played. The sleep lets the decoding thread refill in real time.
        MixSound(0.5);
        AdvanceClock(0.5);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ASSERT_EQ(ogg->GetState(), 4) << i;
    }
    EXPECT_TRUE(ogg->GetStream()->IsPlaying());
    // Four seconds of a one-second piece went through the ring.
    EXPECT_TRUE(WaitFor([&] { return Probe::Written(*ogg->GetStream()) > 4 * 44100u; }));
}

TEST_F(OggStreamTest, StarvedStreamRestartsOnceRefilled) {
    auto ogg = Open(6.0, 2, 44100);
    ASSERT_TRUE(ogg->Play(false));
    DirectSoundStream& stream = *ogg->GetStream();
    ASSERT_TRUE(WaitFor([&] { return stream.GetAvailableSize() <= 81920; }));
    // The start time serves as a mark: a restart sets a new one, which tells it apart from a
    // buffer that never stopped.
    const DWORD firstStart = Probe::PlayStart(stream);
    // Four seconds pass with the ring's three: the watcher stops the starved buffer, and the
    // decoding thread starts it again once more than 81920 bytes are queued.
    AdvanceClock(4.0);
    ASSERT_TRUE(WaitFor([&] { return Probe::PlayStart(stream) != firstStart && stream.IsPlaying(); }));
    EXPECT_EQ(ogg->GetState(), 2);
    EXPECT_GT(Probe::Written(stream), 81920u);
}

TEST_F(OggStreamTest, StarvedSmallRingRestartsWhenFilledAsFarAsItGoes) {
    // A 22050 Hz mono ring holds 132300 bytes: refilled to its threshold it queues exactly
    // 81920, which must still restart it.
    auto ogg = Open(8.0);
    ASSERT_TRUE(ogg->Play(false));
    DirectSoundStream& stream = *ogg->GetStream();
    const DWORD firstStart = Probe::PlayStart(stream);
    // Longer than the ring's three seconds but only half the piece, so the buffer stops for want
    // of data and not at the music's end.
    AdvanceClock(4.0);
    ASSERT_TRUE(WaitFor([&] { return Probe::PlayStart(stream) != firstStart && stream.IsPlaying(); }));
    EXPECT_EQ(ogg->GetState(), 2);
}

TEST_F(OggStreamTest, PauseResumeAndStopStates) {
    auto ogg = Open(5.0);
    ASSERT_TRUE(ogg->Play(true));
    ASSERT_TRUE(ogg->Pause());
    EXPECT_EQ(ogg->GetState(), 6);
    EXPECT_FALSE(ogg->IsPlaying());
    ASSERT_TRUE(ogg->Resume());
    // Back to looping, not to 2: the pause remembers how the stream was played.
    EXPECT_EQ(ogg->GetState(), 4);
    ASSERT_TRUE(ogg->Stop());
    EXPECT_EQ(ogg->GetState(), 1);
    EXPECT_NEAR(ogg->GetDuration(), 5.0f, 1e-3f);
    EXPECT_EQ(ogg->GetPosition(), 0.0f);
}

TEST_F(OggStreamTest, MissingMusicFailsToOpenAndPlay) {
    COggStream ogg;
    ASSERT_TRUE(ogg.Init());
    EXPECT_FALSE(ogg.Open(0, "C:\\nowhere\\missing.ogg"));
    EXPECT_NE(Log().find("m_pOggStream->Open 0 C:\\nowhere\\missing.ogg FAILED: "), std::string::npos);
    // A failed open leaves nothing to play, and Play must say so instead of starting.
    EXPECT_FALSE(ogg.Play(false));
    EXPECT_FALSE(ogg.IsPlaying());
}

}  // namespace
}  // namespace pelagor::test
