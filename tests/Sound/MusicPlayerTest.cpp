/*
 * Drives the music player frame by frame: a start, stop or skip queues commands, which run until
 * one has to be held, such as a fade or a wait, and Update takes them further. Time comes from two
 * places that tests move separately: AdvanceClock steps a fake clock that fades follow, while
 * MixSound plays sound forward so that a WAVE track can reach its end. The last test instead runs
 * streams in real time under two worker threads. In Start the first argument loops the track and
 * the second fades.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <shared_mutex>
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
    // The interrupt at the front shields what waits behind it, so 6 stays.
    EXPECT_EQ(Commands(q), (std::vector<int>{11, 6, 11}));
    EXPECT_EQ(q.Pop(), 11);
    // The flag follows the front entry after each pop: 6 was pushed without interrupt, so it
    // clears.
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
            // Registered under the track's id behind a '#'. Ids begin at 21 on every call, so a
            // second call in one test would name the same resources again.
            platform::testing::AddResource("#10", ("#" + std::to_string(id)).c_str(), MakeWave(desc));
            // Leaves only this helper on failure, not the calling test.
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
    EXPECT_EQ(Volume(player, 0), 0);  // every track starts silent
    EXPECT_FALSE(player.AddTrack(MusicTrackDescription{"C:\\none.ogg", 0, CMusicPlayer::kOggTrack, 0, 100}));
    EXPECT_FALSE(player.AddTrack(MusicTrackDescription{"C:\\none.mp3", 0, CMusicPlayer::kFileTrack, 0, 100}));
    EXPECT_NE(Log().find("Music track \"C:\\none.mp3\" not found: not added\n"), std::string::npos);
    EXPECT_EQ(player.GetTracks().size(), 1u);
    // Listed, and opened as a sound when it plays.
    EXPECT_FALSE(player.GetTracks()[0]->IsOpen());
    player.Start(true, false);
    EXPECT_NE(player.GetTracks()[0]->GetSound(), nullptr);
}

// Only the playing track is open; the volume and mute given to a closed track reach its back-end
// when it opens, and a track closed on the way keeps them.
TEST_F(MusicPlayerTest, OneTrackIsOpenAtATimeAndKeepsItsVolumeAndMute) {
    CMusicPlayer player;
    AddWaveTracks(player, {0.5, 0.5});
    player.ToggleMute();
    player.Start(true, false);
    // Not used past Next, which closes track 0; the sound is fetched afresh once that track is
    // open again.
    SoundObject* first = player.GetTracks()[0]->GetSound();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsMuted());
    EXPECT_FALSE(player.GetTracks()[1]->IsOpen());
    player.Next(true, false);
    EXPECT_FALSE(player.GetTracks()[0]->IsOpen());
    SoundObject* second = player.GetTracks()[1]->GetSound();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->IsMuted());
    EXPECT_TRUE(second->IsPlaying());
    player.ToggleMute();
    EXPECT_FALSE(second->IsMuted());
    // Two tracks, so the skip from 1 wraps to 0. Track 0 was closed while the mute was lifted, and
    // must reopen unmuted and at full volume.
    player.Next(true, false);
    ASSERT_NE(player.GetTracks()[0]->GetSound(), nullptr);
    EXPECT_FALSE(player.GetTracks()[0]->GetSound()->IsMuted());
    EXPECT_EQ(player.GetTracks()[0]->GetSound()->GetVolume(), 100);
    EXPECT_EQ(Volume(player, 1), 0);  // silenced before it closed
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
    // The fade in has already been taken and is under way; these commands wait behind it.
    EXPECT_EQ(Commands(player.GetQueue()), (std::vector<int>{5, 10, 6, 4, 0, 8}));
    EXPECT_EQ(Volume(player, 0), 0);
    AdvanceClock(0.5);
    player.Update();
    // Fading in takes one second: 0.5 s gives 50, and the 0.6 s that follow carry it past the end,
    // where it rests at 100.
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
    // Mixing 3.1 s runs the 3-second sound out. The first Update notices that it stopped and ends
    // the watching, the second begins the fade out.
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
    // Brings the fade to 2.1 s, past its end: one Update closes it, the next works through the
    // queue as far as the next track's fade in.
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
    // Each 0.6 s mix outlasts a 0.5 s track, and one Update must then both end the wait and leave
    // the next track playing; after track 1 comes 0.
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
    // The stop replaces what was left of the sequence, next track included, and its fade begins at
    // once rather than on the next Update.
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
    // One more frame must not bring the music back: the playing track stays -1, which means none,
    // while the current track keeps its place in the list.
    player.Update();
    EXPECT_EQ(player.GetPlayingTrack(), -1);
    EXPECT_EQ(player.GetCurrentTrack(), 0);
}

TEST_F(MusicPlayerTest, StopWhileIdleOnALoopDoesNothingAndNextSkips) {
    CMusicPlayer player;
    AddWaveTracks(player, {0.5, 0.5});
    player.Start(true, false);
    EXPECT_EQ(player.GetState(), CMusicPlayer::kIdle);
    // A looping start holds no command, so the state is idle while the track plays, and a stop
    // finds nothing to act on; Next does work from here.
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
    // The volume is a share of the range: 20 + 50 % of (60 - 20) = 40.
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
        // The stream of the open track: the player closes it when another track starts.
        auto openStream = [&player]() -> COggStream* {
            // While the workers run, call this only with playerLock held, shared or exclusive: a
            // player call on the other thread could otherwise close the stream while the pointer
            // is in use.
            for (CMusicTrack* track : player.GetTracks())
                if (track->GetOggStream()) return track->GetOggStream();
            return nullptr;
        };
        // The player is single-threaded; its streams are not: stream calls share the lock.
        std::shared_mutex playerLock;
        auto worker = [&](unsigned seed) {
            std::mt19937 random(seed);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
            while (std::chrono::steady_clock::now() < until) {
                const unsigned op = random() % 9;
                if (op < 5) {
                    // Exclusive, because these calls may open and close tracks and with them the
                    // streams. Draw 4 does nothing but the Update.
                    std::unique_lock<std::shared_mutex> g(playerLock);
                    if (op == 0) player.Start(random() % 2, random() % 2);
                    if (op == 1) player.Stop(random() % 2);
                    if (op == 2) player.Next(random() % 2, false);
                    if (op == 3) player.StopNow();
                    player.Update();
                } else {
                    // Shared, so both workers can be inside the same stream's calls at once, while
                    // no player call can close that stream meanwhile.
                    std::shared_lock<std::shared_mutex> g(playerLock);
                    if (COggStream* shared = openStream()) {
                        if (op == 5) shared->Play(random() % 2);
                        if (op == 6) shared->Stop();
                        if (op == 7) shared->Pause();
                        if (op == 8) shared->Resume();
                    }
                }
                ++steps;
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 6));
            }
        };
        std::thread a(worker, 1u), b(worker, 2u);
        // The player is used without the lock below, so both workers must be joined first.
        a.join();
        b.join();
        // Everything still answers, and destruction joins every thread.
        player.Start(false, false);
        COggStream* shared = openStream();
        ASSERT_NE(shared, nullptr);
        shared->Stop();
        EXPECT_FALSE(shared->IsPlaying());
    }
    // Sleeps of at most 5 ms leave room for hundreds of turns in 1.5 s, so a count this low means
    // that calls hung or waited long.
    EXPECT_GT(steps.load(), 50);
}

}  // namespace
}  // namespace pelagor::test
