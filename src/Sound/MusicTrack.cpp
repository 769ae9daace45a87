// A music track forwards to the first back-end it has: sound, file player, Ogg stream, BASS.
#include "Sound/MusicTrack.h"

#include "BassLibrary.h"
#include "DirectShowObject.h"
#include "OggStream.h"
#include "Sound/SoundObject.h"
#include "Sound/SoundRead.h"

namespace {
// BASS answers a failed position with all bits set.
float BassSeconds(DWORD stream, QWORD bytes) {
    if (bytes == ~QWORD(0)) return 0.0f;
    const double seconds = GetBassFunctions().BASS_ChannelBytes2Seconds(stream, bytes);
    // BASS reports a failed conversion as a negative number, which becomes 0 here.
    return seconds > 0.0 ? float(seconds) : 0.0f;
}
}  // namespace

CMusicTrack::~CMusicTrack() { Release(); }

void CMusicTrack::Play(bool loop) {
    if (m_pSound) {
        m_pSound->PlayBuffer(loop);
    } else if (m_pFilePlayer) {
        if (m_pFilePlayer->HasMediaControl()) m_pFilePlayer->Play(loop);
    } else if (m_pOggStream) {
        m_pOggStream->Play(loop);
    } else if (m_hBassStream) {
        const CBassFunctions& f = GetBassFunctions();
        // The last argument is the mask of flags to change, so only the loop bit is touched, and
        // it is cleared when loop is false.
        f.BASS_ChannelFlags(m_hBassStream, loop ? BASS_SAMPLE_LOOP : 0, BASS_SAMPLE_LOOP);
        // TRUE restarts the stream from its beginning.
        f.BASS_ChannelPlay(m_hBassStream, TRUE);
    }
}

void CMusicTrack::Stop() {
    if (m_pSound) {
        m_pSound->Stop();
    } else if (m_pFilePlayer) {
        m_pFilePlayer->Stop();
    } else if (m_pOggStream) {
        m_pOggStream->Stop();
    } else if (m_hBassStream) {
        GetBassFunctions().BASS_ChannelStop(m_hBassStream);
    }
}

bool CMusicTrack::IsPlaying() {
    if (m_pSound) return m_pSound->IsPlaying();
    if (m_pFilePlayer) return m_pFilePlayer->IsPlaying();
    if (m_pOggStream) return m_pOggStream->IsPlaying();
    if (m_hBassStream) return GetBassFunctions().BASS_ChannelIsActive(m_hBassStream) == BASS_ACTIVE_PLAYING;
    return false;
}

void CMusicTrack::SetVolume(int percent) {
    int v = percent;
    // Maps 0 to 100 onto the track's own range: with 20 to 80, 25 percent gives 60 * 0.25 + 20 =
    // 35. The full range skips the calculation and passes the value unchanged.
    if (m_iMinVolume != 0 || m_iMaxVolume != 100)
        v = int((m_iMaxVolume - m_iMinVolume) * (percent * 0.01) + m_iMinVolume);
    // The mapped value is stored, also when no back-end is open, so ApplyToBackEnd can send it
    // later without mapping it again.
    m_iVolume = v;
    SetBackEndVolume(v);
}

void CMusicTrack::SetBackEndVolume(int v) {
    if (m_pSound) {
        m_pSound->SetVolume(v);
    } else if (m_pFilePlayer) {
        m_pFilePlayer->SetVolume(v);
    } else if (m_pOggStream) {
        m_pOggStream->SetVolume(v);
    } else if (m_hBassStream) {
        // BASS takes 0 to 10000 here, so 35 becomes 3500, and the setting covers all its streams,
        // not just this one. While muted, the new volume is only saved, so a volume change does
        // not end the mute.
        if (m_bBassMuted)
            m_iSavedBassVolume = v * 100;
        else
            GetBassFunctions().BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, DWORD(v * 100));
    }
}

void CMusicTrack::ToggleMute() {
    // This is the state wanted for the track and changes even with no back-end; ApplyToBackEnd
    // brings a newly opened one into line with it.
    m_bMuted = !m_bMuted;
    ToggleBackEndMute();
}

void CMusicTrack::ApplyToBackEnd() {
    SetBackEndVolume(m_iVolume);
    // A BASS stream's mute is the library's, kept over a close; the others start unmuted.
    const bool backEndMuted = m_hBassStream && m_bBassMuted;
    // The back-ends offer only a toggle, so it is called just when the two states differ; an extra
    // call would reverse the mute.
    if (m_bMuted != backEndMuted) ToggleBackEndMute();
}

void CMusicTrack::ToggleBackEndMute() {
    if (m_pSound) {
        m_pSound->ToggleMute();
    } else if (m_pFilePlayer) {
        m_pFilePlayer->ToggleMute();
    } else if (m_pOggStream) {
        m_pOggStream->ToggleMute();
    } else if (m_hBassStream) {
        const CBassFunctions& f = GetBassFunctions();
        if (m_bBassMuted) {
            f.BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, DWORD(m_iSavedBassVolume));
            m_bBassMuted = false;
        } else {
            // The current volume must be read before it is set to 0, since unmuting restores this
            // saved value.
            m_iSavedBassVolume = int(f.BASS_GetConfig(BASS_CONFIG_GVOL_STREAM));
            f.BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, 0);
            m_bBassMuted = true;
        }
    }
}

float CMusicTrack::GetPosition() {
    // A sound reports no position, so the player's kPlayToFadePoint normally ends for it when it
    // stops playing.
    if (m_pSound) return 0.0f;
    if (m_pFilePlayer) return m_pFilePlayer->GetPosition();
    if (m_pOggStream) return m_pOggStream->GetPosition();
    if (m_hBassStream)
        return BassSeconds(m_hBassStream,
                           GetBassFunctions().BASS_ChannelGetPosition(m_hBassStream, BASS_POS_BYTE));
    return 0.0f;
}

float CMusicTrack::GetDuration() {
    if (m_pSound) return m_pSound->GetDuration();
    if (m_pFilePlayer) return m_pFilePlayer->GetDuration();
    if (m_pOggStream) return m_pOggStream->GetDuration();
    if (m_hBassStream)
        return BassSeconds(m_hBassStream, GetBassFunctions().BASS_ChannelGetLength(m_hBassStream, BASS_POS_BYTE));
    return 0.0f;
}

void CMusicTrack::Release() {
    // Stop needs the back-end pointers, so it comes before the deletes. All handles are cleared
    // afterwards, so the destructor may call this again after the player already has.
    Stop();
    delete m_pSound;
    m_pSound = nullptr;
    delete m_pFilePlayer;
    m_pFilePlayer = nullptr;
    delete m_pOggStream;
    m_pOggStream = nullptr;
    if (m_hBassStream) GetBassFunctions().BASS_StreamFree(m_hBassStream);
    m_hBassStream = 0;
}
