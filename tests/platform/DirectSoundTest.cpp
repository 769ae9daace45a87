/*
 * Plays generated samples through the DirectSound implementation and judges it by what comes out:
 * the mixed WAV file, the cursor positions and the returned codes. The fixture sets manual mixing,
 * so sound time moves only when a test calls MixSound; the mixer-thread test switches to real time
 * instead. Tests of the mix choose a WAV file before Create, then make, fill and play a buffer,
 * mix a set time and read the samples behind the 44-byte header, by tone strength or frame by
 * frame. Output and mixing settings live outside the fixture, so they are reset around each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "common/TempFolders.h"
#include "platform/DirectSound.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

using namespace platform::testing;

class DirectSoundTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        ResetSound();
        SetSoundOutput(SoundOutput::Silent);
        SetSoundMixing(SoundMixing::Manual);
    }
    void TearDown() override {
        // SAFE_RELEASE skips null and sets null, so this also works after the resampling test has
        // released all three itself. ResetSound runs once the device is gone.
        SAFE_RELEASE(m_pListener);
        SAFE_RELEASE(m_pPrimary);
        SAFE_RELEASE(m_pDS);
        ResetSound();
        PelagorTest::TearDown();
    }
    void Create() {
        ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &m_pDS, nullptr));
        ASSERT_EQ(DS_OK, m_pDS->SetCooperativeLevel(nullptr, DSSCL_PRIORITY));
        // A primary buffer takes no size and no format, so those fields stay zero. CTRL3D is what
        // lets it hand out the listener, and CTRLVOLUME what allows the master volume.
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
        ASSERT_EQ(DS_OK, m_pDS->CreateSoundBuffer(&desc, &m_pPrimary, nullptr));
        ASSERT_EQ(DS_OK, m_pPrimary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&m_pListener)));
    }
    // A buffer of 16-bit samples (mono or stereo) at `rate`.
    IDirectSoundBuffer* MakeBuffer(const std::vector<int16_t>& samples, DWORD rate, WORD channels, DWORD flags) {
        WAVEFORMATEX f{WAVE_FORMAT_PCM, channels, rate, rate * 2 * channels, WORD(2 * channels), 16, 0};
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = flags;
        desc.dwBufferBytes = DWORD(samples.size() * 2);
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(DS_OK, m_pDS->CreateSoundBuffer(&desc, &buffer, nullptr));
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        // A lock of the whole buffer from offset 0 does not wrap, so the first region holds
        // everything and only it is filled.
        EXPECT_EQ(DS_OK, buffer->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0));
        std::memcpy(p1, samples.data(), n1);
        buffer->Unlock(p1, n1, p2, n2);
        return buffer;
    }
    // Callers choose a whole number of cycles, such as 1000 Hz for 1 s, so a looped buffer joins
    // without a click that would spread into other frequencies.
    static std::vector<int16_t> Sine(DWORD rate, double seconds, double hz, double amplitude) {
        std::vector<int16_t> s(size_t(rate * seconds));
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = int16_t(std::lrint(amplitude * 32767.0 * std::sin(2 * M_PI * hz * double(i) / rate)));
        return s;
    }
    static DWORD PlayCursor(IDirectSoundBuffer* b) {
        DWORD play = 0;
        b->GetCurrentPosition(&play, nullptr);
        return play;
    }

    IDirectSound8* m_pDS = nullptr;
    IDirectSoundBuffer* m_pPrimary = nullptr;
    IDirectSound3DListener* m_pListener = nullptr;
};

// Amplitude of the `hz` component of a channel (Goertzel), in full-scale units.
double ToneAmplitude(const std::vector<int16_t>& interleaved, int channel, double hz, double rate) {
    // Two channels are interleaved, so the frame count is half the sample count. Amplitudes come
    // out exact when the frames hold whole cycles, as 1000 Hz over 0.5 s does with 500.
    const size_t n = interleaved.size() / 2;
    const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double s = interleaved[i * 2 + channel] / 32768.0 + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // A sine of amplitude A leaves a magnitude of A * n / 2 in the two state values, hence the
    // factor 2 / n.
    return 2.0 * std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / double(n);
}

TEST_F(DirectSoundTest, ASourceLeftOfTheListenerIsHeardOnTheLeftAtItsDistanceLevel) {
    TempDir dir;
    const std::string path = dir.Path() + "/mix.wav";
    SetSoundOutput(SoundOutput::WavFile, path);
    Create();
    // Half amplitude at twice the minimum distance: 0.5 * 1 / 2 = 0.25 is expected in the left
    // channel.
    IDirectSoundBuffer* tone = MakeBuffer(Sine(22050, 1.0, 1000.0, 0.5), 22050, 1, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME);
    IDirectSound3DBuffer* source = nullptr;
    ASSERT_EQ(DS_OK, tone->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&source)));
    // Two units to the left, minimum distance 1: half the amplitude; the right side hears nothing.
    ASSERT_EQ(DS_OK, source->SetPosition(-2.0f, 0.0f, 0.0f, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, tone->Play(0, 0, DSBPLAY_LOOPING));
    MixSound(0.5);
    source->Release();
    tone->Release();

    const std::string file = ReadFileBytes(path);
    // 0.5 s at 44100 Hz is 22050 frames of two 16-bit samples, 4 bytes a frame, after the 44-byte
    // header.
    ASSERT_EQ(file.size(), 44u + 22050u * 4);
    EXPECT_EQ(file.compare(0, 4, "RIFF"), 0);
    std::vector<int16_t> pcm((file.size() - 44) / 2);
    std::memcpy(pcm.data(), file.data() + 44, pcm.size() * 2);
    EXPECT_NEAR(ToneAmplitude(pcm, 0, 1000.0, 44100.0), 0.25, 0.01);
    EXPECT_LT(ToneAmplitude(pcm, 1, 1000.0, 44100.0), 0.001);
    EXPECT_LT(ToneAmplitude(pcm, 0, 1500.0, 44100.0), 0.01);  // a clean tone, not noise
}

TEST_F(DirectSoundTest, VolumePanFrequencyAndMasterVolumeShapeTheMix) {
    TempDir dir;
    const std::string path = dir.Path() + "/mix.wav";
    SetSoundOutput(SoundOutput::WavFile, path);
    Create();
    IDirectSoundBuffer* b = MakeBuffer(Sine(44100, 1.0, 500.0, 0.8), 44100, 1,
                                       DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY);
    ASSERT_EQ(DS_OK, b->SetVolume(-600));   // about half
    ASSERT_EQ(DS_OK, b->SetPan(DSBPAN_RIGHT));
    ASSERT_EQ(DS_OK, b->SetFrequency(88200));  // twice as fast: a 1000 Hz tone
    ASSERT_EQ(DS_OK, m_pPrimary->SetVolume(-600));
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    MixSound(0.25);
    b->Release();
    const std::string file = ReadFileBytes(path);
    std::vector<int16_t> pcm((file.size() - 44) / 2);
    std::memcpy(pcm.data(), file.data() + 44, pcm.size() * 2);
    // Volumes are hundredths of a decibel, so -600 is a factor of 10^-0.3, about 0.501. Buffer and
    // primary volume multiply: 0.8 * 0.501 * 0.501 is about 0.20.
    const double gain = std::pow(10.0, -600 / 2000.0);
    EXPECT_NEAR(ToneAmplitude(pcm, 1, 1000.0, 44100.0), 0.8 * gain * gain, 0.01);
    EXPECT_LT(ToneAmplitude(pcm, 0, 1000.0, 44100.0), 0.001);
}

TEST_F(DirectSoundTest, ResamplingInterpolatesBetweenNeighboursAcrossTheLoopAndTheEnd) {
    // Each output frame against linear interpolation done the plain way: rates below, at and
    // above the output's, mono and stereo, looping round short buffers and one-shots that end.
    struct Case {
        DWORD rate;
        WORD channels;
        size_t frames;
        bool looping;
    };
    // The highest frequency on long buffers: whole chunks of frames reaching furthest into the source.
    const Case cases[] = {{30011, 1, 37, true},     {17000, 2, 50, true},
                          {70000, 1, 3001, false},  {44100, 1, 1500, false},
                          {96000, 2, 2, true},      {22050, 1, 2, true},
                          {DSBFREQUENCY_MAX, 1, 20000, true}, {DSBFREQUENCY_MAX, 2, 9000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " channels, " << c.frames << " frames");
        // Each case gets its own device and file. The mixing mode is set again after the reset, in
        // the order SetUp uses.
        ResetSound();
        SetSoundMixing(SoundMixing::Manual);
        TempDir dir;
        const std::string path = dir.Path() + "/mix.wav";
        SetSoundOutput(SoundOutput::WavFile, path);
        Create();
        std::vector<int16_t> samples(c.frames * c.channels);
        // Neighbouring samples lie far apart (-20000, -12081, -4162 and so on), so reading one
        // frame off shows up at once. The remainder keeps them within -20000 to 20000.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 7919 % 40001) - 20000);
        IDirectSoundBuffer* b = MakeBuffer(samples, c.rate, c.channels, DSBCAPS_CTRLVOLUME);
        ASSERT_EQ(DS_OK, b->Play(0, 0, c.looping ? DSBPLAY_LOOPING : 0));
        MixSound(0.1);
        b->Release();
        // Released inside the loop so the next Create does not overwrite live pointers.
        SAFE_RELEASE(m_pListener);
        SAFE_RELEASE(m_pPrimary);
        SAFE_RELEASE(m_pDS);
        const std::string file = ReadFileBytes(path);
        std::vector<int16_t> pcm((file.size() - 44) / 2);
        std::memcpy(pcm.data(), file.data() + 44, pcm.size() * 2);
        ASSERT_EQ(pcm.size(), size_t(4410 * 2));
        // Source frames per output frame: 96000 Hz gives about 2.18, 22050 Hz gives 0.5.
        const double step = double(c.rate) / 44100.0;
        double pos = 0.0;
        bool playing = true;
        int wrong = 0;
        for (size_t i = 0; i < 4410; ++i)
            for (int side = 0; side < 2; ++side) {
                double expected = 0.0;
                if (playing) {
                    // The neighbour after the last frame is frame 0 in a loop, and silence in a
                    // one-shot. With 2 looped frames at 22050 Hz, position 1.5 lies halfway
                    // between frame 1 and frame 0.
                    const size_t at = size_t(pos), next = at + 1 < c.frames ? at + 1 : 0;
                    const int channel = c.channels == 2 ? side : 0;
                    const double s0 = samples[at * c.channels + channel] / 32768.0;
                    const double s1 = at + 1 >= c.frames && !c.looping ? 0.0 : samples[next * c.channels + channel] / 32768.0;
                    expected = (s0 + (s1 - s0) * (pos - double(at))) * 32767.0;
                }
                // One unit of rounding is allowed, and no more than three mismatches of a case are
                // printed.
                if (std::fabs(pcm[i * 2 + side] - expected) > 1.01 && ++wrong <= 3)
                    ADD_FAILURE() << "frame " << i << " side " << side << ": " << pcm[i * 2 + side] << " against " << expected;
                if (side == 1 && playing) {
                    pos += step;
                    if (pos >= double(c.frames)) {
                        // A step can exceed the buffer: 2 frames at 96000 Hz move by 2.18, so one
                        // subtraction of the length might not be enough to get back inside. fmod
                        // covers any number of laps.
                        if (c.looping) pos = std::fmod(pos, double(c.frames));
                        else playing = false;
                    }
                }
            }
    }
}

TEST_F(DirectSoundTest, CursorsLockRegionsAndTheEndOfAOneShot) {
    Create();
    IDirectSoundBuffer* b = MakeBuffer(std::vector<int16_t>(44100), 44100, 1, DSBCAPS_CTRLVOLUME);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The buffer has 88200 bytes. From 80000 there are 8200 to its end, and the other 11800 of the
    // 20000 wrap to the start.
    ASSERT_EQ(DS_OK, b->Lock(80000, 20000, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(n1, 8200u);
    EXPECT_EQ(n2, 11800u);
    b->Unlock(p1, n1, p2, n2);
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Lock(0, 88201, &p1, &n1, &p2, &n2, 0));

    ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
    MixSound(0.5);
    // Cursors count bytes: 0.5 s * 44100 frames * 2 bytes = 44100.
    EXPECT_EQ(PlayCursor(b), 44100u);
    DWORD play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    EXPECT_GT(write, play);
    void* base = nullptr;
    // The whole-buffer lock ignores the offset and size given; it yields the start address from
    // which the next lock's offset is measured. That one begins at the write cursor, which stands
    // still as long as nothing is mixed.
    ASSERT_EQ(DS_OK, b->Lock(0, 0, &base, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));
    b->Unlock(base, n1, nullptr, 0);
    ASSERT_EQ(DS_OK, b->Lock(0, 100, &p1, &n1, nullptr, nullptr, DSBLOCK_FROMWRITECURSOR));
    EXPECT_EQ(static_cast<BYTE*>(p1) - static_cast<BYTE*>(base), ptrdiff_t(write));
    b->Unlock(p1, n1, nullptr, 0);

    MixSound(0.6);  // past the end of a one-shot sound: it stops
    DWORD status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);

    // A lost buffer reports only that flag and refuses Play and Lock until Restore.
    LoseSoundBuffers();
    b->GetStatus(&status);
    EXPECT_EQ(status, DWORD(DSBSTATUS_BUFFERLOST));
    EXPECT_EQ(DSERR_BUFFERLOST, b->Play(0, 0, 0));
    EXPECT_EQ(DSERR_BUFFERLOST, b->Lock(0, 10, &p1, &n1, nullptr, nullptr, 0));
    EXPECT_EQ(DS_OK, b->Restore());
    EXPECT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    b->GetStatus(&status);
    EXPECT_EQ(status, DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    b->Release();
}

TEST_F(DirectSoundTest, BuffersAreCheckedAsDirectSoundChecksThem) {
    Create();
    WAVEFORMATEX stereo{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    // One 16-bit channel makes a block of 2 bytes, so the 3 here contradicts the rest of the
    // format.
    WAVEFORMATEX odd{WAVE_FORMAT_PCM, 1, 22050, 44100, 3, 16, 0};
    struct Case {
        DWORD flags;
        DWORD bytes;
        WAVEFORMATEX* format;
        HRESULT expected;
    } cases[] = {
        {DSBCAPS_CTRL3D, 1000, &stereo, DSERR_INVALIDPARAM},  // 3-D sources are mono
        {DSBCAPS_CTRLPAN | DSBCAPS_CTRL3D, 1000, &stereo, DSERR_INVALIDPARAM},
        {0, 2, &stereo, DSERR_INVALIDPARAM},
        {0, 1000, &odd, DSERR_BADFORMAT},
        {0, 1000, nullptr, DSERR_INVALIDPARAM},
        {DSBCAPS_CTRLVOLUME, 1000, &stereo, DS_OK},
    };
    for (const Case& c : cases) {
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = c.flags;
        desc.dwBufferBytes = c.bytes;
        desc.lpwfxFormat = c.format;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(c.expected, m_pDS->CreateSoundBuffer(&desc, &b, nullptr)) << c.flags;
        // Only the last row should get here. Its buffer has volume control and nothing else: no
        // pan, no 3-D interface, and no volume above 0, the maximum.
        if (b) {
            EXPECT_EQ(DSERR_CONTROLUNAVAIL, b->SetPan(0));
            EXPECT_EQ(DSERR_INVALIDPARAM, b->SetVolume(1));
            IDirectSound3DBuffer* b3 = nullptr;
            EXPECT_EQ(E_NOINTERFACE, b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)));
            b->Release();
        }
    }
    FailSoundCall(SoundCall::CreateSoundBuffer, DS_NO_VIRTUALIZATION, 1);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = 1000;
    desc.lpwfxFormat = &stereo;
    IDirectSoundBuffer* b = nullptr;
    // DS_NO_VIRTUALIZATION is a success code: the caller still gets a buffer and has to release
    // it.
    EXPECT_EQ(DS_NO_VIRTUALIZATION, m_pDS->CreateSoundBuffer(&desc, &b, nullptr));
    ASSERT_NE(b, nullptr);
    b->Release();
}

TEST_F(DirectSoundTest, TheMixerThreadMovesCursorsInRealTime) {
    SetSoundMixing(SoundMixing::RealTime);
    Create();
    // 4 s of sound keep the cursor from wrapping before it passes the 0.1 s, 8820 bytes, waited
    // for. The deadline ends the wait if it never moves.
    IDirectSoundBuffer* b = MakeBuffer(std::vector<int16_t>(44100 * 4), 44100, 1, DSBCAPS_CTRLVOLUME);
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (PlayCursor(b) < 4410 * 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(PlayCursor(b), 4410u * 2);  // at least 0.1 s went by
    b->Release();
}

// Without a device, the sounds and the music (each trying again) run silent: the terminal gets
// one line for it, and nothing from the sound libraries' own lookups.
TEST_F(DirectSoundTest, NoSoundServerMeansNoDeviceToldInOneLine) {
    SetSoundOutput(SoundOutput::Sdl);
    // One name SDL does not know and one real driver pointed at a card that does not exist. Two
    // rounds of both make four failed creations, which must still yield a single line.
    const char* const drivers[] = {"pelagor-none", "alsa"};
    setenv("ALSA_CARD", "PelagorNoSuchCard", 1);  // ALSA's own lookups fail, loudly unless quietened
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round)
        for (const char* driver : drivers) {
            setenv("SDL_AUDIODRIVER", driver, 1);
            IDirectSound8* ds = nullptr;
            EXPECT_EQ(DSERR_NODRIVER, DirectSoundCreate8(nullptr, &ds, nullptr)) << driver;
            EXPECT_EQ(ds, nullptr);
            EXPECT_EQ(DS_OK, DirectSoundEnumerateA([](LPGUID, LPCSTR, LPCSTR, LPVOID) { return TRUE; }, nullptr));
        }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "pelagor: no sound device, running silent\n");
    // The environment belongs to the whole process, so later tests need it cleared.
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("ALSA_CARD");
    EXPECT_STREQ(DXGetErrorStringA(DSERR_BUFFERLOST), "DSERR_BUFFERLOST");
}

}  // namespace
}  // namespace pelagor::test
