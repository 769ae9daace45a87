#pragma once
// Decoding of Ogg Vorbis bytes with vorbisfile itself (not our readers), and measures of PCM.
#include <cstdint>
#include <string>
#include <vector>

namespace pelagor::test {

struct DecodedSound {
    long rate = 0;
    int channels = 0;
    int64_t declaredFrames = 0;     // what the stream says (ov_pcm_total)
    std::vector<int16_t> samples;   // interleaved
    size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};
// Empty samples when the bytes are no Ogg Vorbis stream.
DecodedSound DecodeOggBytes(const std::string& bytes);

// The bytes of an RCDATA resource of this program; empty when there is none.
std::string RcdataResource(const char* name);

// RMS of interleaved samples in dB relative to full scale.
double RmsDb(const std::vector<int16_t>& samples);

}  // namespace pelagor::test
