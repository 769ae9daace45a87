/*
 * Keeps the process's DirectSound device, primary buffer and 3-D listener in one shared
 * CDirectSoundGlobals, and passes listener settings and the master mute on to them.
 * InitDirectSound starts COM, drops objects from an earlier start, creates the device, logs its
 * abilities and builds the primary buffer, from which the listener is queried. m_listener mirrors
 * the listener's settings, so SetListenerParameters can send the whole set in one call. The
 * listener setters return E_FAIL until a start has produced a listener. ReleaseDirectSound undoes
 * the mute, the objects and COM, in that order.
 */
#include "Sound/DirectSoundDevice.h"

#include <utility>

#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

namespace {

const char* Name(HRESULT hr) { return DXGetErrorStringA(hr); }

// Returning TRUE keeps the enumeration going; FALSE would end it after this device.
BOOL CALLBACK LogSoundDevice(LPGUID, LPCSTR description, LPCSTR module, LPVOID) {
    LogMessage(GetMainLog(), " Sound device: %s\n", description);
    LogMessage(GetMainLog(), " Device module: %s\n", module);
    return TRUE;
}

void LogCaps(const DSCAPS& caps) {
    static const std::pair<DWORD, const char*> kFlags[] = {
        {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions\n"},
        {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples\n"},
        {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers\n"},
        {DSCAPS_SECONDARY16BIT, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"},
        {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers\n"},
    };
    CLog* log = GetMainLog();
    LogMessage(log, " Sound device parameters:\n");
    for (const auto& [flag, text] : kFlags)
        if (caps.dwFlags & flag) LogMessage(log, "%s", text);
    LogMessage(log, "  supports sample rates from %u Hz to %u Hz\n", caps.dwMinSecondarySampleRate,
               caps.dwMaxSecondarySampleRate);
    LogMessage(log, "  number of unallocated static buffers %u\n", caps.dwFreeHwMixingStaticBuffers);
    LogMessage(log, "  maximum number of static buffers %u\n", caps.dwMaxHwMixingStaticBuffers);
    LogMessage(log, "  number of unallocated 3-D buffers %u\n", caps.dwFreeHw3DStaticBuffers);
    LogMessage(log, "  maximum number of static 3-D buffers %u\n", caps.dwMaxHw3DStaticBuffers);
}

// Hands back the code it was given, so a failing step can be logged and returned in one statement.
HRESULT Fail(const char* call, HRESULT hr) {
    LogMessage(GetMainLog(), "  InitDirectSound error: %s returned %s\n", call, Name(hr));
    return hr;
}

// DirectSound wants dwBufferBytes 0 and a null lpwfxFormat for a primary buffer, which the zeroed
// descriptor gives. DSBCAPS_CTRL3D stays in both attempts because the 3-D listener is queried from
// this buffer.
HRESULT CreatePrimaryBuffer(CDirectSoundGlobals& g) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    desc.guid3DAlgorithm = GUID_NULL;
    HRESULT hr = g.m_pDS->CreateSoundBuffer(&desc, &g.m_pDSBPrimary, nullptr);
    if (SUCCEEDED(hr)) return hr;
    Fail("CreateSoundBuffer with DSBCAPS_CTRLVOLUME", hr);
    // Some devices refuse volume control on the primary buffer: go on without a master volume.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    hr = g.m_pDS->CreateSoundBuffer(&desc, &g.m_pDSBPrimary, nullptr);
    return FAILED(hr) ? Fail("CreateSoundBuffer", hr) : hr;
}

const char* SpeakerText(DWORD config) {
    // The order follows the DSSPEAKER_ values from 0 to 7, so entries must not be moved. The
    // stereo text ends in a newline because a geometry sentence may follow it.
    static const char* const kTexts[] = {
        "The audio is passed through directly, without being configured for speakers.",
        "The audio is played through headphones.",
        "The audio is played through a single speaker.",
        "The audio is played through quadraphonic speakers.",
        "The audio is played through stereo speakers.\n",
        "The audio is played through surround speakers.",
        "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.",
        "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.",
    };
    // The low byte holds the arrangement and the third byte the geometry: 0x00140004 gives 4,
    // stereo, with a geometry of 20. A kind of 8 or more lies outside the table and reads as
    // unknown.
    const DWORD kind = DSSPEAKER_CONFIG(config);
    return kind < sizeof kTexts / sizeof kTexts[0] ? kTexts[kind] : "unknown speaker config";
}

const char* GeometryText(DWORD geometry) {
    switch (geometry) {
        case DSSPEAKER_GEOMETRY_WIDE: return "The speakers are directed over an arc of 20 degrees.";
        case DSSPEAKER_GEOMETRY_NARROW: return "The speakers are directed over an arc of 10 degrees.";
        case DSSPEAKER_GEOMETRY_MIN: return "The speakers are directed over an arc of 5 degrees.";
        case DSSPEAKER_GEOMETRY_MAX: return "The speakers are directed over an arc of 180 degrees.";
        // A geometry that is not set or not listed adds nothing to the stereo text.
        default: return "";
    }
}

}  // namespace

// DirectSound checks dwSize, so it must be set before the structure is passed to the listener.
CDirectSoundGlobals::CDirectSoundGlobals() {
    m_listener.dwSize = sizeof m_listener;
}

CDirectSoundGlobals::~CDirectSoundGlobals() {
    SAFE_RELEASE(m_pDSListener);
    SAFE_RELEASE(m_pDSBPrimary);
    SAFE_RELEASE(m_pDS);
}

CDirectSoundGlobals& GetDirectSoundGlobals() { return ProcessWide<CDirectSoundGlobals>::Get(); }

// A failing step returns at once and leaves in the globals what was made so far; the next start or
// ReleaseDirectSound releases it.
HRESULT InitDirectSound(HWND window) {
    CDirectSoundGlobals& g = GetDirectSoundGlobals();
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr)) return Fail("CoInitialize", hr);
    // COM counts each successful CoInitialize. On a second start the count goes from 1 to 2 and
    // back to 1 here, which matches the single CoUninitialize in ReleaseDirectSound.
    if (g.m_bComInitialized) CoUninitialize();  // one balance per start that is kept
    g.m_bComInitialized = true;
    DirectSoundEnumerateA(LogSoundDevice, nullptr);
    // A second start (music trying again after sounds failed) must not leak the first device.
    SAFE_RELEASE(g.m_pDSListener);
    SAFE_RELEASE(g.m_pDSBPrimary);
    SAFE_RELEASE(g.m_pDS);
    hr = DirectSoundCreate8(nullptr, &g.m_pDS, nullptr);
    if (FAILED(hr)) return Fail("DirectSoundCreate8", hr);
    GetSoundDeviceBufferCaps(&g.m_caps);
    LogCaps(g.m_caps);
    LogMessage(GetMainLog(), "%s\n", GetSoundDeviceSpeakerConfig().c_str());
    // The priority level is needed for SetFormat on the primary buffer further down; at the normal
    // level DirectSound refuses it.
    hr = g.m_pDS->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr)) return Fail("SetCooperativeLevel", hr);
    hr = CreatePrimaryBuffer(g);
    if (FAILED(hr)) return hr;
    hr = g.m_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&g.m_pDSListener));
    if (FAILED(hr)) return Fail("QueryInterface( IID_IDirectSound3DListener8 )", hr);
    g.m_listener.dwSize = sizeof g.m_listener;
    // Starts the mirror from the listener's real settings, so the first SetAllParameters does not
    // send zeros for fields that were never set.
    g.m_pDSListener->GetAllParameters(&g.m_listener);
    g.m_vListenerReference = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // 16-bit stereo at 44100 Hz: 2 channels x 2 bytes = 4 bytes per frame, and 44100 x 4 = 176400
    // bytes per second.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    hr = g.m_pDSBPrimary->SetFormat(&format);
    if (FAILED(hr)) return Fail("SetFormat", hr);
    // This is the level that ToggleMasterMute restores. The result is not checked, so a primary
    // buffer made without volume control does not fail the start.
    g.m_pDSBPrimary->GetVolume(&g.m_savedPrimaryVolume);
    return S_OK;
}

HRESULT ReleaseDirectSound() {
    CDirectSoundGlobals& g = GetDirectSoundGlobals();
    // Restoring the volume needs the primary buffer, so it comes before the release.
    if (g.m_bMasterMuted) ToggleMasterMute();
    if (g.m_pDSBPrimary) {
        LogMessage(GetMainLog(), " Release g_pDSBPrimary\n");
        SAFE_RELEASE(g.m_pDSBPrimary);
    }
    if (g.m_pDSListener) {
        LogMessage(GetMainLog(), " Release g_pDSListener\n");
        SAFE_RELEASE(g.m_pDSListener);
    }
    if (g.m_pDS) {
        LogMessage(GetMainLog(), " Release g_pDS\n");
        SAFE_RELEASE(g.m_pDS);
    }
    if (g.m_bComInitialized) CoUninitialize();
    g.m_bComInitialized = false;
    return S_OK;
}

// m_fDistanceFactor keeps the request even without a listener. m_listener changes only on success:
// SetListenerParameters sends that structure whole, and an old factor left in it would undo this
// call.
HRESULT SetDistanceFactor(float factor) {
    CDirectSoundGlobals& g = GetDirectSoundGlobals();
    g.m_fDistanceFactor = factor;
    if (!g.m_pDSListener) return E_FAIL;
    const HRESULT hr = g.m_pDSListener->SetDistanceFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogMessage(GetMainLog(), "  SetDistanceFactor error: SetDistanceFactor returned %s\n", Name(hr));
    else
        g.m_listener.flDistanceFactor = factor;
    return hr;
}

// Works like SetDistanceFactor: m_fRolloffFactor keeps the request, while the mirror takes only
// what the listener accepted.
HRESULT SetRolloffFactor(float factor) {
    CDirectSoundGlobals& g = GetDirectSoundGlobals();
    g.m_fRolloffFactor = factor;
    if (!g.m_pDSListener) return E_FAIL;
    const HRESULT hr = g.m_pDSListener->SetRolloffFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogMessage(GetMainLog(), "  SetRolloffFactor error: SetRolloffFactor returned %s\n", Name(hr));
    else
        g.m_listener.flRolloffFactor = factor;
    return hr;
}

// Asks the listener and not the mirror; 0 stands for no listener or a failed call.
float GetDistanceFactor() {
    CDirectSoundGlobals& g = GetDirectSoundGlobals();
    if (!g.m_pDSListener) return 0.0f;
    float factor = 0.0f;
    const HRESULT hr = g.m_pDSListener->GetDistanceFactor(&factor);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "  GetDistanceFactor error: GetDistanceFactor returned %s\n", Name(hr));
        return 0.0f;
    }
    return factor;
}

// Position and velocity must be in the globals before the call. Vectors pass through SwizzleYZ on
// their way into m_listener, so the globals keep their own axis order; distance and rolloff
// factors go along from the mirror.
HRESULT SetListenerParameters(const D3DXVECTOR3& front, const D3DXVECTOR3& top, float dopplerFactor) {
    CDirectSoundGlobals& g = GetDirectSoundGlobals();
    if (!g.m_pDSListener) return E_FAIL;
    g.m_vListenerReference = g.m_vListenerPosition;
    g.m_listener.vPosition = SwizzleYZ(g.m_vListenerPosition);
    g.m_listener.vVelocity = SwizzleYZ(g.m_vListenerVelocity);
    g.m_listener.vOrientFront = SwizzleYZ(front);
    g.m_listener.vOrientTop = SwizzleYZ(top);
    g.m_listener.flDopplerFactor = dopplerFactor;
    return g.m_pDSListener->SetAllParameters(&g.m_listener, DS3D_IMMEDIATE);
}

void GetSoundDeviceBufferCaps(DSCAPS* caps) {
    // GetCaps rejects a structure without its size. With no device, the other fields stay as the
    // caller passed them.
    caps->dwSize = sizeof(DSCAPS);
    CDirectSoundGlobals& g = GetDirectSoundGlobals();
    if (!g.m_pDS) return;
    const HRESULT hr = g.m_pDS->GetCaps(caps);
    if (FAILED(hr)) LogMessage(GetMainLog(), "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", Name(hr));
}

std::string GetSoundDeviceSpeakerConfig() {
    CDirectSoundGlobals& g = GetDirectSoundGlobals();
    if (!g.m_pDS) return "unknown speaker config";
    DWORD config = 0;
    const HRESULT hr = g.m_pDS->GetSpeakerConfig(&config);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n", Name(hr));
        return "unknown speaker config";
    }
    std::string text = SpeakerText(config);
    if (DSSPEAKER_CONFIG(config) == DSSPEAKER_STEREO) text += GeometryText(DSSPEAKER_GEOMETRY(config));
    return text;
}

// Muting reads no volume; unmuting goes back to m_savedPrimaryVolume, which InitDirectSound reads
// from the buffer.
void ToggleMasterMute() {
    CDirectSoundGlobals& g = GetDirectSoundGlobals();
    if (!g.m_pDSBPrimary) return;
    if (g.m_bMasterMuted) {
        g.m_pDSBPrimary->SetVolume(g.m_savedPrimaryVolume);
        g.m_bMasterMuted = false;
    } else {
        g.m_pDSBPrimary->SetVolume(DSBVOLUME_MIN);
        g.m_bMasterMuted = true;
    }
}
