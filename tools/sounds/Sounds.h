#pragma once
// The two sounds of the product, rendered as seamless loops of exact length.
#include <string>

#include "Dsp.h"

namespace sounds {

// The ambient loop decodes to 123 reads of 100,000 bytes (16-bit stereo), so a loading bar that
// counts reads moves evenly.
constexpr size_t kAmbientFrames = 123 * 100000 / 4;
constexpr double kAmbientRmsDb = -24.0;
constexpr double kMusicRmsDb = -18.0;
constexpr double kCeilingDb = -1.5;

Stereo RenderAmbient();

// Renders the score text; throws std::runtime_error naming the line of a fault.
Stereo RenderMusic(const std::string& score);

// Loudness and peaks of a rendered pair of cycles; returns the second cycle.
Stereo Master(Stereo twoCycles, size_t period, double rmsDb);

}  // namespace sounds
