/*
 * Declares one object with two COM interfaces that share a reference count and a flags word; the
 * flags given at creation decide which controls work and whether the listener interface can be
 * obtained. Volume and listener state are not stored here but in the device's Mixer, guarded by
 * its state lock. What the object does store is what it reports back, its format and whether it is
 * playing.
 */
#pragma once
// The primary buffer: the output format and master volume, and the 3-D listener (its
// IDirectSound3DListener face).
#include <atomic>

#include "platform/DirectSound.h"

namespace platform::dsound {

class DirectSoundDevice;
class Mixer;

class PrimaryBuffer : public IDirectSoundBuffer, public IDirectSound3DListener {
public:
    // device must not be null. The new object already carries its creator's reference.
    PrimaryBuffer(DirectSoundDevice* device, DWORD flags);
    ~PrimaryBuffer() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) override;
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override;
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override;
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override;
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override;
    HRESULT STDMETHODCALLTYPE Initialize(IDirectSound*, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }
    HRESULT STDMETHODCALLTYPE Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override;
    HRESULT STDMETHODCALLTYPE Play(DWORD reserved1, DWORD priority, DWORD flags) override;
    // There is no cursor to move: GetCurrentPosition reports 0 for both positions.
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override;
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override;
    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override;
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT STDMETHODCALLTYPE Stop() override;
    // Lock hands out no memory, so there can be nothing to unlock.
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }
    // Succeeds without work, as the object holds no sample memory that could be lost.
    HRESULT STDMETHODCALLTYPE Restore() override { return DS_OK; }

    // Listener settings: the getters return pending values, and the setters take DS3D_IMMEDIATE or
    // DS3D_DEFERRED as apply.
    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DLISTENER listener) override;
    HRESULT STDMETHODCALLTYPE GetDistanceFactor(FLOAT* factor) override;
    HRESULT STDMETHODCALLTYPE GetDopplerFactor(FLOAT* factor) override;
    HRESULT STDMETHODCALLTYPE GetOrientation(D3DVECTOR* front, D3DVECTOR* top) override;
    HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR* position) override;
    HRESULT STDMETHODCALLTYPE GetRolloffFactor(FLOAT* factor) override;
    HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR* velocity) override;
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DLISTENER listener, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetDistanceFactor(FLOAT factor, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetDopplerFactor(FLOAT factor, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetOrientation(FLOAT xFront, FLOAT yFront, FLOAT zFront, FLOAT xTop, FLOAT yTop,
                                             FLOAT zTop, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetRolloffFactor(FLOAT factor, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE CommitDeferredSettings() override;

private:
    // Defined in PrimaryBuffer.cpp, so just the setters there can use it.
    template <class Change>
    HRESULT ChangeListener(DWORD apply, Change change);
    bool Has(DWORD cap) const { return (m_flags & cap) != 0; }

    // Starts at 1 for the creator, who must not call AddRef for that first reference. Atomic, so
    // different threads may hold and drop references.
    std::atomic<ULONG> m_refs{1};
    // A counted reference, given back in the destructor after PrimaryGone.
    DirectSoundDevice* m_pDevice;
    // Belongs to the device, and so is valid while m_pDevice is held.
    Mixer& m_mixer;
    // The caller's flags plus DSBCAPS_LOCSOFTWARE; not changed after construction.
    DWORD m_flags;
    // Reported by GetFormat; it does not alter what the mixer renders.
    WAVEFORMATEX m_format;
    // Feeds GetStatus; the mixer does not consult it, so Stop does not silence the secondary
    // buffers.
    bool m_playing = false;
};

}  // namespace platform::dsound
