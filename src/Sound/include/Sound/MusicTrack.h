#pragma once
// One piece of the music player's list over one of four back-ends: a WAVE sound held whole, a
// file rendered by DirectShow, an Ogg stream, or a stream of the BASS library.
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
    void Release();

    SoundObject* GetSound() const { return m_pSound; }
    DirectShowObject* GetFilePlayer() const { return m_pFilePlayer; }
    COggStream* GetOggStream() const { return m_pOggStream; }
    DWORD GetBassStream() const { return m_hBassStream; }

private:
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
