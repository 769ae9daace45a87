#pragma once
// Ogg Vorbis music decoded piece by piece on a thread of its own into a DirectSoundStream ring.
#include <atomic>
#include <memory>
#include <mutex>

#include "DirectSoundStream.h"
#include "Sound/SoundRead.h"
#include "SoundThread.h"

class COggStream : public CThreadImpl<COggStream, CThreadT<1>> {
public:
    enum { kDecodeBytes = 40960, kQueueThreshold = 81920, kMaxFailures = 10 };

    COggStream() = default;
    ~COggStream() override;

    bool Init();
    bool Open(int id, const char* name);
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool IsPlaying() const { return m_state == 2 || m_state == 3 || m_state == 4; }
    bool Rewind();
    float GetDuration();
    float GetPosition();
    int GetVolume();
    bool SetVolume(int percent);
    void ToggleMute();
    bool Fill();
    void Run();

    int GetState() const { return m_state; }
    DirectSoundStream* GetStream() const { return m_pStream.get(); }

private:
    void ResetReader();
    void StopLocked();

    std::unique_ptr<COggSoundRead> m_pOggStream;
    std::unique_ptr<DirectSoundStream> m_pStream;
    BYTE* m_pDecodeBuffer = nullptr;
    HLOCAL m_hDecodeBuffer = nullptr;
    // Guards the reader, the ring and the state against the decoding thread.
    std::recursive_mutex m_lock;
    std::atomic<int> m_state{0};
};
