// The frame update: the picture, sounds and music fade in over three seconds, the music starts
// once (also when the first frame comes late), and the clear colour follows the fog's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ProductTestSupport.h"
#include "Sound/DirectSoundDevice.h"
#include "Sound/MusicPlayer.h"
#include "Sound/MusicTrack.h"
#include "Sound/SoundObject.h"
#include "Utils/ProcessWideTesting.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

// A short silent 16-bit mono WAVE file.
std::string FrameUpdateSilence() {
    const uint32_t samples = 4000, dataBytes = samples * 2;
    std::string w = "RIFF";
    const auto u32 = [&w](uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&w](uint16_t v) { w.append(reinterpret_cast<const char*>(&v), 2); };
    u32(36 + dataBytes);
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(22050);
    u32(44100);
    u16(2);
    u16(16);
    w += "data";
    u32(dataBytes);
    w.append(dataBytes, '\0');
    return w;
}

class FrameUpdateTest : public ProductTest {
protected:
    void SetUp() override {
        ProductTest::SetUp();
        platform::testing::SetSoundOutput(platform::testing::SoundOutput::Silent);
        ASSERT_EQ(InitDirectSound(nullptr), S_OK);
        platform::testing::AddResource("#10", "#21", FrameUpdateSilence());
    }
    void TearDown() override {
        if (m_app) {
            delete m_app->m_pMusicPlayer;
            m_app->m_pMusicPlayer = nullptr;
        }
        ProductTest::TearDown();
        ReleaseDirectSound();
        platform::testing::ResetSound();
    }
    // An application with sounds started and one music track, not yet run.
    CProductProbe& Prepared(bool musicOn, int usePlaylist = 0) {
        CProductProbe& app = MakeApp();
        app.m_Settings.Get("MusicVolumePercentage") = Node::Value(80);
        app.m_Settings.Get("UsePlaylist") = Node::Value(usePlaylist);
        app.m_bSoundReady = 1;
        app.m_bMusicReady = musicOn;
        app.m_pMusicPlayer = new CMusicPlayer();
        EXPECT_TRUE(app.m_pMusicPlayer->AddTrack(MusicTrackDescription{"", 21, CMusicPlayer::kWaveTrack, 0, 100}));
        return app;
    }
    static void FrameAt(CProductProbe& app, float seconds) {
        app.m_Timer.SetTime(seconds);
        app.UpdateFrame();
    }
    static int TrackVolume(CProductProbe& app) { return app.m_pMusicPlayer->GetTracks()[0]->GetVolume(); }
    static bool MusicStarted(CProductProbe& app) { return app.m_pMusicPlayer->GetCurrentTrack() == 0; }
};

TEST_F(FrameUpdateTest, HalfwayThroughTheFade) {
    CProductProbe& app = Prepared(true);
    FrameAt(app, 1.5f);
    EXPECT_TRUE(MusicStarted(app));
    FrameAt(app, 1.5f);
    EXPECT_EQ(app.soundVolumes, (std::vector<int>{50, 50}));
    EXPECT_FLOAT_EQ(app.m_fFadeProgress, std::sin(0.25f * 3.1415927f));
    EXPECT_EQ(TrackVolume(app), int(80 * std::sin(0.25f * 3.1415927f)));
}

TEST_F(FrameUpdateTest, AfterTheFadeEverythingStaysAtItsLevel) {
    CProductProbe& app = Prepared(true);
    FrameAt(app, 1.0f);
    app.m_fFadeProgress = 0.5f;
    FrameAt(app, 3.0f);
    FrameAt(app, 4.0f);
    EXPECT_EQ(app.soundVolumes.back(), 100);
    EXPECT_EQ(app.soundVolumes.size(), 3u);
    EXPECT_EQ(TrackVolume(app), 80);
    EXPECT_EQ(app.m_fFadeProgress, 0.5f);  // the cameras' step owns it after the fade
}

TEST_F(FrameUpdateTest, MusicSwitchedOffNeverStarts) {
    CProductProbe& app = Prepared(false);
    FrameAt(app, 1.0f);
    FrameAt(app, 4.0f);
    EXPECT_FALSE(MusicStarted(app));
}

// A first frame after the fade (slow loading, a paused clock) used to leave the music off.
TEST_F(FrameUpdateTest, AFirstFrameAfterTheFadeStillStartsTheMusic) {
    CProductProbe& app = Prepared(true);
    FrameAt(app, 5.0f);
    EXPECT_TRUE(MusicStarted(app));
    EXPECT_EQ(TrackVolume(app), 80);
    const int state = app.m_pMusicPlayer->GetState();
    FrameAt(app, 6.0f);
    EXPECT_EQ(app.m_pMusicPlayer->GetState(), state);  // started once
}

TEST_F(FrameUpdateTest, ThePlaylistPlaysThroughTheSingleTrackLoops) {
    int states[2];
    for (int usePlaylist : {0, 1}) {
        CProductProbe& app = Prepared(true, usePlaylist);
        FrameAt(app, 0.5f);
        states[usePlaylist] = app.m_pMusicPlayer->GetState();
        delete app.m_pMusicPlayer;
        app.m_pMusicPlayer = nullptr;
    }
    // A looped track has nothing left to wait for; a playlist track waits for its end.
    EXPECT_EQ(states[0], CMusicPlayer::kIdle);
    EXPECT_EQ(states[1], CMusicPlayer::kWaitForEnd);
}

TEST_F(FrameUpdateTest, TheClearColourFollowsTheBackground) {
    CProductProbe& app = MakeApp();
    app.OnFogColor(0.007674f, 0.29f, 0.36f);
    app.UpdateFrame();
    EXPECT_EQ(app.m_dwClearColor, 0xFF01495Bu);
    EXPECT_EQ((std::vector<float>(app.m_FadeColor, app.m_FadeColor + 4)),
              (std::vector<float>{1 / 255.0f, 0x49 / 255.0f, 0x5B / 255.0f, 1.0f}));
}

}  // namespace
}  // namespace pelagor::test
