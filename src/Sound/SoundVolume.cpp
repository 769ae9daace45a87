// Volumes in percent, their mapping to hundredths of decibels, and muting.
#include <algorithm>
#include <cmath>

#include "Sound/SoundObject.h"
#include "Utils/Log.h"

// Maps percent to 5000 times the base-10 logarithm of the fraction: 100 gives 0, 50 gives -1505
// and 10 gives -5000. Zero is handled apart because it has no logarithm.
int AttenuationFromVolume(int percent) {
    // Percentages from settings may be out of range: they are held to 0..100.
    const int v = std::clamp(percent, 0, 100);
    if (v == 0) return DSBVOLUME_MIN;
    return std::max(int(std::floor(5000.0 * std::log10(v * 0.01) + 0.5)), DSBVOLUME_MIN);
}

// The inverse mapping, as 0.0002 is 1/5000: -1505 gives 50 again.
int VolumeFromAttenuation(int hundredthsOfDb) {
    const int x = std::clamp(hundredthsOfDb, DSBVOLUME_MIN, -DSBVOLUME_MIN);
    if (x == DSBVOLUME_MIN) return 0;
    return int(std::floor(100.0 * std::pow(10.0, x * 0.0002) + 0.5));
}

HRESULT SoundObject::SetVolume(int percent) {
    // Stored before any early return, so a volume set while muted or without a buffer is there for
    // later calls.
    m_iVolume = percent;
    if (!m_pDSBuffer) return E_FAIL;
    int v = percent;
    // Spreads the percentage over the allowed range: with 20 to 80, a request of 25 becomes 35.
    if (m_iMinVolume != 0 || m_iMaxVolume != 100)
        v = int(percent * 0.01 * (m_iMaxVolume - m_iMinVolume) + m_iMinVolume);
    // The clamp keeps the conversion to int within its range, whatever the factor.
    if (m_pAttenuation) v = int(std::clamp(float(v) * m_fAttenuationFactor, -1e6f, 1e6f));
    if (m_bMuted) return E_FAIL;
    const HRESULT hr = m_pDSBuffer->SetVolume(AttenuationFromVolume(v));
    if (FAILED(hr))
        LogMessage(GetMainLog(), "  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_strName.c_str(),
                   DXGetErrorStringA(hr));
    return hr;
}

// Reports the level in the buffer, after range, attenuation and muting, not the percentage last
// requested.
int SoundObject::GetVolume() {
    if (!m_pDSBuffer) return 0;
    LONG volume = 0;
    const HRESULT hr = m_pDSBuffer->GetVolume(&volume);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", m_strName.c_str(),
                   DXGetErrorStringA(hr));
        return 0;
    }
    return VolumeFromAttenuation(volume);
}

void SoundObject::SetVolumeRange(int minimum, int maximum) {
    m_iMinVolume = minimum;
    m_iMaxVolume = maximum;
}

void SoundObject::SetMaxVolume(int maximum) {
    SetVolumeRange(0, maximum);
    SetVolume(m_iVolume);
}

void SoundObject::ToggleMute() {
    if (m_bMuted) {
        // Must be cleared first, because SetVolume does not touch the buffer while the flag is
        // set.
        m_bMuted = 0;
        SetVolume(m_iVolume);
        return;
    }
    if (m_pDSBuffer) m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    m_bMuted = 1;
}

void ToggleSoundMute() {
    for (SoundObject* sound : g_SoundObjects()) sound->ToggleMute();
}
