/*
 * Provides DirectSound devices that mix in software into a sink: SDL, a WAV file or silence.
 * DirectSoundCreate8 chooses the sink from the sound hooks or the environment and wraps it in a
 * device with its own Mixer. Each device enters itself in a process-wide list, which the testing
 * functions walk to mix, count or lose buffers. Many calls first ask InjectedSound for a result
 * and return early if it is a failure. The hooks and the list have separate locks, and neither is
 * taken here while the other is held.
 */
#include "Device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "PrimaryBuffer.h"
#include "SecondaryBuffer.h"
#include "SoundHooks.h"

const GUID DS3DALG_DEFAULT = GUID_NULL;
const IID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectSoundBuffer = {0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectSound3DListener = {0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectSound3DBuffer = {0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectSound8 = {0xC50A7E93, 0xF395, 0x4834, {0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5, 0x09, 0x66}};

namespace platform::dsound {

namespace {

// The pointers own nothing: a device adds itself in its constructor and removes itself in its
// destructor.
struct DeviceList {
    std::mutex lock;
    std::vector<DirectSoundDevice*> devices;
};
DeviceList& Devices() {
    static DeviceList* list = new DeviceList;  // outlives exit-time releases
    return *list;
}

struct OutputChoice {
    SoundOutput output;
    std::string wavPath;
};

// A choice in the hooks outranks the environment. There, "wav:out.wav" selects a WAV file with the
// path "out.wav", and an unset or unknown value falls through to SDL.
OutputChoice ChosenOutput() {
    SoundHooks& h = GetSoundHooks();
    {
        std::lock_guard<std::mutex> guard(h.lock);
        if (h.output != SoundOutput::FromEnvironment) return {h.output, h.wavPath};
    }
    const char* env = std::getenv("PELAGOR_SOUND");
    const std::string value = env ? env : "";
    if (value == "silent" || value == "none") return {SoundOutput::Silent, {}};
    if (value.rfind("wav:", 0) == 0) return {SoundOutput::WavFile, value.substr(4)};
    return {SoundOutput::Sdl, {}};
}

std::unique_ptr<SoundSink> MakeSink(const OutputChoice& choice) {
    switch (choice.output) {
        case SoundOutput::Silent: return MakeSilentSink(Mixer::kRate);
        case SoundOutput::WavFile: return MakeWavFileSink(Mixer::kRate, choice.wavPath);
        default: return MakeSdlSink(Mixer::kRate);
    }
}

}  // namespace

// The callback runs with the list locked, so it must not create or destroy a device: both take the
// same non-recursive lock.
void ForEachDeviceImpl(void (*f)(DirectSoundDevice*, void*), void* context) {
    DeviceList& list = Devices();
    std::lock_guard<std::mutex> guard(list.lock);
    for (DirectSoundDevice* d : list.devices) f(d, context);
}

DirectSoundDevice::DirectSoundDevice(std::unique_ptr<SoundSink> sink, bool realTime)
    : m_pMixer(std::make_unique<Mixer>(std::move(sink), realTime)) {
    SoundHooks& h = GetSoundHooks();
    {
        std::lock_guard<std::mutex> guard(h.lock);
        // Copied once, so later changes to the hooks reach only devices created after them.
        m_caps = h.caps;
        m_speakerConfig = h.speakerConfig;
    }
    DeviceList& list = Devices();
    std::lock_guard<std::mutex> guard(list.lock);
    list.devices.push_back(this);
}

DirectSoundDevice::~DirectSoundDevice() {
    {
        DeviceList& list = Devices();
        std::lock_guard<std::mutex> guard(list.lock);
        // Leaves the list before the mixer goes, so nobody walking the list meets a device without
        // one.
        list.devices.erase(std::remove(list.devices.begin(), list.devices.end(), this), list.devices.end());
    }
    m_pMixer.reset();  // joins the mixer thread
}

HRESULT DirectSoundDevice::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDirectSound && riid != IID_IDirectSound8) return E_NOINTERFACE;
    *object = static_cast<IDirectSound8*>(this);
    AddRef();
    return S_OK;
}

HRESULT DirectSoundDevice::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, LPUNKNOWN outer) {
    if (!desc || !buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    // The size must match exactly; other sizes of the structure are refused.
    if (desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) return CreatePrimary(*desc, buffer);
    // Kept and returned at the end, so a success code other than DS_OK also reaches the caller,
    // together with the buffer.
    const HRESULT injected = InjectedSound(SoundCall::CreateSoundBuffer);
    if (FAILED(injected)) return injected;
    if (HRESULT hr = SecondaryBuffer::Validate(*desc); FAILED(hr)) return hr;
    *buffer = new SecondaryBuffer(this, *desc);
    return injected;
}

HRESULT DirectSoundDevice::CreatePrimary(const DSBUFFERDESC& desc, LPDIRECTSOUNDBUFFER* buffer) {
    if (HRESULT hr = InjectedSound(SoundCall::CreatePrimaryBuffer); FAILED(hr)) return hr;
    // A primary buffer takes neither a size nor a format in its description.
    if (desc.dwBufferBytes != 0 || desc.lpwfxFormat) return DSERR_INVALIDPARAM;
    // A level of 0 is none of those SetCooperativeLevel accepts, so one of them has to be set
    // first.
    if (m_level == 0) return DSERR_PRIOLEVELNEEDED;
    // One primary buffer per device: asking again gives the same one.
    if (m_pPrimary) {
        m_pPrimary->AddRef();
    } else {
        // The flags count only on this first request; a later one gets the existing buffer
        // whatever it asks for.
        m_pPrimary = new PrimaryBuffer(this, desc.dwFlags);
    }
    *buffer = m_pPrimary;
    return DS_OK;
}

HRESULT DirectSoundDevice::GetCaps(LPDSCAPS caps) {
    if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    if (HRESULT hr = InjectedSound(SoundCall::GetCaps); FAILED(hr)) return hr;
    *caps = m_caps;
    // The copied caps carry whatever size the hooks held, so the field is set again for the
    // caller.
    caps->dwSize = sizeof(DSCAPS);
    return DS_OK;
}

HRESULT DirectSoundDevice::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPDIRECTSOUNDBUFFER* duplicate) {
    // Cleared even though the call is refused, so the caller is not left with a stale pointer.
    if (duplicate) *duplicate = nullptr;
    return DSERR_UNSUPPORTED;
}

// The window is ignored. The level is stored only after the injected result, so a failure leaves
// the old one in force.
HRESULT DirectSoundDevice::SetCooperativeLevel(HWND, DWORD level) {
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    if (HRESULT hr = InjectedSound(SoundCall::SetCooperativeLevel); FAILED(hr)) return hr;
    m_level = level;
    return DS_OK;
}

HRESULT DirectSoundDevice::GetSpeakerConfig(LPDWORD config) {
    if (!config) return DSERR_INVALIDPARAM;
    if (HRESULT hr = InjectedSound(SoundCall::GetSpeakerConfig); FAILED(hr)) return hr;
    *config = m_speakerConfig;
    return DS_OK;
}

HRESULT DirectSoundDevice::SetSpeakerConfig(DWORD config) {
    // Only the configuration part is checked, without the geometry packed beside it; the whole
    // value is stored and returned by GetSpeakerConfig.
    if (DSSPEAKER_CONFIG(config) > DSSPEAKER_7POINT1) return DSERR_INVALIDPARAM;
    m_speakerConfig = config;
    return DS_OK;
}

HRESULT DirectSoundDevice::VerifyCertification(LPDWORD certified) {
    if (!certified) return DSERR_INVALIDPARAM;
    *certified = 1;  // DS_UNCERTIFIED: a software mixer
    return DS_OK;
}

}  // namespace platform::dsound

using namespace platform::dsound;

HRESULT WINAPI DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* ds, LPUNKNOWN outer) {
    if (!ds) return DSERR_INVALIDPARAM;
    *ds = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    // Only the default device can be opened, asked for by null or by GUID_NULL.
    if (device && *device != GUID_NULL) return DSERR_NODRIVER;
    if (HRESULT hr = InjectedSound(SoundCall::DirectSoundCreate8); FAILED(hr)) return hr;
    const OutputChoice choice = ChosenOutput();
    std::unique_ptr<SoundSink> sink = MakeSink(choice);
    SoundHooks& h = GetSoundHooks();
    if (!sink) {
        // Each start of the sounds and the music tries again: one line says it all.
        std::lock_guard<std::mutex> guard(h.lock);
        if (choice.output == SoundOutput::Sdl && !h.toldNoDevice) {
            h.toldNoDevice = true;
            fprintf(stderr, "pelagor: no sound device, running silent\n");
        }
        return DSERR_NODRIVER;
    }
    bool realTime;
    {
        // Taken afresh because the lock was not held while the sink was made, which may be slow.
        std::lock_guard<std::mutex> guard(h.lock);
        realTime = h.mixing == SoundMixing::RealTime;
    }
    *ds = new DirectSoundDevice(std::move(sink), realTime);
    return DS_OK;
}

HRESULT WINAPI DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context) {
    if (!callback) return DSERR_INVALIDPARAM;
    std::vector<std::pair<std::string, std::string>> devices;
    {
        SoundHooks& h = GetSoundHooks();
        std::lock_guard<std::mutex> guard(h.lock);
        // Copied so that the callback runs without the hooks' lock and may itself call functions
        // that take it.
        devices = h.devices;
    }
    // A list in the hooks replaces the real devices; otherwise the entries reflect the output a
    // new device would get.
    if (devices.empty()) {
        const OutputChoice choice = ChosenOutput();
        if (choice.output == SoundOutput::Silent) devices = {{"Silent output", "silent"}};
        else if (choice.output == SoundOutput::WavFile) devices = {{"WAV file output", choice.wavPath}};
        else devices = SdlOutputDevices();
    }
    // The default device comes first, without a GUID, as on Windows.
    if (!callback(nullptr, "Primary Sound Driver", "", context)) return DS_OK;
    for (size_t i = 0; i < devices.size(); ++i) {
        // The entries differ only in the last byte, the index plus one, so the first device ends
        // in 1.
        GUID guid = {0x50454C41, 0x534F, 0x554E, {0x44, 0, 0, 0, 0, 0, 0, BYTE(i + 1)}};
        // A zero from the callback ends the enumeration early, which still counts as success.
        if (!callback(&guid, devices[i].first.c_str(), devices[i].second.c_str(), context)) break;
    }
    return DS_OK;
}

namespace platform::testing {

void MixSound(double seconds) {
    // Zero or negative time mixes no frames, and a fraction of a frame is dropped.
    const size_t frames = seconds > 0 ? size_t(seconds * Mixer::kRate) : 0;
    ForEachDevice([frames](DirectSoundDevice* d) { d->GetMixer().Mix(frames); });
}

size_t LiveSoundDevices() {
    size_t count = 0;
    ForEachDevice([&count](DirectSoundDevice*) { ++count; });
    return count;
}

// The total over the mixers of all live devices, taken under the list's lock.
size_t SoundBufferBytes() {
    size_t bytes = 0;
    ForEachDevice([&bytes](DirectSoundDevice* d) { bytes += d->GetMixer().BufferBytes(); });
    return bytes;
}

void LoseSoundBuffers() {
    ForEachDevice([](DirectSoundDevice* d) { d->GetMixer().LoseAll(); });
}

}  // namespace platform::testing
