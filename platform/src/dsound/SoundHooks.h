#pragma once
// Process-wide state behind the DirectSound test hooks.
#include <array>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/Sound.h"

namespace platform::dsound {

using platform::testing::SoundCall;
using platform::testing::SoundMixing;
using platform::testing::SoundOutput;

struct SoundHooks {
    std::mutex lock;
    SoundOutput output = SoundOutput::FromEnvironment;
    std::string wavPath;
    SoundMixing mixing = SoundMixing::RealTime;
    DSCAPS caps{};
    DWORD speakerConfig = 0;
    std::vector<std::pair<std::string, std::string>> devices;  // empty: from the output
    std::array<int, size_t(SoundCall::Count)> failTimes{};
    std::array<HRESULT, size_t(SoundCall::Count)> failCodes{};
    bool toldNoDevice = false;  // the terminal heard once that there is no sound device
};

SoundHooks& GetSoundHooks();
DSCAPS DefaultSoundCaps();

// S_OK, or the injected result of this call (consuming one).
HRESULT InjectedSound(SoundCall call);

}  // namespace platform::dsound
