#pragma once
// Ogg Vorbis encoding of a rendered sound, with a fixed stream serial so runs repeat.
#include <string>

#include "Dsp.h"

namespace sounds {

std::string EncodeOgg(const Stereo& sound, float quality);

// 16-bit little-endian interleaved PCM of the sound, as the encoder was given it.
std::string Pcm16(const Stereo& sound);

}  // namespace sounds
