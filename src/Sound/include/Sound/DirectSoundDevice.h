#pragma once
// The one DirectSound device of the renderer, its primary buffer and 3-D listener. Scene vectors
// reach DirectSound with y and z exchanged, and come back exchanged again.
#include <string>

#include "platform/DirectSound.h"
#include "platform/d3dx9/Math.h"

struct CDirectSoundGlobals {
    CDirectSoundGlobals();
    ~CDirectSoundGlobals();
    CDirectSoundGlobals(const CDirectSoundGlobals&) = delete;
    CDirectSoundGlobals& operator=(const CDirectSoundGlobals&) = delete;

    LPDIRECTSOUND8 m_pDS = nullptr;
    LPDIRECTSOUNDBUFFER m_pDSBPrimary = nullptr;
    LPDIRECTSOUND3DLISTENER m_pDSListener = nullptr;
    DSCAPS m_caps{};
    DS3DLISTENER m_listener{};
    // Scene coordinates, not exchanged: the distance attenuation of sounds measures from here.
    D3DXVECTOR3 m_vListenerReference{0.0f, 0.0f, 0.0f};
    LONG m_savedPrimaryVolume = 0;
    bool m_bMasterMuted = false;
    bool m_bComInitialized = false;
    float m_fDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
    float m_fRolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
    // Written by the application before each SetListenerParameters; scene coordinates.
    D3DXVECTOR3 m_vListenerPosition{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_vListenerVelocity{0.0f, 0.0f, 0.0f};
};

// The process-wide device state (created empty on first use, released at exit).
CDirectSoundGlobals& GetDirectSoundGlobals();

HRESULT InitDirectSound(HWND window);
HRESULT ReleaseDirectSound();
HRESULT SetDistanceFactor(float factor);
HRESULT SetRolloffFactor(float factor);
float GetDistanceFactor();
HRESULT SetListenerParameters(const D3DXVECTOR3& front, const D3DXVECTOR3& top, float dopplerFactor);
void GetSoundDeviceBufferCaps(DSCAPS* caps);
std::string GetSoundDeviceSpeakerConfig();
void ToggleMasterMute();

// Scene vector <-> DirectSound vector.
inline D3DVECTOR SwizzleYZ(const D3DXVECTOR3& v) { return D3DVECTOR{v.x, v.z, v.y}; }
inline D3DXVECTOR3 UnswizzleYZ(const D3DVECTOR& v) { return D3DXVECTOR3(v.x, v.z, v.y); }
