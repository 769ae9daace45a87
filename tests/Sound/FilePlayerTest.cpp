#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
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

// Graphs open at once share one device and hold no decoded file; a playing one holds a ring of
// a second, topped up from its file as it plays.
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
    const auto& tracks = player.GetTracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0]->GetKind(), CMusicPlayer::kOggTrack);
    EXPECT_EQ(tracks[1]->GetKind(), CMusicPlayer::kFileTrack);
    EXPECT_EQ(tracks[2]->GetKind(), CMusicPlayer::kFileTrack);
    EXPECT_EQ(tracks[2]->GetVolume(), 10);  // silent within its range
    // Each opens on its back-end when it plays.
    player.Start(true, false);
    EXPECT_NE(tracks[0]->GetOggStream(), nullptr);
    for (size_t i : {1u, 2u}) {
        player.Next(true, false);
        EXPECT_NE(tracks[i]->GetFilePlayer(), nullptr) << i;
    }
    EXPECT_FALSE(player.AddPlaylist("C:\\Music\\none.txt", 0, 100));
}

size_t EntriesIn(const char* folder) {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
}

// A long playlist is listed, not opened: the process's threads and open files stay as they were
// while it loads, and while it plays only the playing track holds any. Tracks play in order; one
// that cannot be opened is logged once and skipped.
TEST_F(FilePlayerTest, LongPlaylistOpensOnlyThePlayingTrackAndSkipsBadOnes) {
    ASSERT_EQ(S_OK, InitDirectSound(nullptr));
    Put("one.wav", OneSecondWave());
    Put("two.wav", OneSecondWave());
    Put("three.ogg", MakeOgg(1, 22050, 2205));
    Put("broken.ogg", "OggS and nothing more");
    Put("broken.wav", "RIFF");
    std::string list = "one.wav\nbroken.ogg\nmissing.ogg\n# a remark\n\ntwo.wav\nbroken.wav\nthree.ogg\n";
    const int kRepeats = 1000;
    for (int i = 0; i < kRepeats; ++i) list += "two.wav\nmissing.wav\nbroken.ogg\nthree.ogg\n";
    Put("long.m3u", list);

    CMusicPlayer player;
    const size_t threads = EntriesIn("/proc/self/task"), files = EntriesIn("/proc/self/fd");
    ASSERT_TRUE(player.AddPlaylist("C:\\Music\\long.m3u", 0, 100));
    EXPECT_EQ(EntriesIn("/proc/self/task"), threads);
    EXPECT_EQ(EntriesIn("/proc/self/fd"), files);
    const auto& tracks = player.GetTracks();
    ASSERT_EQ(tracks.size(), 5u + 3u * kRepeats);

    // one, (broken.ogg skipped), two, (broken.wav skipped), three, two, (broken.ogg skipped), three.
    player.Start(false, false);
    const std::string expected[] = {"one.wav", "two.wav", "three.ogg", "two.wav", "three.ogg"};
    for (const std::string& name : expected) {
        const int playing = player.GetPlayingTrack();
        ASSERT_GE(playing, 0) << name;
        CMusicTrack* track = tracks[size_t(playing)];
        EXPECT_EQ(track->GetName(), "C:\\Music\\" + name);
        // The playing track's watcher and the sound's own threads; a closed track's may be ending.
        EXPECT_LE(EntriesIn("/proc/self/task"), threads + 4) << name;
        EXPECT_LE(EntriesIn("/proc/self/fd"), files + 3) << name;
        size_t open = 0;
        for (CMusicTrack* t : tracks) open += t->IsOpen();
        EXPECT_EQ(open, 1u) << name;
        // Play to the end: the file player on the clock, the stream by mixing it out.
        AdvanceClock(1.1);
        platform::testing::MixSound(1.2);
        ASSERT_TRUE(WaitFor([&] {
            player.Update();
            return player.GetPlayingTrack() != playing;
        })) << name;
    }
    const std::string log = Log();
    for (const char* line : {"Music track \"C:\\Music\\broken.ogg\" cannot be played: skipped\n",
                             "Music track \"C:\\Music\\broken.wav\" cannot be played: skipped\n"}) {
        const size_t first = log.find(line);
        EXPECT_NE(first, std::string::npos) << line;
    }
    EXPECT_TRUE(tracks[1]->IsUnplayable());
    EXPECT_FALSE(tracks[4]->IsOpen());
}

// A list that holds nothing playable starts nothing and logs each bad track once.
TEST_F(FilePlayerTest, PlaylistOfBadTracksPlaysNothing) {
    ASSERT_EQ(S_OK, InitDirectSound(nullptr));
    Put("broken.ogg", "OggS and nothing more");
    Put("broken.wav", "RIFF");
    Put("bad.m3u", "broken.ogg\nbroken.wav\n");
    CMusicPlayer player;
    ASSERT_TRUE(player.AddPlaylist("C:\\Music\\bad.m3u", 0, 100));
    for (bool fade : {false, true}) {
        player.Start(false, fade);
        for (int i = 0; i < 5; ++i) {
            AdvanceClock(1.0);
            player.Update();
        }
        player.Next(false, fade);
        EXPECT_EQ(player.GetPlayingTrack(), -1);
    }
    const std::string log = Log();
    const std::string line = "Music track \"C:\\Music\\broken.ogg\" cannot be played: skipped\n";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
}

}  // namespace
}  // namespace pelagor::test
