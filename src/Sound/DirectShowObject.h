#pragma once
// One music file played by a DirectShow filter graph, with a watcher thread that waits for the
// end of the file and then plays it again (looping) or stops and rewinds it.
#include <atomic>
#include <string>

#include "SoundThread.h"
#include "platform/DirectShow.h"

class DirectShowObject : public CThreadImpl<DirectShowObject, CThreadT<1>> {
public:
    DirectShowObject() = default;
    ~DirectShowObject() override;

    bool Init();
    bool Open(const std::string& path);
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool IsPlaying() const { return m_state == 2; }
    bool Rewind();
    float GetDuration();
    float GetPosition();
    int GetVolume();
    bool SetVolume(int percent);
    void ToggleMute();
    void Run();

    bool HasMediaControl() const { return m_pMediaControl != nullptr; }
    int GetState() const { return m_state; }

private:
    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaPosition* m_pMediaPosition = nullptr;
    IMediaEvent* m_pMediaEvent = nullptr;
    IBasicAudio* m_pBasicAudio = nullptr;
    int m_iSavedVolume = 0;
    bool m_bMuted = false;
    std::atomic<bool> m_bLoop{false};
    std::atomic<int> m_state{0};
};
