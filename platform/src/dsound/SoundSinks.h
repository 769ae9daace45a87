#pragma once
// Where the mixer's output goes: 16-bit stereo frames at the mixer's rate.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::dsound {

class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Frames the output can take now (paced by the sink: real time or the server's queue).
    virtual size_t FramesWanted() = 0;
    virtual void Write(const int16_t* frames, size_t count) = 0;
};

// Takes frames as fast as real time passes and drops them.
std::unique_ptr<SoundSink> MakeSilentSink(uint32_t rate);
// Paced like the silent sink; writes a 16-bit stereo WAV file whose header is kept valid after
// every write. Null when the file cannot be created.
std::unique_ptr<SoundSink> MakeWavFileSink(uint32_t rate, const std::string& path);
// The user's sound server through SDL2 audio; null when no output device can be opened.
std::unique_ptr<SoundSink> MakeSdlSink(uint32_t rate);

}  // namespace platform::dsound

namespace platform::dsound {
// Names of the server's output devices, as (description, module) pairs.
std::vector<std::pair<std::string, std::string>> SdlOutputDevices();
}  // namespace platform::dsound
