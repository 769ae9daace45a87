#pragma once
// A ring of three seconds of music in a looping DirectSound buffer, refilled by the Ogg stream's
// thread, and a watcher thread that stops the buffer once everything written has played.
#include <mutex>

#include "SoundThread.h"
#include "platform/DirectSound.h"

class DirectSoundStream : public CThreadImpl<DirectSoundStream, CThreadT<1>> {
public:
    DirectSoundStream() = default;
    ~DirectSoundStream() override;

    bool Create(IDirectSound8* device, WAVEFORMATEX format);
    unsigned GetAvailableSize();
    unsigned GetRingSize() const { return m_caps.dwBufferBytes; }
    bool AddSoundData(const BYTE* data, unsigned size);
    bool AddSilence();
    bool Play();
    bool Stop();
    bool IsPlaying() const { return m_pSoundBuffer && m_state == 2; }
    bool IsDrained() const { return m_bDrained && !IsPlaying(); }
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    WAVEFORMATEX GetFormat();
    void Run();

private:
    friend struct DirectSoundStreamProbe;
    bool StopLocked();

    IDirectSoundBuffer* m_pSoundBuffer = nullptr;
    DSBCAPS m_caps{};
    DSBUFFERDESC m_desc{};
    WAVEFORMATEX m_format{};
    unsigned m_dwWriteCursor = 0;
    int m_iSavedVolume = 0;
    bool m_bMuted = false;
    std::atomic<bool> m_bDrained{false};
    unsigned m_dwWritten = 0;
    DWORD m_dwPlayStart = 0;
    std::atomic<int> m_state{0};
    // The refill, Stop and the watcher's check-and-stop never interleave.
    std::recursive_mutex m_lock;
};
