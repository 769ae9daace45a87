// Playlists from outside whose lines name tracks of the music folder: every track is opened as
// the music player opens it (a graph per file), however many lines name it.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "Sound/DirectSoundDevice.h"
#include "Sound/MusicPlayer.h"
#include "platform/Paths.h"
#include "platform/Testing.h"

namespace {

void Put(const std::string& name, const std::string& bytes) {
    const std::string host = platform::MapPath("C:\\Music\\" + name);
    platform::MakeFolders(host.substr(0, host.find_last_of('/')));
    std::ofstream(host, std::ios::binary) << bytes;
}

std::string Le(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
    return out;
}

// A mono 8-bit WAVE of `samples` samples at 8 kHz whose data chunk claims `claimed` bytes.
std::string Wave(uint32_t samples, uint32_t claimed) {
    return "RIFF" + Le(36 + samples, 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(1, 2) + Le(8000, 4) + Le(8000, 4) +
           Le(1, 2) + Le(8, 2) + "data" + Le(claimed, 4) + std::string(samples, '\x80');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        pelagor::fuzz::UsePrivateFolders();
        platform::testing::SetSoundOutput(platform::testing::SoundOutput::Silent);
        platform::testing::SetSoundMixing(platform::testing::SoundMixing::Manual);
        Put("a.wav", Wave(8000, 8000));
        Put("long claim.wav", Wave(800, 0xFFFFFFF0u));
        Put("not a sound.wav", "RIFF");
        return SUCCEEDED(InitDirectSound(nullptr));
    }();
    pelagor::fuzz::Require(ready, "sound device");
    Put("list.m3u", pelagor::fuzz::Text(data, size));
    CMusicPlayer player;
    player.AddPlaylist("C:\\Music\\list.m3u", 0, 100);
    return 0;
}
