// The first ten seconds of sound as the platform's WAV sink mixes them: the ambient loop rises
// linearly over three seconds, the music as a quarter sine, and both hold their level afterwards.
// Each is compared with a run that starts past the fade, window by window, so the loudness of
// the recordings themselves drops out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "ProductTestSupport.h"
#include "Sound/DirectSoundDevice.h"
#include "Sound/MusicPlayer.h"
#include "Sound/MusicTrack.h"
#include "Sound/OggStream.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

constexpr double kFadeStep = 0.1;
constexpr int kFadeSteps = 100;  // ten seconds
constexpr int kFadeRate = 44100;

class SoundFadeTest : public ProductTest {
protected:
    void TearDown() override {
        ProductTest::TearDown();
        pt::ResetSound();
    }
    // Ten seconds of frames from `start` on the scene clock, mixed as they go; the mix's left
    // channel.
    std::vector<int16_t> Recorded(bool ambient, double start, const std::string& name) {
        const std::string wav = m_packs.Path() + "/" + name + ".wav";
        pt::SetSoundOutput(pt::SoundOutput::WavFile, wav);
        pt::SetSoundMixing(pt::SoundMixing::Manual);
        WritePacks();
        Setting("DisableSound", ambient ? "2: 0" : "2: 1");
        Setting("DisableMusic", ambient ? "2: 1" : "2: 0");
        Setting("UsePlaylist", "2: 0");
        CProductProbe& app = Started();
        for (int k = 0; k < kFadeSteps; ++k) {
            app.m_Timer.SetTime(start + k * kFadeStep);
            app.UpdateFrame();
            pt::MixSound(kFadeStep);
            AwaitMusicRefill(app);
        }
        ReleaseApp();
        ReleaseDirectSound();
        std::ifstream in(wav, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> left;
        for (size_t at = 44; at + 4 <= bytes.size(); at += 4) {
            int16_t sample;
            std::memcpy(&sample, bytes.data() + at, 2);
            left.push_back(sample);
        }
        return left;
    }
    // The music streams from a thread of its own, which tops its ring up on the real clock: a
    // loaded machine may starve it for longer than the mixing here takes to empty the ring.
    static void AwaitMusicRefill(CProductProbe& app) {
        if (!app.m_pMusicPlayer) return;
        for (CMusicTrack* track : app.m_pMusicPlayer->GetTracks()) {
            COggStream* ogg = track->GetOggStream();
            if (!ogg || !ogg->GetStream()) continue;
            for (int wait = 0; wait < 6000; ++wait) {
                const int state = ogg->GetState();
                if ((state != 2 && state != 4) || ogg->GetStream()->GetAvailableSize() <= COggStream::kQueueThreshold)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    static double Rms(const std::vector<int16_t>& s, double centre) {
        const size_t from = size_t((centre - 0.125) * kFadeRate), to = size_t((centre + 0.125) * kFadeRate);
        double sum = 0;
        for (size_t i = from; i < to && i < s.size(); ++i) sum += double(s[i]) * s[i];
        return std::sqrt(sum / double(to - from));
    }
    // The volume percentage behind a loudness ratio: the buffers attenuate by 50 dB a decade of
    // percent, so amplitude goes as the 2.5th power of the percentage.
    static double Level(const std::vector<int16_t>& faded, const std::vector<int16_t>& full, double centre) {
        return std::pow(Rms(faded, centre) / Rms(full, centre), 0.4);
    }
};

TEST_F(SoundFadeTest, AmbientRisesLinearlyAndMusicAsAQuarterSine) {
    struct Case {
        const char* name;
        bool ambient;
        double (*shape)(double);
    } cases[] = {
        {"ambient", true, [](double t) { return std::min(t / 3.0, 1.0); }},
        {"music", false, [](double t) { return t < 3.0 ? std::sin(t / 3.0 * 3.14159265 / 2) : 1.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> faded = Recorded(c.ambient, 0.0, std::string(c.name) + "-faded");
        TearDown();
        SetUp();
        const std::vector<int16_t> full = Recorded(c.ambient, 5.0, std::string(c.name) + "-full");
        ASSERT_GE(faded.size(), size_t(9.8 * kFadeRate));
        ASSERT_GE(full.size(), size_t(9.8 * kFadeRate));
        ASSERT_GT(Rms(full, 5.0), 100.0) << "silence";
        for (double t : {0.6, 1.1, 1.6, 2.1, 2.6, 3.5, 5.0, 7.0, 9.0}) {
            SCOPED_TRACE(t);
            // A frame's volume holds for the step mixed after it: half a step late on average.
            EXPECT_NEAR(Level(faded, full, t), c.shape(t - kFadeStep / 2), 0.05);
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace pelagor::test
