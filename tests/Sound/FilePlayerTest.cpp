#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "Sound/DirectShowObject.h"
#include "Sound/MusicPlayer.h"
#include "Sound/MusicTrack.h"
#include "SoundFixtures.h"
#include "platform/Paths.h"

namespace pelagor::test {
namespace {

using platform::testing::AdvanceClock;

bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class FilePlayerTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        platform::testing::UseFakeClock(true);
        ClearLog();
    }
    void TearDown() override {
        platform::testing::UseFakeClock(false);
        SoundTest::TearDown();
    }
    // A file at a Windows path under C:\Music.
    static std::string Put(const std::string& name, const std::string& bytes) {
        const std::string path = "C:\\Music\\" + name;
        const std::string host = platform::MapPath(path);
        platform::MakeFolders(host.substr(0, host.find_last_of('/')));
        std::ofstream(host, std::ios::binary) << bytes;
        return path;
    }
    static std::string OneSecondWave() {
        WaveSpec desc;
        desc.rate = 22050;
        desc.samples = Tone16(22050, 1.0, 440.0, 0.3);
        return MakeWave(desc);
    }
};

TEST_F(FilePlayerTest, OneShotEndsStoppedAndRewound) {
    DirectShowObject player;
    ASSERT_TRUE(player.Init());
    ASSERT_TRUE(player.Open(Put("one.wav", OneSecondWave())));
    EXPECT_NEAR(player.GetDuration(), 1.0f, 1e-3f);
    ASSERT_TRUE(player.Play(false));
    AdvanceClock(0.4);
    EXPECT_NEAR(player.GetPosition(), 0.4f, 1e-3f);
    AdvanceClock(0.7);
    ASSERT_TRUE(WaitFor([&] { return player.GetState() == 1; }));
    EXPECT_EQ(player.GetPosition(), 0.0f);
    // A later play runs it from the start.
    ASSERT_TRUE(player.Play(false));
    AdvanceClock(0.25);
    EXPECT_NEAR(player.GetPosition(), 0.25f, 1e-3f);
}

TEST_F(FilePlayerTest, LoopRewindsAndPlaysOn) {
    DirectShowObject player;
    ASSERT_TRUE(player.Init());
    ASSERT_TRUE(player.Open(Put("loop.ogg", MakeOgg(1, 22050, 22050))));
    ASSERT_TRUE(player.Play(true));
    AdvanceClock(1.05);
    ASSERT_TRUE(WaitFor([&] { return player.GetPosition() < 0.5f; }));
    EXPECT_EQ(player.GetState(), 2);
    AdvanceClock(0.3);
    EXPECT_NEAR(player.GetPosition(), 0.3f, 1e-3f);
    ASSERT_TRUE(player.Stop());
    EXPECT_EQ(player.GetState(), 1);
}

// A long playlist opens every track at once: the graphs share one device and hold no decoded
// file; a playing one holds a ring of a second, topped up from its file as it plays.
TEST_F(FilePlayerTest, GraphsShareOneDeviceAndStreamTheirFiles) {
    TempDir out;
    const std::string wav = out.Path() + "/mix.wav";
    platform::testing::SetSoundOutput(platform::testing::SoundOutput::WavFile, wav);
    WaveSpec desc;
    desc.rate = 22050;
    desc.samples = Tone16(22050, 10.0, 440.0, 0.5);
    const std::string path = Put("long.wav", MakeWave(desc));
    std::vector<std::unique_ptr<DirectShowObject>> players;
    for (int i = 0; i < 20; ++i) {
        players.push_back(std::make_unique<DirectShowObject>());
        ASSERT_TRUE(players.back()->Init());
        ASSERT_TRUE(players.back()->Open(path));
    }
    EXPECT_EQ(platform::testing::LiveSoundDevices(), 1u);
    EXPECT_EQ(platform::testing::SoundBufferBytes(), 0u);

    ASSERT_TRUE(players[0]->Play(false));
    EXPECT_LE(platform::testing::SoundBufferBytes(), 22050u * 2);
    // Three mixes of 0.6 s with time for the ring to be topped up between them.
    for (int i = 0; i < 3; ++i) {
        platform::testing::MixSound(0.6);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::ifstream in(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 44u + size_t(44100 * 1.8) * 4);
    // The tone goes on past the first second the ring held at the start.
    int16_t loudest = 0;
    for (size_t frame = size_t(44100 * 1.3); frame < size_t(44100 * 1.7); ++frame) {
        int16_t left;
        std::memcpy(&left, bytes.data() + 44 + frame * 4, 2);
        loudest = std::max<int16_t>(loudest, int16_t(std::abs(left)));
    }
    EXPECT_GT(loudest, 8000);
    players.clear();
    EXPECT_EQ(platform::testing::LiveSoundDevices(), 0u);
}

TEST_F(FilePlayerTest, MutedVolumeIsKeptAndAppliedOnUnmute) {
    DirectShowObject player;
    ASSERT_TRUE(player.Init());
    ASSERT_TRUE(player.Open(Put("v.wav", OneSecondWave())));
    ASSERT_TRUE(player.SetVolume(100));
    player.ToggleMute();
    EXPECT_EQ(player.GetVolume(), 0);
    ASSERT_TRUE(player.SetVolume(50));
    EXPECT_EQ(player.GetVolume(), 0);
    player.ToggleMute();
    EXPECT_EQ(player.GetVolume(), 50);  // -1505 hundredths of a decibel
}

TEST_F(FilePlayerTest, UnknownFormatsAndLongPathsFailToRender) {
    const std::string mp3 = Put("song.mp3", std::string(1000, '\xff'));
    const std::string longPath = "C:\\Music\\" + std::string(300, 'x') + ".wav";
    for (const std::string& path : {mp3, longPath, std::string("C:\\Music\\absent.wav")}) {
        DirectShowObject player;
        ASSERT_TRUE(player.Init());
        EXPECT_FALSE(player.Open(path));
    }
    EXPECT_NE(Log().find("m_pGraphBuilder->RenderFile FAILED: 80040265\n"), std::string::npos);
}

TEST_F(FilePlayerTest, PlaylistAddsOggAsStreamsAndTheRestAsFiles) {
    ASSERT_EQ(S_OK, InitDirectSound(nullptr));
    Put("a.ogg", MakeOgg(1, 22050, 2205));
    Put("b.OGG", MakeOgg(1, 22050, 2205));
    Put("c.wav", OneSecondWave());
    Put("list.txt", "a.ogg\r\nb.OGG\r\nc.wav\r\nmissing.ogg\r\n");
    CMusicPlayer player;
    ASSERT_TRUE(player.AddPlaylist("C:\\Music\\list.txt", 10, 80));
    ASSERT_EQ(player.GetTracks().size(), 3u);
    EXPECT_NE(player.GetTracks()[0]->GetOggStream(), nullptr);
    EXPECT_NE(player.GetTracks()[1]->GetFilePlayer(), nullptr);
    EXPECT_NE(player.GetTracks()[2]->GetFilePlayer(), nullptr);
    EXPECT_EQ(player.GetTracks()[2]->GetVolume(), 10);  // silent within its range
    EXPECT_FALSE(player.AddPlaylist("C:\\Music\\none.txt", 0, 100));
}

}  // namespace
}  // namespace pelagor::test
