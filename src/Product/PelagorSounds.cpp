// The scene's ambient loop and its music: the product's own track, or the user's playlist.
#include "AppCommon/RegistryUtils.h"
#include "Product/PelagorApp.h"
#include "ProductValues.h"
#include "Sound/ListFile.h"
#include "Sound/MusicPlayer.h"
#include "Sound/MusicTrack.h"
#include "Sound/SoundObject.h"

namespace {

// The product's track plays at most at this share of the volume it is given.
constexpr int kProductTrackMaxVolume = 60;

// Gives the track the full range of 0 to 100; InitSounds narrows it afterwards for the product's
// own track only.
MusicTrackDescription Track(const std::string& name, int kind) {
    MusicTrackDescription track;
    track.name = name;
    track.kind = kind;
    track.minVolume = 0;
    track.maxVolume = 100;
    return track;
}

}  // namespace

// The size test comes first because size() - 3 would wrap around for a shorter path. The
// comparison is case-sensitive and ignores the dot: "a.ogg" gives kOggTrack, "a.OGG" gives
// kFileTrack.
int PlaylistTrackKind(const std::string& path) {
    return path.size() >= 3 && path.compare(path.size() - 3, 3, "ogg") == 0 ? CMusicPlayer::kOggTrack
                                                                             : CMusicPlayer::kFileTrack;
}

void CPelagorApp::InitSounds() {
    CScreensaverApp::InitSounds();
    if (m_bSoundReady) {
        m_pAmbientSound = CreateSound(0, "ambient01.ogg", false, false);
        ApplyAmbientSoundTuning();
    }
    if (!m_bMusicReady || !m_pMusicPlayer) return;
    if (m_Settings.Get("UsePlaylist").AsInt() == 0) {
        m_pMusicPlayer->AddTrack(Track("Shark_loop.ogg", CMusicPlayer::kOggTrack));
        // The list is checked before its first element is touched, since indexing an empty one
        // would be undefined.
        if (!m_pMusicPlayer->GetTracks().empty())
            m_pMusicPlayer->GetTracks()[0]->SetVolumeRange(0, kProductTrackMaxVolume);
        return;
    }
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\" + m_strFullName, "PlayList", text, true);
    CPathList paths;
    ReadListFile(paths, std::string(), text);
    // Entries are added in list order, each with its own kind, so one playlist can mix both kinds.
    // They keep the full volume range.
    for (const std::string& path : paths) m_pMusicPlayer->AddTrack(Track(path, PlaylistTrackKind(path)));
}

void CPelagorApp::ApplyAmbientSoundTuning() {
    if (!m_pAmbientSound) return;
    // The fraction is dropped, so 72.9 sets 72, and a NaN sets 0.
    m_pAmbientSound->SetMaxVolume(TruncateToInt32(*m_Tuning.GetValue(100, "Sounds.Ambient.MaxVolume")));
}
