/*
 * Declares one reference-counted object with two COM faces, one for playback and one for 3-D
 * placement, both working on the same state. Sound leaves it through MixLocked, which the mixer
 * calls with its state lock held; the play state, position and 3-D settings belong to that lock
 * too. The 3-D settings are held twice, and CommitDeferredLocked turns the pending set into the
 * applied one in a single copy.
 */
#pragma once
// A secondary buffer: sound data in memory with its play cursor, volume, pan, frequency and, for
// DSBCAPS_CTRL3D buffers, the 3-D parameters (the IDirectSound3DBuffer face of the same object).
#include <atomic>
#include <vector>

#include "platform/DirectSound.h"

namespace platform::dsound {

class DirectSoundDevice;
class Mixer;

class SecondaryBuffer : public IDirectSoundBuffer, public IDirectSound3DBuffer {
public:
    // Checks the description; DS_OK or the reason it cannot be made.
    static HRESULT Validate(const DSBUFFERDESC& desc);
    SecondaryBuffer(DirectSoundDevice* device, const DSBUFFERDESC& desc);
    ~SecondaryBuffer() override;

    // Both bases bring their own IUnknown, and this one override serves the two. A plain
    // conversion of this to IUnknown is therefore ambiguous: a face has to be chosen first, and
    // always the same one, since COM compares IUnknown pointers to tell objects apart.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    // The count starts at 1 for the creator, so the first AddRef returns 2.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override;

    // IDirectSoundBuffer
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) override;
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override;
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override;
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override;
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override;
    HRESULT STDMETHODCALLTYPE Initialize(IDirectSound* ds, LPCDSBUFFERDESC desc) override;
    // Two pointers are needed because the buffer is circular: locking 300 bytes at offset 800 of a
    // 1000-byte buffer gives 200 bytes at the end and 100 at the start.
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* audio1, LPDWORD bytes1, LPVOID* audio2,
                                   LPDWORD bytes2, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Play(DWORD reserved1, DWORD priority, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD newPosition) override;
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override;
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override;
    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override;
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) override;
    HRESULT STDMETHODCALLTYPE Restore() override;

    // IDirectSound3DBuffer (GetPosition and friends of both faces have distinct signatures)
    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DBUFFER buffer) override;
    HRESULT STDMETHODCALLTYPE GetConeAngles(LPDWORD inside, LPDWORD outside) override;
    HRESULT STDMETHODCALLTYPE GetConeOrientation(D3DVECTOR* orientation) override;
    HRESULT STDMETHODCALLTYPE GetConeOutsideVolume(LPLONG volume) override;
    HRESULT STDMETHODCALLTYPE GetMaxDistance(FLOAT* distance) override;
    HRESULT STDMETHODCALLTYPE GetMinDistance(FLOAT* distance) override;
    HRESULT STDMETHODCALLTYPE GetMode(LPDWORD mode) override;
    HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR* position) override;
    HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR* velocity) override;
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DBUFFER buffer, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetConeOrientation(FLOAT x, FLOAT y, FLOAT z, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetConeOutsideVolume(LONG volume, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetMaxDistance(FLOAT distance, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetMinDistance(FLOAT distance, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetMode(DWORD mode, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD apply) override;

    // Called by the mixer with its state lock held.
    void MixLocked(float* stereo, size_t frames, const DS3DLISTENER& listener);
    void LoseLocked();
    // Copies the whole structure, not just what changed. A value put into m_applied but not into
    // m_pending would be undone by the next commit.
    void CommitDeferredLocked() { m_applied = m_pending; }
    DWORD Size() const { return m_size; }

private:
    template <class Change>
    HRESULT Change3D(DWORD apply, Change change);
    template <int Bits, int Channels>
    void MixFrames(float* stereo, size_t frames, float gainLeft, float gainRight, double step);
    // True if any bit of cap is set, so two flags joined together ask for either, not both.
    bool Has(DWORD cap) const { return (m_flags & cap) != 0; }
    // Whole frames only: 1002 bytes of 16-bit stereo, at 4 bytes a frame, count as 250.
    // nBlockAlign must not be zero.
    DWORD FrameCount() const { return m_size / m_format.nBlockAlign; }
    DWORD WriteCursorLocked() const;

    std::atomic<ULONG> m_refs{1};
    DirectSoundDevice* m_pDevice;
    Mixer& m_mixer;
    DWORD m_flags;
    DWORD m_size;
    WAVEFORMATEX m_format;
    std::vector<BYTE> m_data;
    // Guarded by the mixer's state lock.
    bool m_playing = false, m_looping = false, m_lost = false;
    // DirectSound's cursors count bytes instead: in 16-bit stereo, position 100.5 lies within the
    // frame starting at byte 400.
    double m_position = 0.0;  // in frames, with the fraction the resampler has reached
    // Hundredths of a decibel; 0 is full volume and centre, and a volume of -600 is about half the
    // amplitude.
    LONG m_volume = 0, m_pan = 0;
    DWORD m_frequency;
    DS3DBUFFER m_applied{}, m_pending{};
};

}  // namespace platform::dsound
