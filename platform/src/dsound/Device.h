#pragma once
// The DirectSound device: capabilities, speaker configuration, cooperative level, buffer
// creation, and the mixer that plays its buffers. Live devices are listed for the test hooks.
#include <memory>

#include "Mixer.h"
#include "platform/DirectSound.h"

namespace platform::dsound {

class PrimaryBuffer;

class DirectSoundDevice : public platform::ComObject<IDirectSound8> {
public:
    DirectSoundDevice(std::unique_ptr<SoundSink> sink, bool realTime);
    ~DirectSoundDevice() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                                LPUNKNOWN outer) override;
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override;
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* duplicate) override;
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override;
    HRESULT STDMETHODCALLTYPE Compact() override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override;
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) override;
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return DSERR_ALREADYINITIALIZED; }
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD certified) override;

    Mixer& GetMixer() { return *m_pMixer; }
    DWORD CooperativeLevel() const { return m_level; }
    void PrimaryGone() { m_pPrimary = nullptr; }

private:
    HRESULT CreatePrimary(const DSBUFFERDESC& desc, LPDIRECTSOUNDBUFFER* buffer);

    std::unique_ptr<Mixer> m_pMixer;
    DSCAPS m_caps;
    DWORD m_speakerConfig;
    DWORD m_level = 0;
    PrimaryBuffer* m_pPrimary = nullptr;  // not owned: it tells us when it goes
};

// Runs f on every live device (under the list's lock).
template <class F>
void ForEachDevice(F f);
void ForEachDeviceImpl(void (*f)(DirectSoundDevice*, void*), void* context);
template <class F>
void ForEachDevice(F f) {
    ForEachDeviceImpl([](DirectSoundDevice* d, void* c) { (*static_cast<F*>(c))(d); }, &f);
}

}  // namespace platform::dsound
