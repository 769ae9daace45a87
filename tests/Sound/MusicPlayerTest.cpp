#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "Sound/MusicPlayer.h"
#include "Sound/MusicTrack.h"
#include "Sound/OggStream.h"
#include "Sound/SoundObject.h"
#include "SoundFixtures.h"

namespace pelagor::test {
namespace {

using platform::testing::MixSound;

// A frame's worth of time: the clock moves and the frame advances the global timer.
void AdvanceClock(double seconds) {
    platform::testing::AdvanceClock(seconds);
    GetGlobalTimer()->Update();
}

std::vector<int> Commands(const MusicCommandQueue& q) {
    std::vector<int> out;
    for (const MusicCommand& c : q.entries) out.push_back(c.command);
    return out;
}

TEST(MusicCommandQueueTest, InterruptDropsPendingUpToTheLastInterrupt) {
    MusicCommandQueue q;
    for (int c : {4, 1, 7}) q.Push(c, false);
    EXPECT_FALSE(q.interruptPending);
    q.Push(11, true);
    EXPECT_EQ(Commands(q), std::vector<int>{11});
    EXPECT_TRUE(q.interruptPending);
    q.Push(6, false);
    q.Push(11, true);  // stops at the earlier interrupt
    EXPECT_EQ(Commands(q), (std::vector<int>{11, 6, 11}));
    EXPECT_EQ(q.Pop(), 11);
    EXPECT_FALSE(q.interruptPending);
    EXPECT_EQ(q.Pop(), 6);
    EXPECT_TRUE(q.interruptPending);  // the new front interrupts
    DestroyCommandQueue(q);
    EXPECT_TRUE(q.Empty());
    EXPECT_FALSE(q.interruptPending);
}

class MusicPlayerTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        ASSERT_EQ(S_OK, InitDirectSound(nullptr));
        platform::testing::UseFakeClock(true);
        GetGlobalTimer()->Update();
        ClearLog();
    }
    void TearDown() override {
        platform::testing::UseFakeClock(false);
        SoundTest::TearDown();
    }
    // WAVE tracks of the given lengths, as resources #21, #22, ...
    void AddWaveTracks(CMusicPlayer& player, std::initializer_list<double> seconds) {
        int id = 21;
        for (double s : seconds) {
            WaveSpec desc;
            desc.rate = 22050;
            desc.samples = Tone16(22050, s, 330.0, 0.3);
            platform::testing::AddResource("#10", ("#" + std::to_string(id)).c_str(), MakeWave(desc));
            ASSERT_TRUE(player.AddTrack(MusicTrackDescription{"", id, CMusicPlayer::kWaveTrack, 0, 100}));
            ++id;
        }
    }
    static int Volume(const CMusicPlayer& p, int track) { return p.GetTracks()[size_t(track)]->GetVolume(); }
};

TEST_F(MusicPlayerTest, WithoutBassTheOwnBackEndsAreUsed) {
    CMusicPlayer player;
    EXPECT_FALSE(player.IsBassInUse());
    EXPECT_NE(Log().find("Loading bass library FAILED!\n"), std::string::npos);
    AddWaveTracks(player, {0.5});
    ASSERT_EQ(player.GetTracks().size(), 1u);
    EXPECT_NE(player.GetTracks()[0]->GetSound(), nullptr);
    EXPECT_EQ(Volume(player, 0), 0);  // every track starts silent
    EXPECT_FALSE(player.AddTrack(MusicTrackDescription{"C:\\none.ogg", 0, CMusicPlayer::kOggTrack, 0, 100}));
    EXPECT_FALSE(player.AddTrack(MusicTrackDescription{"C:\\none.mp3", 0, CMusicPlayer::kFileTrack, 0, 100}));
    EXPECT_EQ(player.GetTracks().size(), 1u);
}

TEST_F(MusicPlayerTest, UpdateBeforeStartDoesNothing) {
    CMusicPlayer player;
    AddWaveTracks(player, {0.5});
    player.Update();
    EXPECT_EQ(player.GetState(), 0);
    EXPECT_EQ(player.GetPlayingTrack(), -1);
    EXPECT_FALSE(player.GetTracks()[0]->IsPlaying());
}

TEST_F(MusicPlayerTest, FadedSequenceFadesInWatchesFadesOutAndGoesOn) {
    CMusicPlayer player;
    AddWaveTracks(player, {3.0, 3.0, 3.0});
    player.Start(false, true);
    EXPECT_EQ(player.GetState(), CMusicPlayer::kFadeIn);
    EXPECT_EQ(player.GetPlayingTrack(), 0);
    EXPECT_TRUE(player.GetTracks()[0]->IsPlaying());
    EXPECT_EQ(Commands(player.GetQueue()), (std::vector<int>{5, 10, 6, 4, 0, 8}));
    EXPECT_EQ(Volume(player, 0), 0);
    AdvanceClock(0.5);
    player.Update();
    EXPECT_EQ(Volume(player, 0), 50);
    // A held command ends in one frame; the next frame carries on with the queue.
    AdvanceClock(0.6);
    player.Update();
    EXPECT_EQ(player.GetState(), CMusicPlayer::kIdle);
    player.Update();
    EXPECT_EQ(player.GetState(), CMusicPlayer::kPlayToFadePoint);
    EXPECT_EQ(Volume(player, 0), 100);
    // A WAVE track tells position 0: watching lasts until it stops.
    player.Update();
    EXPECT_EQ(player.GetState(), CMusicPlayer::kPlayToFadePoint);
    MixSound(3.1);
    player.Update();
    player.Update();
    EXPECT_EQ(player.GetState(), CMusicPlayer::kFadeOut);
    // The second step stops a hair before 1.5 s: counter rounding must not tip a truncation.
    const std::pair<double, int> fadeOut[] = {{0.5, 75}, {0.9995, 25}};
    for (const auto& [step, volume] : fadeOut) {
        AdvanceClock(step);
        player.Update();
        EXPECT_EQ(Volume(player, 0), volume) << step;
    }
    AdvanceClock(0.6005);
    player.Update();
    player.Update();
    // Silenced, stopped, and the next track started with the same sequence.
    EXPECT_EQ(Volume(player, 0), 0);
    EXPECT_EQ(player.GetCurrentTrack(), 1);
    EXPECT_EQ(player.GetPlayingTrack(), 1);
    EXPECT_EQ(player.GetState(), CMusicPlayer::kFadeIn);
}

TEST_F(MusicPlayerTest, UnfadedSequenceWrapsToTheFirstTrack) {
    CMusicPlayer player;
    AddWaveTracks(player, {0.5, 0.5});
    player.Start(false, false);
    EXPECT_EQ(player.GetState(), CMusicPlayer::kWaitForEnd);
    EXPECT_EQ(Volume(player, 0), 100);
    const int expected[] = {1, 0, 1};
    for (int track : expected) {
        MixSound(0.6);
        player.Update();
        EXPECT_EQ(player.GetPlayingTrack(), track);
        EXPECT_EQ(player.GetState(), CMusicPlayer::kWaitForEnd);
    }
}

TEST_F(MusicPlayerTest, FadedStopDropsTheRestAndEndsSilent) {
    CMusicPlayer player;
    AddWaveTracks(player, {5.0, 5.0});
    player.Start(false, true);
    AdvanceClock(1.1);
    player.Update();
    player.Update();
    ASSERT_EQ(player.GetState(), CMusicPlayer::kPlayToFadePoint);
    player.Stop(true);
    EXPECT_EQ(player.GetState(), CMusicPlayer::kFadeOut);
    EXPECT_EQ(Commands(player.GetQueue()), (std::vector<int>{4, 0}));
    AdvanceClock(2.1);
    player.Update();
    player.Update();
    EXPECT_EQ(player.GetState(), CMusicPlayer::kIdle);
    EXPECT_EQ(player.GetPlayingTrack(), -1);
    EXPECT_FALSE(player.GetTracks()[0]->IsPlaying());
    EXPECT_EQ(Volume(player, 0), 0);
    player.Update();
    EXPECT_EQ(player.GetPlayingTrack(), -1);
    EXPECT_EQ(player.GetCurrentTrack(), 0);
}

TEST_F(MusicPlayerTest, StopWhileIdleOnALoopDoesNothingAndNextSkips) {
    CMusicPlayer player;
    AddWaveTracks(player, {0.5, 0.5});
    player.Start(true, false);
    EXPECT_EQ(player.GetState(), CMusicPlayer::kIdle);
    player.Stop(false);
    EXPECT_TRUE(player.GetTracks()[0]->IsPlaying());
    player.Next(true, false);
    EXPECT_EQ(player.GetCurrentTrack(), 1);
    EXPECT_EQ(player.GetPlayingTrack(), 1);
    EXPECT_TRUE(player.GetTracks()[1]->IsPlaying());
    player.StopNow();  // idle: nothing to interrupt
    EXPECT_TRUE(player.GetTracks()[1]->IsPlaying());
}

TEST_F(MusicPlayerTest, VolumeRangeAndPlayerVolume) {
    CMusicTrack bare;
    bare.SetVolumeRange(20, 60);
    bare.SetVolume(50);
    EXPECT_EQ(bare.GetVolume(), 40);
    EXPECT_EQ(bare.GetPosition(), 0.0f);
    EXPECT_FALSE(bare.IsPlaying());

    CMusicPlayer player;
    AddWaveTracks(player, {1.0});
    player.Start(true, false);
    player.SetVolume(70);
    EXPECT_EQ(Volume(player, 0), 70);
    EXPECT_EQ(player.GetTracks()[0]->GetPosition(), 0.0f);
    EXPECT_NEAR(player.GetTracks()[0]->GetDuration(), 1.0f, 1e-3f);
}

TEST_F(MusicPlayerTest, TwoThreadsStartStopAndSkipWithoutLossOrHang) {
    // Real time here: the stream threads and their watchers run freely.
    platform::testing::UseFakeClock(false);
    platform::testing::AddResource("#10", "#31", MakeOgg(1, 22050, 22050 / 2));
    platform::testing::AddResource("#10", "#32", MakeOgg(2, 44100, 44100 / 4));
    std::atomic<int> steps{0};
    {
        CMusicPlayer player;
        ASSERT_TRUE(player.AddTrack(MusicTrackDescription{"", 31, CMusicPlayer::kOggTrack, 0, 100}));
        ASSERT_TRUE(player.AddTrack(MusicTrackDescription{"", 32, CMusicPlayer::kOggTrack, 10, 90}));
        COggStream* shared = player.GetTracks()[0]->GetOggStream();
        std::mutex playerLock;  // the player is single-threaded; its streams are not
        auto worker = [&](unsigned seed) {
            std::mt19937 random(seed);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
            while (std::chrono::steady_clock::now() < until) {
                const unsigned op = random() % 9;
                if (op < 5) {
                    std::lock_guard<std::mutex> g(playerLock);
                    if (op == 0) player.Start(random() % 2, random() % 2);
                    if (op == 1) player.Stop(random() % 2);
                    if (op == 2) player.Next(random() % 2, false);
                    if (op == 3) player.StopNow();
                    player.Update();
                } else if (op == 5) {
                    shared->Play(random() % 2);
                } else if (op == 6) {
                    shared->Stop();
                } else if (op == 7) {
                    shared->Pause();
                } else {
                    shared->Resume();
                }
                ++steps;
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 6));
            }
        };
        std::thread a(worker, 1u), b(worker, 2u);
        a.join();
        b.join();
        // Everything still answers, and destruction joins every thread.
        shared->Stop();
        EXPECT_FALSE(shared->IsPlaying());
    }
    EXPECT_GT(steps.load(), 50);
}

}  // namespace
}  // namespace pelagor::test
