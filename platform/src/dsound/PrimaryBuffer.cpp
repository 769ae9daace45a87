/*
 * Gives the application control over the device's output. The master volume and the 3-D listener
 * live in the Mixer, which reads them under its state lock for each block, while the format and
 * playing flag are kept here to be reported back. Listener setters go through ChangeListener,
 * which edits a pending copy and either applies it at once or leaves it for
 * CommitDeferredSettings; the listener getters read the pending copy. The buffer holds a reference
 * on its device, because the mixer belongs to that device.
 */
#include "PrimaryBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Device.h"
#include "Mixer.h"
#include "SoundHooks.h"

namespace platform::dsound {

namespace {
bool Finite(const D3DVECTOR& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The factors need no separate finite test: a NaN fails both comparisons, and an infinity fails
// one of them.
bool ValidListener(const DS3DLISTENER& l) {
    return Finite(l.vPosition) && Finite(l.vVelocity) && Finite(l.vOrientFront) && Finite(l.vOrientTop) &&
           l.flDistanceFactor >= DS3D_MINDISTANCEFACTOR && l.flDistanceFactor <= DS3D_MAXDISTANCEFACTOR &&
           l.flRolloffFactor >= DS3D_MINROLLOFFFACTOR && l.flRolloffFactor <= DS3D_MAXROLLOFFFACTOR &&
           l.flDopplerFactor >= DS3D_MINDOPPLERFACTOR && l.flDopplerFactor <= DS3D_MAXDOPPLERFACTOR;
}
}  // namespace

// The device must not be null, since its mixer is fetched at once. DSBCAPS_LOCSOFTWARE is added to
// what the caller asked for, so GetCaps reports a buffer mixed in software.
PrimaryBuffer::PrimaryBuffer(DirectSoundDevice* device, DWORD flags)
    : m_pDevice(device), m_mixer(device->GetMixer()), m_flags(flags | DSBCAPS_LOCSOFTWARE) {
    // The format a primary buffer has until the application sets one.
    m_format = {WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0};
    // Keeps the device, and with it the mixer behind m_mixer, alive until the destructor.
    m_pDevice->AddRef();
}

PrimaryBuffer::~PrimaryBuffer() {
    // Must come before Release, which may destroy the device; it clears the device's uncounted
    // pointer to this buffer.
    m_pDevice->PrimaryGone();
    m_pDevice->Release();
}

HRESULT PrimaryBuffer::QueryInterface(REFIID riid, void** object) {
    // The result is nulled before the interface is looked up, so a refused request leaves null
    // behind. The casts matter because the two interfaces are separate bases with different
    // addresses; IUnknown is answered with the sound buffer face, giving the object one identity.
    // Both faces share m_refs.
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
        *object = static_cast<IDirectSoundBuffer*>(this);
    } else if (riid == IID_IDirectSound3DListener && Has(DSBCAPS_CTRL3D)) {
        *object = static_cast<IDirectSound3DListener*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG PrimaryBuffer::Release() {
    // The count is copied, as no member may be read after the delete.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT PrimaryBuffer::GetCaps(LPDSBCAPS caps) {
    // The caller must fill in dwSize beforehand; a structure of another size is refused instead of
    // being overrun.
    if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    caps->dwFlags = m_flags;
    // One mixer block of 16-bit stereo: 1024 frames of 4 bytes make 4096.
    caps->dwBufferBytes = Mixer::kBlock * 4;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) {
    if (playCursor) *playCursor = 0;
    if (writeCursor) *writeCursor = 0;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) {
    if (!format && !sizeWritten) return DSERR_INVALIDPARAM;
    // A null format asks for the size needed; a short buffer gets as many bytes as fit, and
    // sizeWritten tells how many.
    const DWORD n = format ? std::min<DWORD>(sizeAllocated, sizeof m_format) : sizeof m_format;
    if (format) std::memcpy(format, &m_format, n);
    if (sizeWritten) *sizeWritten = n;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetVolume(LPLONG volume) {
    if (!volume) return DSERR_INVALIDPARAM;
    if (!Has(DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    *volume = m_mixer.m_masterVolume;
    return DS_OK;
}

HRESULT PrimaryBuffer::SetVolume(LONG volume) {
    if (!Has(DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    // The value is in hundredths of a decibel; RenderBlock turns it into a gain, so a change is
    // heard from the next block on.
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    m_mixer.m_masterVolume = volume;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetPan(LPLONG pan) {
    if (!pan) return DSERR_INVALIDPARAM;
    if (!Has(DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    *pan = 0;
    return DS_OK;
}

HRESULT PrimaryBuffer::SetPan(LONG pan) {
    if (!Has(DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    return pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT ? DSERR_INVALIDPARAM : DS_OK;
}

HRESULT PrimaryBuffer::GetFrequency(LPDWORD frequency) {
    if (!frequency) return DSERR_INVALIDPARAM;
    return DSERR_CONTROLUNAVAIL;
}

HRESULT PrimaryBuffer::GetStatus(LPDWORD status) {
    // Play insists on looping, so the playing and looping bits appear together.
    if (!status) return DSERR_INVALIDPARAM;
    *status = m_playing ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
    return DS_OK;
}

HRESULT PrimaryBuffer::Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) {
    // Writing the primary buffer directly would need DSSCL_WRITEPRIMARY, which nothing uses.
    return DSERR_PRIOLEVELNEEDED;
}

HRESULT PrimaryBuffer::Play(DWORD reserved1, DWORD, DWORD flags) {
    // A primary buffer has no end to stop at, so DirectSound demands the looping flag.
    if (reserved1 != 0 || !(flags & DSBPLAY_LOOPING)) return DSERR_INVALIDPARAM;
    m_playing = true;
    return DS_OK;
}

HRESULT PrimaryBuffer::Stop() {
    m_playing = false;
    return DS_OK;
}

// The mixer always renders 44.1 kHz 16-bit stereo; the format is kept for GetFormat.
HRESULT PrimaryBuffer::SetFormat(LPCWAVEFORMATEX format) {
    if (!format) return DSERR_INVALIDPARAM;
    // Test hook: an injected failure is returned before the stored format changes.
    if (HRESULT hr = InjectedSound(SoundCall::SetFormat); FAILED(hr)) return hr;
    // Relies on the cooperative levels being numbered in rising order. The device starts at level
    // 0, so the call also fails until a level has been set.
    if (m_pDevice->CooperativeLevel() < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    const bool pcm = format->wFormatTag == WAVE_FORMAT_PCM && format->nChannels >= 1 && format->nChannels <= 2 &&
                     (format->wBitsPerSample == 8 || format->wBitsPerSample == 16) &&
                     format->nBlockAlign == format->nChannels * format->wBitsPerSample / 8 &&
                     format->nSamplesPerSec >= DSBFREQUENCY_MIN && format->nSamplesPerSec <= DSBFREQUENCY_MAX;
    if (!pcm) return DSERR_BADFORMAT;
    m_format = *format;
    // Just the fixed part of the structure is kept, so no extra bytes may be announced.
    m_format.cbSize = 0;
    // Recomputed rather than taken from the caller: 44100 Hz with 4-byte frames gives 176400.
    m_format.nAvgBytesPerSec = m_format.nSamplesPerSec * m_format.nBlockAlign;
    return DS_OK;
}

// Listener face --------------------------------------------------------------------------------

template <class Change>
HRESULT PrimaryBuffer::ChangeListener(DWORD apply, Change change) {
    // Changes are tried on a copy, so a rejected one leaves both the pending and the live listener
    // as they were. The copy starts from the pending listener, so an immediate change also makes
    // earlier deferred ones live: a deferred position takes effect together with an immediate
    // rolloff factor. The lock keeps a block from seeing half a change.
    if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    DS3DLISTENER next = m_mixer.m_pendingListener;
    change(next);
    if (!ValidListener(next)) return DSERR_INVALIDPARAM;
    m_mixer.m_pendingListener = next;
    if (apply == DS3D_IMMEDIATE) m_mixer.m_listener = next;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetAllParameters(LPDS3DLISTENER listener) {
    // Returns the pending listener, so a deferred setting can be read back before it is committed.
    if (!listener || listener->dwSize != sizeof(DS3DLISTENER)) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    *listener = m_mixer.m_pendingListener;
    return DS_OK;
}

// Makes one getter per listener field, with the null check and the lock in one place; it copies
// the pending value, as GetAllParameters does.
#define PELAGOR_LISTENER_GET(method, type, field)                \
    HRESULT PrimaryBuffer::method(type* out) {                   \
        if (!out) return DSERR_INVALIDPARAM;                     \
        std::lock_guard<std::mutex> guard(m_mixer.StateLock());  \
        *out = m_mixer.m_pendingListener.field;                  \
        return DS_OK;                                            \
    }
PELAGOR_LISTENER_GET(GetDistanceFactor, FLOAT, flDistanceFactor)
PELAGOR_LISTENER_GET(GetDopplerFactor, FLOAT, flDopplerFactor)
PELAGOR_LISTENER_GET(GetRolloffFactor, FLOAT, flRolloffFactor)
PELAGOR_LISTENER_GET(GetPosition, D3DVECTOR, vPosition)
PELAGOR_LISTENER_GET(GetVelocity, D3DVECTOR, vVelocity)
#undef PELAGOR_LISTENER_GET

HRESULT PrimaryBuffer::GetOrientation(D3DVECTOR* front, D3DVECTOR* top) {
    // Both vectors are required, and they are copied under one lock so that they belong together.
    if (!front || !top) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    *front = m_mixer.m_pendingListener.vOrientFront;
    *top = m_mixer.m_pendingListener.vOrientTop;
    return DS_OK;
}

HRESULT PrimaryBuffer::SetAllParameters(LPCDS3DLISTENER listener, DWORD apply) {
    // The whole structure is replaced, dwSize included, which is why its size is checked first.
    if (!listener || listener->dwSize != sizeof(DS3DLISTENER)) return DSERR_INVALIDPARAM;
    return ChangeListener(apply, [&](DS3DLISTENER& l) { l = *listener; });
}
HRESULT PrimaryBuffer::SetDistanceFactor(FLOAT factor, DWORD apply) {
    return ChangeListener(apply, [&](DS3DLISTENER& l) { l.flDistanceFactor = factor; });
}
HRESULT PrimaryBuffer::SetDopplerFactor(FLOAT factor, DWORD apply) {
    return ChangeListener(apply, [&](DS3DLISTENER& l) { l.flDopplerFactor = factor; });
}
HRESULT PrimaryBuffer::SetRolloffFactor(FLOAT factor, DWORD apply) {
    return ChangeListener(apply, [&](DS3DLISTENER& l) { l.flRolloffFactor = factor; });
}
HRESULT PrimaryBuffer::SetOrientation(FLOAT xFront, FLOAT yFront, FLOAT zFront, FLOAT xTop, FLOAT yTop, FLOAT zTop,
                                      DWORD apply) {
    // Both vectors change in one step, so no block is mixed with a new front and an old top. They
    // are stored as given; ValidListener tests just that they are finite.
    return ChangeListener(apply, [&](DS3DLISTENER& l) {
        l.vOrientFront = {xFront, yFront, zFront};
        l.vOrientTop = {xTop, yTop, zTop};
    });
}
HRESULT PrimaryBuffer::SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD apply) {
    return ChangeListener(apply, [&](DS3DLISTENER& l) { l.vPosition = {x, y, z}; });
}
HRESULT PrimaryBuffer::SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD apply) {
    return ChangeListener(apply, [&](DS3DLISTENER& l) { l.vVelocity = {x, y, z}; });
}

HRESULT PrimaryBuffer::CommitDeferredSettings() {
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    // Commits the secondary buffers' deferred 3-D settings along with the listener's, under one
    // lock, so the next block sees the whole set.
    m_mixer.CommitDeferredLocked();
    return DS_OK;
}

}  // namespace platform::dsound
