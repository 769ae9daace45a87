#pragma once
// Test hooks for DirectSound: output and mixing choice, injected failures, buffer loss, caps.
#include <string>
#include <utility>
#include <vector>

#include "platform/DirectSound.h"

namespace platform::testing {

// Puts every hook below back to its default: output from $PELAGOR_SOUND, real-time mixing,
// default caps, speaker configuration and devices, no failures.
void ResetSound();

// Where devices created from now on send their mix. Default: as $PELAGOR_SOUND says.
enum class SoundOutput { FromEnvironment, Silent, WavFile, Sdl };
void SetSoundOutput(SoundOutput output, const std::string& wavPath = std::string());

// Manual: devices created from now on run no mixer thread; the test mixes with MixSound, so play
// cursors move only then. RealTime: a thread mixes as the output consumes.
enum class SoundMixing { RealTime, Manual };
void SetSoundMixing(SoundMixing mixing);

// Mixes `seconds` of output on every live device now (44100 frames a second, rounded down).
void MixSound(double seconds);

// Live devices (however made), and the bytes held by all their secondary buffers.
size_t LiveSoundDevices();
size_t SoundBufferBytes();

// Every secondary buffer of every live device becomes lost: it stops, GetStatus reports
// DSBSTATUS_BUFFERLOST and Lock and Play fail with DSERR_BUFFERLOST until Restore.
void LoseSoundBuffers();

enum class SoundCall {
    DirectSoundCreate8,
    GetCaps,
    GetSpeakerConfig,
    SetCooperativeLevel,
    CreatePrimaryBuffer,
    CreateSoundBuffer,  // secondary buffers; a success code (DS_NO_VIRTUALIZATION) is returned with the buffer
    SetFormat,
    Restore,
    Lock,
    Play,
    GetStatus,
    Count
};
// The next `times` calls fail with hr (times < 0: every call until ResetSound).
void FailSoundCall(SoundCall call, HRESULT hr, int times = 1);

// Capabilities, speaker configuration and the enumerated devices (description, module) of
// devices created from now on.
DSCAPS GetSoundCaps();
void SetSoundCaps(const DSCAPS& caps);
void SetSoundSpeakerConfig(DWORD config);
void SetSoundDevices(const std::vector<std::pair<std::string, std::string>>& devices);

}  // namespace platform::testing
