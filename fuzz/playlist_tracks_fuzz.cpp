// Playlists from outside whose lines name tracks of the music folder: the player lists every
// line found on disk and opens none of them (a track opens when it plays; the tests play them),
// so an input costs no thread, graph or open file however many lines it holds.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Sound/MusicPlayer.h"
#include "Sound/MusicTrack.h"
#include "platform/Paths.h"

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
        Put("a.wav", Wave(8000, 8000));
        Put("long claim.wav", Wave(800, 0xFFFFFFF0u));
        Put("not a sound.wav", "RIFF");
        return true;
    }();
    (void)ready;
    Put("list.m3u", pelagor::fuzz::Text(data, size));
    CMusicPlayer player;
    player.AddPlaylist("C:\\Music\\list.m3u", 0, 100);
    // Listed, none opened: a track opens only when it plays.
    const std::vector<CMusicTrack*>& tracks = player.GetTracks();
    for (const CMusicTrack* track : tracks) {
        pelagor::fuzz::Require(!track->IsOpen(), "a listed track left closed");
        const std::string& name = track->GetName();
        const bool ogg = name.size() >= 3 && name.compare(name.size() - 3, 3, "ogg") == 0;
        pelagor::fuzz::Require(track->GetKind() == (ogg ? CMusicPlayer::kOggTrack : CMusicPlayer::kFileTrack),
                               "the kind follows the name");
    }
    return 0;
}
