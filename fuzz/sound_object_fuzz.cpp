// Ogg Vorbis sounds from the program's resources made into sound objects, as the renderer makes
// its sounds: decoded whole into a static buffer of the length that decodes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Sound/DirectSoundDevice.h"
#include "Sound/SoundObject.h"
#include "platform/Testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        pelagor::fuzz::UsePrivateFolders();
        platform::testing::SetSoundOutput(platform::testing::SoundOutput::Silent);
        platform::testing::SetSoundMixing(platform::testing::SoundMixing::Manual);
        return SUCCEEDED(InitDirectSound(nullptr));
    }();
    pelagor::fuzz::Require(ready, "sound device");
    platform::testing::AddResource("#10", "FUZZ.OGG", pelagor::fuzz::Text(data, size));
    {
        SoundObject sound;
        if (SUCCEEDED(sound.Create(0, "FUZZ.OGG", SoundObject::kOgg, true, false))) {
            pelagor::fuzz::Require(sound.GetDuration() >= 0.0f, "duration");
            sound.PlayBuffer(false);
            platform::testing::MixSound(0.01);
            sound.Stop();
        }
    }
    platform::testing::ClearResources();
    return 0;
}
