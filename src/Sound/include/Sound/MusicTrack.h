#pragma once
// One piece of the music player's list over one of four back-ends: a WAVE sound held whole, a
// file rendered by DirectShow, an Ogg stream, or a stream of the BASS library. A track is listed
// by its source and gets its back-end only while it is the player's open track, so a long list
// holds no files or threads; volume, range and mute are kept across opening and closing.
#include <string>

#include "platform/Win32.h"

class SoundObject;
class DirectShowObject;
class COggStream;

class CMusicTrack {
public:
    CMusicTrack() = default;
    ~CMusicTrack();
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;

    // What the player opens: a resource number (0: none) or a name, and the track kind.
    void SetSource(const std::string& name, int id, int kind) {
        m_strName = name;
        m_iId = id;
        m_iKind = kind;
    }
    const std::string& GetName() const { return m_strName; }
    int GetId() const { return m_iId; }
    int GetKind() const { return m_iKind; }
    bool IsOpen() const { return m_pSound || m_pFilePlayer || m_pOggStream || m_hBassStream; }
    // Set once opening failed: the player skips the track from then on.
    void SetUnplayable() { m_bUnplayable = true; }
    bool IsUnplayable() const { return m_bUnplayable; }
    // Gives a back-end just set the track's volume and mute.
    void ApplyToBackEnd();

    void SetBackEnd(SoundObject* sound) { m_pSound = sound; }
    void SetBackEnd(DirectShowObject* filePlayer) { m_pFilePlayer = filePlayer; }
    void SetBackEnd(COggStream* oggStream) { m_pOggStream = oggStream; }
    void SetBassStream(DWORD stream) { m_hBassStream = stream; }

    void Play(bool loop);
    void Stop();
    bool IsPlaying();
    void SetVolume(int percent);
    int GetVolume() const { return m_iVolume; }
    void SetVolumeRange(int minimum, int maximum) {
        m_iMinVolume = minimum;
        m_iMaxVolume = maximum;
    }
    void ToggleMute();
    float GetPosition();
    float GetDuration();
    // Stops and destroys the back-end; the track stays listed and can be opened again.
    void Release();

    SoundObject* GetSound() const { return m_pSound; }
    DirectShowObject* GetFilePlayer() const { return m_pFilePlayer; }
    COggStream* GetOggStream() const { return m_pOggStream; }
    DWORD GetBassStream() const { return m_hBassStream; }

private:
    void SetBackEndVolume(int volume);
    void ToggleBackEndMute();

    std::string m_strName;
    int m_iId = 0;
    int m_iKind = 0;
    bool m_bUnplayable = false;
    bool m_bMuted = false;
    SoundObject* m_pSound = nullptr;
    DirectShowObject* m_pFilePlayer = nullptr;
    COggStream* m_pOggStream = nullptr;
    DWORD m_hBassStream = 0;
    int m_iSavedBassVolume = 0;
    bool m_bBassMuted = false;
    int m_iMinVolume = 0;
    int m_iMaxVolume = 100;
    int m_iVolume = 100;
};
