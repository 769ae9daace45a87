// Mixing 64 playing 3-D sounds for one second of output, as a multiple of real time (the mixing
// thread's processor time), against a plain sum of the same samples (no resampling, no 3-D, no volume).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "platform/DirectSound.h"
#include "platform/Testing.h"

namespace {

constexpr int kSounds = 64;
constexpr DWORD kRate = 22050;

// Holds the playing sounds and a second copy of their samples: MixSound works on the DirectSound
// buffers, the plain sum on the vectors. It owns the raw interface pointers and releases them in
// its destructor.
struct Scene {
    IDirectSound8* ds = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    std::vector<IDirectSoundBuffer*> buffers;
    std::vector<std::vector<int16_t>> samples;

    Scene() {
        // Output and mixing modes are chosen before the DirectSound object exists. With manual
        // mixing, the benchmark asks for the sound itself through MixSound.
        platform::testing::SetSoundOutput(platform::testing::SoundOutput::Silent);
        platform::testing::SetSoundMixing(platform::testing::SoundMixing::Manual);
        DirectSoundCreate8(nullptr, &ds, nullptr);
        ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
        ds->CreateSoundBuffer(&desc, &primary, nullptr);
        // 16-bit mono: two bytes a frame and 22050 * 2 = 44100 bytes a second. DirectSound wants
        // mono data for buffers with 3-D control.
        WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16, 0};
        for (int i = 0; i < kSounds; ++i) {
            std::vector<int16_t> s(kRate * 2);
            // Each sound has its own pitch: the phase step grows from 0.01 radians a sample for
            // the first (about 35 Hz) to 0.64 for the last (about 2246 Hz). The peak of 8000 fits
            // in 16 bits.
            for (size_t k = 0; k < s.size(); ++k) s[k] = int16_t(8000 * std::sin(0.01 * double(k) * (i + 1)));
            // The descriptor is reused, so the flags are replaced as a whole; a leftover primary
            // flag would not describe a sound buffer.
            desc.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;
            desc.dwBufferBytes = DWORD(s.size() * 2);
            desc.lpwfxFormat = &f;
            IDirectSoundBuffer* b = nullptr;
            ds->CreateSoundBuffer(&desc, &b, nullptr);
            void* p = nullptr;
            DWORD n = 0;
            // A lock from offset 0 over the full length cannot wrap round the end, so the second
            // region is not asked for.
            b->Lock(0, desc.dwBufferBytes, &p, &n, nullptr, nullptr, 0);
            std::memcpy(p, s.data(), n);
            b->Unlock(p, n, nullptr, 0);
            IDirectSound3DBuffer* b3 = nullptr;
            b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3));
            // The sounds form an 8 by 8 grid, x from -4 to 3 and z from 1 to 8; sound 10 sits at x
            // = -2, z = 2.
            b3->SetPosition(float(i % 8) - 4.0f, 0.0f, float(i / 8) + 1.0f, DS3D_IMMEDIATE);
            b3->Release();
            // Volume counts in hundredths of a decibel, so this is -3 dB, about 0.71 of the
            // amplitude, and the volume is not left at full.
            b->SetVolume(-300);
            // Looping keeps all sounds playing however many seconds are mixed; a buffer holds only
            // two.
            b->Play(0, 0, DSBPLAY_LOOPING);
            buffers.push_back(b);
            samples.push_back(std::move(s));
        }
    }
    ~Scene() {
        for (IDirectSoundBuffer* b : buffers) b->Release();
        primary->Release();
        ds->Release();
    }
};

// The mixing thread's own processor time: on a shared machine, waiting for a core is not mixing.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_Mix64ThreeDSoundsOneSecond(benchmark::State& state) {
    Scene scene;
    std::vector<float> out(44100 * 2);
    double mixSeconds = 0.0;
    int runs = 0;
    ReportRatio(
        state, "mix_vs_plain_sum", 1,
        [&] {
            // ReportRatio gets the whole lambda to time, while this pair of readings gathers the
            // mixing time alone for the real-time counter.
            const double t0 = ThreadSeconds();
            platform::testing::MixSound(1.0);
            mixSeconds += ThreadSeconds() - t0;
            ++runs;
        },
        [&] {
            std::fill(out.begin(), out.end(), 0.0f);
            for (const auto& s : scene.samples)
                for (size_t i = 0; i < 44100; ++i) {
                    // Each 22050 Hz sample is used twice to fill 44100 output frames, and the same
                    // value goes to left and right. Dividing by 32768 brings it into the range -1
                    // to 1.
                    const float v = s[(i / 2) % s.size()] * (1.0f / 32768.0f);
                    out[i * 2] += v;
                    out[i * 2 + 1] += v;
                }
            benchmark::DoNotOptimize(out.data());
        });
    // Each run mixes one second of sound, so runs over processor seconds is the multiple of real
    // time: 10 runs in 0.5 s give 20.
    state.counters["x_realtime"] = runs ? double(runs) / mixSeconds : 0.0;
}
BENCHMARK(BM_Mix64ThreeDSoundsOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
