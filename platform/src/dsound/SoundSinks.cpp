/*
 * Provides the destinations for mixed 16-bit stereo sound: nowhere, a WAV file or an SDL audio
 * device. A caller asks FramesWanted how much is due and hands that many frames to Write. The
 * silent and file sinks have no device to set the pace, so they take it from the clock through
 * RealTimePacer; the SDL sink goes by how much is still queued. The factories return null when the
 * file or device cannot be opened.
 */
#include "SoundSinks.h"

#include <SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/CRT.h"

namespace platform::dsound {

namespace {

// Frames due since the first call, as real time passes; a long stall is not caught up.
class RealTimePacer {
public:
    explicit RealTimePacer(uint32_t rate) : m_rate(rate) {}
    // Only reports what is due; until Done is called, the same frames are asked for again. The
    // first call starts the clock and returns 0.
    size_t Due() {
        const auto now = std::chrono::steady_clock::now();
        if (!m_started) {
            m_started = true;
            m_start = now;
        }
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        // Counted from the fixed start rather than from the last call, so rounding does not add up
        // over time.
        const uint64_t due = uint64_t(seconds * m_rate);
        // More than 200 ms behind, all but the last 50 ms is dropped. At 48000 Hz with 48000
        // frames due and 24000 done, m_done jumps to 45600 and 2400 are asked for.
        if (due > m_done + m_rate / 5) m_done = due - m_rate / 20;
        // The test keeps the unsigned subtraction from wrapping when more was written than was
        // due.
        return due > m_done ? size_t(due - m_done) : 0;
    }
    void Done(size_t frames) { m_done += frames; }

private:
    uint32_t m_rate;
    bool m_started = false;
    std::chrono::steady_clock::time_point m_start;
    uint64_t m_done = 0;
};

class SilentSink : public SoundSink {
public:
    explicit SilentSink(uint32_t rate) : m_pacer(rate) {}
    size_t FramesWanted() override { return m_pacer.Due(); }
    void Write(const int16_t*, size_t count) override { m_pacer.Done(count); }

private:
    RealTimePacer m_pacer;
};

void PutLE32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
void PutLE16(unsigned char* p, uint16_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

class WavFileSink : public SoundSink {
public:
    // Takes over the file and closes it in the destructor. Writing the header at once makes even a
    // file without sound a valid WAV.
    WavFileSink(uint32_t rate, FILE* file) : m_pacer(rate), m_rate(rate), m_pFile(file) { WriteHeader(); }
    ~WavFileSink() override { fclose(m_pFile); }
    size_t FramesWanted() override { return m_pacer.Due(); }
    void Write(const int16_t* frames, size_t count) override {
        m_pacer.Done(count);
        // WriteHeader leaves the file position just behind the header, so without this seek new
        // frames would overwrite the first ones.
        fseek(m_pFile, 0, SEEK_END);
        // The file is little-endian, as is every machine this runs on.
        fwrite(frames, 4, count, m_pFile);
        m_dataBytes += uint32_t(count * 4);
        // Refreshing the sizes after each write keeps the file playable even if the process ends
        // without running the destructor.
        WriteHeader();
    }

private:
    void WriteHeader() {
        unsigned char h[44];
        std::memcpy(h, "RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: 100 frames are 400 data bytes, giving
        // 436 here in a file of 444.
        PutLE32(h + 4, 36 + m_dataBytes);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        PutLE32(h + 16, 16);
        PutLE16(h + 20, 1);
        PutLE16(h + 22, 2);
        PutLE32(h + 24, m_rate);
        PutLE32(h + 28, m_rate * 4);
        PutLE16(h + 32, 4);
        PutLE16(h + 34, 16);
        std::memcpy(h + 36, "data", 4);
        PutLE32(h + 40, m_dataBytes);
        fseek(m_pFile, 0, SEEK_SET);
        fwrite(h, 1, sizeof h, m_pFile);
        fflush(m_pFile);
    }

    RealTimePacer m_pacer;
    uint32_t m_rate;
    FILE* m_pFile;
    uint32_t m_dataBytes = 0;
};

class SdlSink : public SoundSink {
public:
    SdlSink(SDL_AudioDeviceID device, uint32_t rate) : m_device(device), m_target(rate / 20) {
        // SDL opens devices paused; nothing would play without this.
        SDL_PauseAudioDevice(m_device, 0);
    }
    ~SdlSink() override {
        SDL_CloseAudioDevice(m_device);
        // Balances the SDL_InitSubSystem made in MakeSdlSink; SDL counts these, so other users of
        // its audio are not cut off.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // Keeps about 50 ms queued at the server: enough against hiccups, little added latency.
    size_t FramesWanted() override {
        // SDL answers in bytes, 4 to a frame. At 48000 Hz the target is 2400 frames, so 6400 bytes
        // queued count as 1600 and 800 more are wanted.
        const size_t queued = SDL_GetQueuedAudioSize(m_device) / 4;
        return queued < m_target ? m_target - queued : 0;
    }
    void Write(const int16_t* frames, size_t count) override {
        SDL_QueueAudio(m_device, frames, Uint32(count * 4));
    }

private:
    SDL_AudioDeviceID m_device;
    size_t m_target;
};

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA writes every failed lookup straight to the terminal (a dozen lines on a machine without
// a sound card); the missing device is told once, by whoever asked for it. SDL loads the same
// library, so the handler set here is the one its calls meet.
void QuietAlsa() {
    static const bool quiet = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);  // stays loaded
        if (!alsa) return false;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        return set && set(&IgnoreAlsaError) == 0;
    }();
    (void)quiet;
}

bool InitSdlAudio() {
    // Must come first, since SDL may already call ALSA while it starts its audio.
    QuietAlsa();
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

}  // namespace

std::unique_ptr<SoundSink> MakeSilentSink(uint32_t rate) { return std::make_unique<SilentSink>(rate); }

std::unique_ptr<SoundSink> MakeWavFileSink(uint32_t rate, const std::string& path) {
    FILE* file = pelagor_fopen(path.c_str(), "w+b");
    if (!file) return nullptr;
    return std::make_unique<WavFileSink>(rate, file);
}

std::unique_ptr<SoundSink> MakeSdlSink(uint32_t rate) {
    if (!InitSdlAudio()) return nullptr;
    // The zeroed callback matters: SDL_QueueAudio works only on devices opened without one.
    SDL_AudioSpec want{};
    want.freq = int(rate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioSpec have{};
    // Allowing no changes makes SDL convert to the device's own format, so the sink can rely on
    // the wanted rate and 4-byte frames without looking at have.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<SdlSink>(device, rate);
}

}  // namespace platform::dsound

namespace platform::dsound {

std::vector<std::pair<std::string, std::string>> SdlOutputDevices() {
    std::vector<std::pair<std::string, std::string>> devices;
    if (!InitSdlAudio()) return devices;
    const char* driver = SDL_GetCurrentAudioDriver();
    const std::string module = std::string("sdl2:") + (driver ? driver : "");
    // Devices without a name are left out, so the list can be shorter than SDL's count. Names are
    // copied into strings before SDL's audio is shut down.
    for (int i = 0, n = SDL_GetNumAudioDevices(0); i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) devices.emplace_back(name, module);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return devices;
}

}  // namespace platform::dsound
