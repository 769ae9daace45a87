#pragma once
// The gains of a 3-D buffer from its parameters and the listener's: distance roll-off between
// the minimum and maximum distance, the sound cone, and equal-power panning across the
// listener's right axis (DirectSound's left-handed axes: x right, y up, z front).
#include "platform/DirectSound.h"

namespace platform::dsound {

struct StereoGain {
    float left = 1.0f;
    float right = 1.0f;
};

// Linear gain of a volume in hundredths of a decibel; -10000 (and below) is silence.
float GainFromVolume(LONG hundredthsOfDb);
// Gains of a 2-D buffer's pan (DSBPAN_LEFT .. DSBPAN_RIGHT): the far side is attenuated.
StereoGain GainFromPan(LONG pan);
StereoGain Spatialize(const DS3DBUFFER& source, const DS3DLISTENER& listener, bool muteAtMaxDistance);

}  // namespace platform::dsound
