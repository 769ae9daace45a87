// The streaming ring buffer and its watcher thread.
#include "DirectSoundStream.h"

#include <cstring>
#include <vector>

#include "Sound/SoundObject.h"
#include "Utils/Log.h"

namespace {
// Feeds music through a looping DirectSound buffer and ends playback when the written data has run
// out. AddSoundData appends at m_dwWriteCursor, into the space that GetAvailableSize finds up to
// the play cursor; Play starts the loop and wakes the watcher in Run. The watcher compares the
// time elapsed with m_dwWritten and stops the buffer through StopLocked. m_state is 0 before
// Create, 1 when stopped and 2 when playing.
constexpr DWORD kStreamFlags =
    DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC;
constexpr DWORD kWatchMs = 50;
}  // namespace

DirectSoundStream::~DirectSoundStream() {
    // The join comes before the lock because Run takes m_lock on its passes: waiting for the
    // thread while holding it could deadlock.
    StopAndJoin();
    std::lock_guard<std::recursive_mutex> g(m_lock);
    SAFE_RELEASE(m_pSoundBuffer);
    m_state = 0;
}

bool DirectSoundStream::Create(IDirectSound8* device, WAVEFORMATEX format) {
    if (!device) return false;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_format = format;
    m_desc = DSBUFFERDESC{};
    m_desc.dwSize = sizeof(DSBUFFERDESC);
    m_desc.dwFlags = kStreamFlags;
    // At 176400 bytes per second the ring is 3 x 176400 = 529200 bytes.
    m_desc.dwBufferBytes = 3 * m_format.nAvgBytesPerSec;
    m_desc.lpwfxFormat = &m_format;
    m_desc.guid3DAlgorithm = GUID_NULL;
    HRESULT hr = device->CreateSoundBuffer(&m_desc, &m_pSoundBuffer, nullptr);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "pDirectSound->CreateSoundBuffer FAILED: %x\n", unsigned(hr));
        m_pSoundBuffer = nullptr;
        return false;
    }
    m_caps = DSBCAPS{};
    m_caps.dwSize = sizeof(DSBCAPS);
    hr = m_pSoundBuffer->GetCaps(&m_caps);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pSoundBuffer->GetCaps FAILED: %x\n", unsigned(hr));
        return false;
    }
    m_state = 1;
    return true;
}

unsigned DirectSoundStream::GetAvailableSize() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pSoundBuffer) return 0;
    DWORD p = 0;
    const HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&p, nullptr);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", unsigned(hr));
        return 0;
    }
    const unsigned w = m_dwWriteCursor, n = m_caps.dwBufferBytes;
    // Unplayed data lies from p up to w and the rest is free: with n = 529200, w = 352800 and p =
    // 176400, that is 529200 + 176400 - 352800 = 352800. Once w has wrapped behind p, only the gap
    // p - w is free. Equal cursors count as an empty ring, as after a stop.
    if (p < w) return n + p - w;
    if (w < p) return p - w;
    return n;
}

// Takes the whole block or refuses it. The lock is held across GetAvailableSize, which locks
// again, so the mutex has to be recursive.
bool DirectSoundStream::AddSoundData(const BYTE* data, unsigned size) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pSoundBuffer || !data || size == 0) return false;
    if (size > GetAvailableSize()) {
        LogMessage(GetMainLog(), "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    HRESULT hr = m_pSoundBuffer->Lock(m_dwWriteCursor, size, &p1, &n1, &p2, &n2, 0);
    if (hr == DSERR_BUFFERLOST) {
        m_pSoundBuffer->Restore();
        hr = m_pSoundBuffer->Lock(0, size, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR);
    }
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pSoundBuffer->Lock FAILED: %x\n", unsigned(hr));
        return false;
    }
    // Lock splits a block that crosses the ring's end. With a ring of 529200, cursor 500000 and
    // size 40000, n1 is 29200 and n2 is 10800, and the cursor below becomes 540000 % 529200 =
    // 10800.
    std::memcpy(p1, data, n1);
    if (p2 && n2) std::memcpy(p2, data + n1, n2);
    hr = m_pSoundBuffer->Unlock(p1, n1, p2, n2);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pSoundBuffer->Unlock FAILED: %x\n", unsigned(hr));
        return false;
    }
    // Counts the bytes since the last stop and does not wrap with the ring, because Run compares
    // it with the total played.
    m_dwWritten += size;
    m_dwWriteCursor = (m_dwWriteCursor + size) % m_caps.dwBufferBytes;
    return true;
}

bool DirectSoundStream::AddSilence() {
    // A tenth of a second, 17640 bytes at 176400 bytes per second.
    const unsigned n = unsigned(m_format.nAvgBytesPerSec * 0.1);
    std::vector<BYTE> silence;
    try {
        silence.assign(n, 0);
    } catch (const std::bad_alloc&) {
        LogMessage(GetMainLog(), "AddSilence::malloc FAILED\n");
        return false;
    }
    AddSoundData(silence.data(), n);
    return true;
}

bool DirectSoundStream::Play() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pSoundBuffer) {
        LogMessage(GetMainLog(), "DirectSoundStream == Can't play!\n");
        return false;
    }
    const HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pSoundBuffer->Play FAILED: %x\n", unsigned(hr));
        return false;
    }
    // These fields are set before Resume so that the watcher finds a fresh start time and state 2.
    // Data must be in the ring before Play: with m_dwWritten at 0 the watcher's first check
    // already counts as drained and stops the buffer.
    m_bDrained = false;
    m_dwPlayStart = timeGetTime();
    m_state = 2;
    Resume();
    return true;
}

bool DirectSoundStream::Stop() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return StopLocked();
}

// The caller holds m_lock. Play position and write cursor both return to 0, so data not yet played
// is given up and the next block goes to the start of the ring.
bool DirectSoundStream::StopLocked() {
    if (!m_pSoundBuffer || m_state != 2) return false;
    HRESULT hr = m_pSoundBuffer->Stop();
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pSoundBuffer->Stop FAILED: %x\n", unsigned(hr));
        return false;
    }
    hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", unsigned(hr));
        return false;
    }
    m_dwWriteCursor = 0;
    m_dwWritten = 0;
    m_state = 1;
    return true;
}

bool DirectSoundStream::SetVolume(int percent) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pSoundBuffer) return false;
    // The level waits in m_iSavedVolume until ToggleMute applies it.
    if (m_bMuted) {
        m_iSavedVolume = percent;
        return true;
    }
    const HRESULT hr = m_pSoundBuffer->SetVolume(AttenuationFromVolume(percent));
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pSoundBuffer->SetVolume FAILED: %x\n", unsigned(hr));
        return false;
    }
    return true;
}

int DirectSoundStream::GetVolume() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pSoundBuffer) return 0;
    LONG volume = 0;
    const HRESULT hr = m_pSoundBuffer->GetVolume(&volume);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pSoundBuffer->GetVolume FAILED: %x\n", unsigned(hr));
        return 0;
    }
    return VolumeFromAttenuation(volume);
}

void DirectSoundStream::ToggleMute() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pSoundBuffer) return;
    if (m_bMuted) {
        m_bMuted = false;
        const HRESULT hr = m_pSoundBuffer->SetVolume(AttenuationFromVolume(m_iSavedVolume));
        if (FAILED(hr)) LogMessage(GetMainLog(), "m_pSoundBuffer->SetVolume FAILED: %x\n", unsigned(hr));
        return;
    }
    // Has to come before DSBVOLUME_MIN is set, or the silent level would be saved.
    m_iSavedVolume = GetVolume();
    const HRESULT hr = m_pSoundBuffer->SetVolume(DSBVOLUME_MIN);
    if (FAILED(hr)) LogMessage(GetMainLog(), "m_pSoundBuffer->SetVolume FAILED: %x\n", unsigned(hr));
    m_bMuted = true;
}

WAVEFORMATEX DirectSoundStream::GetFormat() {
    WAVEFORMATEX format{};
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pSoundBuffer) return format;
    const HRESULT hr = m_pSoundBuffer->GetFormat(&format, sizeof(format), nullptr);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pSoundBuffer->GetFormat FAILED: %x\n", unsigned(hr));
        return WAVEFORMATEX{};
    }
    return format;
}

void DirectSoundStream::Run() {
    if (!m_pSoundBuffer) return;
    while (!StopRequested()) {
        bool playing;
        {
            // The lock ends with this block: if it were held during Suspend, Play could not take
            // it to wake the thread.
            std::lock_guard<std::recursive_mutex> g(m_lock);
            if (!m_pSoundBuffer) return;
            if (m_state == 2) {
                // Bytes due by the clock: 1500 ms at 176400 bytes per second gives 264600. The
                // product is formed in double because 32 bits would overflow after about 24
                // seconds at that rate, and the unsigned time difference stays right when
                // timeGetTime wraps.
                const unsigned played =
                    unsigned(double(m_format.nAvgBytesPerSec) * double(timeGetTime() - m_dwPlayStart) * 0.001);
                if (!m_bDrained && played >= m_dwWritten) {
                    // Stop does not set this flag, so IsDrained can tell music that ran out from
                    // music stopped by a caller.
                    m_bDrained = true;
                    StopLocked();
                }
            }
            playing = m_state == 2;
        }
        // Play resumes us; a resume that came first is remembered, so this never sleeps forever.
        if (!playing) Suspend();
        Nap(kWatchMs);
    }
}
