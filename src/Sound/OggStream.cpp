// The Ogg music stream: refills of the ring on the decoding thread, play, stop and pause.
#include "OggStream.h"

#include "Sound/DirectSoundDevice.h"
#include "Sound/SoundRead.h"
#include "Utils/Log.h"

namespace {
constexpr DWORD kDecodePollMs = 10;
}

COggStream::~COggStream() {
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        m_state = 0;
        StopLocked();
    }
    // The decoding thread is joined outside its locked step, before anything it uses goes.
    StopAndJoin();
    if (m_pOggStream) m_pOggStream->Close();
    m_pOggStream.reset();
    m_pStream.reset();
    if (m_hDecodeBuffer) {
        LocalUnlock(m_hDecodeBuffer);
        LocalFree(m_hDecodeBuffer);
    }
}

bool COggStream::Init() {
    m_hDecodeBuffer = LocalAlloc(LMEM_FIXED, kDecodeBytes);
    if (!m_hDecodeBuffer) {
        LogMessage(GetMainLog(), "m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
        return false;
    }
    m_pDecodeBuffer = static_cast<BYTE*>(LocalLock(m_hDecodeBuffer));
    if (!m_pDecodeBuffer) {
        LogMessage(GetMainLog(), "pm_pOggStream->Init FAILED, LocalLock returned NULL\n");
        return false;
    }
    m_state = 1;
    return true;
}

bool COggStream::Open(int id, const char* name) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_pOggStream = std::make_unique<COggSoundRead>();
    const HRESULT hr = m_pOggStream->Open(id, name);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pOggStream->Open %u %s FAILED: %x\n", unsigned(id), name ? name : "",
                   unsigned(hr));
        return false;
    }
    m_pStream = std::make_unique<DirectSoundStream>();
    return m_pStream->Create(GetDirectSoundGlobals().m_pDS, m_pOggStream->GetFormat());
}

void COggStream::ResetReader() {
    if (!m_pOggStream) return;
    const HRESULT hr = m_pOggStream->Reset();
    if (FAILED(hr)) LogMessage(GetMainLog(), "m_pOggStream->Reset FAILED: %x\n", unsigned(hr));
}

void COggStream::StopLocked() {
    if (m_pStream) m_pStream->Stop();
    ResetReader();
    if (m_state != 0) m_state = 1;
}

bool COggStream::Fill() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pOggStream || !m_pStream || !m_pDecodeBuffer) return false;
    // The decoding thread checks the state before it takes the lock: a Stop or Pause in
    // between has reset the reader, and decoding now would move the position again.
    if (m_state != 2 && m_state != 4) return true;
    if (m_pStream->GetAvailableSize() < kDecodeBytes) return false;
    if (m_pOggStream->GetRemaining() == 0) {
        if (m_state != 4) {
            m_pStream->AddSilence();
            m_state = 3;
            return true;
        }
        ResetReader();
    }
    unsigned read = 0;
    const HRESULT hr = m_pOggStream->Read(kDecodeBytes, m_pDecodeBuffer, &read);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pOggStream->Read FAILED: %x\n", unsigned(hr));
        return false;
    }
    if (read == 0) return false;
    return m_pStream->AddSoundData(m_pDecodeBuffer, read);
}

void COggStream::Run() {
    if (!m_pOggStream || !m_pStream || !m_pDecodeBuffer) return;
    int failures = 0;
    while (failures < kMaxFailures && !StopRequested()) {
        const int state = m_state;
        if (state == 0 || state == 1 || state == 5 || state == 6) {
            // Play and Resume wake us; a wake given before we park is kept, so none is lost.
            Suspend();
            continue;
        }
        if (state == 3 || m_pStream->GetAvailableSize() <= kQueueThreshold) {
            Nap(kDecodePollMs);
        } else {
            // Refills go on while music is left: the end queues its silence once.
            while ((m_state == 2 || m_state == 4) && m_pStream->GetAvailableSize() > kQueueThreshold &&
                   failures < kMaxFailures && !StopRequested())
                if (!Fill()) ++failures;
            std::lock_guard<std::recursive_mutex> g(m_lock);
            // A small ring (low rates) filled as far as refills go may hold no more than the
            // threshold; it restarts too instead of waiting for ever.
            const unsigned free = m_pStream->GetAvailableSize();
            const bool enough = m_pStream->GetRingSize() - free > kQueueThreshold || free <= kQueueThreshold;
            if (IsPlaying() && m_pStream->IsDrained() && !m_pStream->IsPlaying() && enough) m_pStream->Play();
        }
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (IsPlaying() && !m_pStream->IsPlaying() &&
            (m_pOggStream->GetRemaining() == 0 || !m_pStream->IsDrained()))
            m_state = 1;
    }
    if (failures >= kMaxFailures) {
        LogMessage(GetMainLog(), "OggStream::Run NumFails >= 10\n");
        std::lock_guard<std::recursive_mutex> g(m_lock);
        StopLocked();
    }
}

bool COggStream::Play(bool loop) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pOggStream || !m_pStream) return false;
    if (IsPlaying()) StopLocked();
    ResetReader();
    m_state = loop ? 4 : 2;
    Fill();
    Fill();
    m_pStream->Play();
    CThreadT<1>::Resume();
    return true;
}

bool COggStream::Stop() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    StopLocked();
    return true;
}

bool COggStream::Pause() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_pStream) m_pStream->Stop();
    m_state = m_state == 4 ? 6 : 5;
    return true;
}

bool COggStream::Resume() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_state = m_state == 6 ? 4 : 2;
    if (m_pStream) m_pStream->Play();
    CThreadT<1>::Resume();
    return true;
}

bool COggStream::Rewind() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pOggStream) return false;
    ResetReader();
    return true;
}

float COggStream::GetDuration() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_pOggStream ? m_pOggStream->GetDuration() : 0.0f;
}

float COggStream::GetPosition() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_pOggStream ? m_pOggStream->GetPosition() : 0.0f;
}

int COggStream::GetVolume() { return m_pStream ? m_pStream->GetVolume() : 0; }
bool COggStream::SetVolume(int percent) { return m_pStream && m_pStream->SetVolume(percent); }
void COggStream::ToggleMute() {
    if (m_pStream) m_pStream->ToggleMute();
}
