#pragma once
// Mixes every playing secondary buffer of a device into 16-bit stereo at 44.1 kHz and hands it
// to the device's sink, from a thread of its own (real time) or when a test asks (manual).
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "SoundSinks.h"
#include "platform/DirectSound.h"

namespace platform::dsound {

class SecondaryBuffer;

class Mixer {
public:
    static constexpr DWORD kRate = 44100;
    static constexpr size_t kBlock = 1024;

    Mixer(std::unique_ptr<SoundSink> sink, bool realTime);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Guards every buffer's playing state and parameters, the listener and the master volume.
    std::mutex& StateLock() { return m_state; }
    void Add(SecondaryBuffer* buffer);
    void Remove(SecondaryBuffer* buffer);
    // Renders `frames` frames (any number) and writes them to the sink.
    void Mix(size_t frames);
    void LoseAll();
    size_t BufferBytes();
    // Applies the deferred listener and 3-D buffer settings (state lock held).
    void CommitDeferredLocked();

    // Guarded by StateLock().
    DS3DLISTENER m_listener{};
    DS3DLISTENER m_pendingListener{};
    LONG m_masterVolume = 0;

private:
    void RenderBlock(size_t frames);
    void Run();

    std::unique_ptr<SoundSink> m_pSink;
    std::mutex m_state;
    std::mutex m_mix;  // one renderer at a time: the thread or a test
    std::vector<SecondaryBuffer*> m_voices;
    std::vector<float> m_acc;
    std::vector<int16_t> m_out;
    std::thread m_thread;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_stop = false;
};

DS3DLISTENER DefaultListener();

}  // namespace platform::dsound
