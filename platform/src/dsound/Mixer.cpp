/*
 * Renders the sound of one device: the registered secondary buffers add their samples to a float
 * accumulator, which is scaled by the master volume, clamped and rounded to 16 bits for the sink.
 * Mix holds m_mix for its whole run and takes m_state inside it just while the voices are read, so
 * a slow sink write does not block callers that change buffer state. In real time a thread repeats
 * this, pausing up to 5 ms between rounds, until the destructor stops it.
 */
#include "Mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "SecondaryBuffer.h"
#include "Spatial.h"

namespace platform::dsound {

DS3DLISTENER DefaultListener() {
    DS3DLISTENER l{};
    l.dwSize = sizeof l;
    l.vOrientFront = {0.0f, 0.0f, 1.0f};
    l.vOrientTop = {0.0f, 1.0f, 0.0f};
    l.flDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
    l.flRolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
    l.flDopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
    return l;
}

Mixer::Mixer(std::unique_ptr<SoundSink> sink, bool realTime)
    : m_listener(DefaultListener()), m_pendingListener(DefaultListener()), m_pSink(std::move(sink)),
      m_acc(kBlock * 2), m_out(kBlock * 2) {
    // Started in the body, when the locks and m_stop, declared after m_thread, already exist.
    if (realTime) m_thread = std::thread([this] { Run(); });
}

Mixer::~Mixer() {
    if (m_thread.joinable()) {
        {
            // Setting m_stop under the lock keeps the notify from falling between the thread's
            // test of m_stop and its sleep.
            std::lock_guard<std::mutex> guard(m_wakeLock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
}

void Mixer::Add(SecondaryBuffer* buffer) {
    std::lock_guard<std::mutex> guard(m_state);
    m_voices.push_back(buffer);
}

void Mixer::Remove(SecondaryBuffer* buffer) {
    std::lock_guard<std::mutex> guard(m_state);
    m_voices.erase(std::remove(m_voices.begin(), m_voices.end(), buffer), m_voices.end());
}

void Mixer::LoseAll() {
    std::lock_guard<std::mutex> guard(m_state);
    for (SecondaryBuffer* v : m_voices) v->LoseLocked();
}

size_t Mixer::BufferBytes() {
    std::lock_guard<std::mutex> guard(m_state);
    size_t bytes = 0;
    for (SecondaryBuffer* v : m_voices) bytes += v->Size();
    return bytes;
}

void Mixer::CommitDeferredLocked() {
    m_listener = m_pendingListener;
    for (SecondaryBuffer* v : m_voices) v->CommitDeferredLocked();
}

void Mixer::Mix(size_t frames) {
    std::lock_guard<std::mutex> guard(m_mix);
    while (frames > 0) {
        // Splits the request to fit m_acc and m_out: 2500 frames go out as 1024, 1024 and 452.
        const size_t n = std::min(frames, kBlock);
        RenderBlock(n);
        if (m_pSink) m_pSink->Write(m_out.data(), n);
        frames -= n;
    }
}

void Mixer::RenderBlock(size_t frames) {
    std::fill(m_acc.begin(), m_acc.begin() + frames * 2, 0.0f);
    float master;
    {
        std::lock_guard<std::mutex> guard(m_state);
        for (SecondaryBuffer* v : m_voices) v->MixLocked(m_acc.data(), frames, m_listener);
        master = GainFromVolume(m_masterVolume);
    }
    for (size_t i = 0; i < frames * 2; ++i) {
        // Voices may add up beyond full scale: at master gain 1 a sum of 1.5 becomes 32767 instead
        // of wrapping round.
        const float s = std::clamp(m_acc[i] * master * 32767.0f, -32768.0f, 32767.0f);
        m_out[i] = int16_t(std::lrint(s));
    }
}

void Mixer::Run() {
    std::unique_lock<std::mutex> wake(m_wakeLock);
    while (!m_stop) {
        // Released while mixing, so the destructor can set m_stop without waiting for the block.
        wake.unlock();
        if (m_pSink) Mix(m_pSink->FramesWanted());
        wake.lock();
        m_wake.wait_for(wake, std::chrono::milliseconds(5), [this] { return m_stop; });
    }
}

}  // namespace platform::dsound
