#pragma once
// One sound held whole in a static DirectSound buffer: an ambient loop, a creature's sound or a
// wave music track. Volumes are percentages, applied as hundredths of decibels; a 3-D sound has
// a position (its own, or that of a scene object it follows). Every sound is listed process-wide
// so that all of them can be updated or muted together.
#include <memory>
#include <string>
#include <vector>

#include "platform/DirectSound.h"
#include "platform/d3dx9/Math.h"

class CSoundRead;
class Object;

// A distance-attenuation rule that replaces DirectSound's own: a factor for the volume.
class SoundAttenuation {
public:
    virtual ~SoundAttenuation() = default;
    virtual float GetFactor(float distance, float minDistance, float maxDistance) = 0;
};

class SoundObject {
public:
    // Told during fills, so a loading screen can redraw and dispatch messages.
    class CLoadingProgressHandler {
    public:
        virtual ~CLoadingProgressHandler() = default;
        virtual void OnLoadingProgress(int a, int b) = 0;
    };

    // Kinds of sound data for Create.
    enum { kWave = 0, kOgg = 1 };

    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    HRESULT Create(int id, const char* name, int kind, bool with3D, bool withFrequency);
    HRESULT CreateStaticBuffer(int id, const char* name, int kind, bool with3D, bool withFrequency);
    HRESULT FillBuffer();
    HRESULT RestoreBuffers();

    HRESULT PlayBuffer(bool loop);
    HRESULT Replay(int plays);
    HRESULT Stop();
    bool IsPlaying();
    HRESULT SetPlayPosition(float seconds);
    float GetPlayPosition();

    HRESULT SetVolume(int percent);
    int GetVolume();
    void SetVolumeRange(int minimum, int maximum);
    void SetMaxVolume(int maximum);
    void ToggleMute();
    bool IsMuted() const { return m_bMuted != 0; }

    DWORD GetFrequency();
    DWORD GetCreationFrequency() const { return m_dwCreationFrequency; }
    HRESULT SetFrequency(DWORD hz);
    DSBCAPS GetCaps();
    bool IsInSoftware();
    float GetDuration() const { return m_fDuration; }
    const std::string& GetName() const { return m_strName; }
    bool Is3D() const { return m_pDS3DBuffer != nullptr; }

    void SetPosition(const D3DXVECTOR3& position);
    D3DXVECTOR3 GetPosition();
    void SetVelocity(const D3DXVECTOR3& velocity);
    D3DXVECTOR3 GetVelocity();
    void SetConeAngles(DWORD inside, DWORD outside);
    HRESULT SetObjectProperties(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, float minDistance,
                                float maxDistance);
    HRESULT SetObjectProperties(float minDistance, float maxDistance);
    void SetDistances(const DS3DBUFFER& block);
    void GetDistances(float* minimum, float* maximum) const;
    void GetObjectProperties(DS3DBUFFER* out);
    void SetAttenuation(SoundAttenuation* attenuation) { m_pAttenuation = attenuation; }
    float GetAttenuationFactor() const { return m_fAttenuationFactor; }

    void AttachObject(Object* object);
    Object* GetAttachedObject() const { return m_pObject; }
    void DetachObject() { m_pObject = nullptr; }
    void UpdatePosition();
    void Update();

    // The owner's parts of the buffer, for the application's release path.
    LPDIRECTSOUNDBUFFER GetBuffer() const { return m_pDSBuffer; }
    void ReleaseBuffers();
    void DeleteReader();

private:
    // Reads the whole sound from the open reader (at most the length it claims) and rewinds it.
    HRESULT Decode(std::vector<BYTE>* pcm);
    HRESULT Play(bool loop);
    HRESULT SetPositionParameters(const D3DXVECTOR3& position);
    HRESULT ApplyDistances(DS3DBUFFER& block, float minDistance, float maxDistance);
    D3DXVECTOR3 FollowedPosition() const;
    void UpdateAttenuation();
    void Resume();
    DWORD Apply3D() const { return m_bDeferred ? DS3D_DEFERRED : DS3D_IMMEDIATE; }

    LPDIRECTSOUNDBUFFER m_pDSBuffer = nullptr;
    LPDIRECTSOUND3DBUFFER m_pDS3DBuffer = nullptr;
    DS3DBUFFER m_dsBufferParams{};
    DWORD m_dwDSBufferSize = 0;
    std::vector<BYTE> m_decoded;  // decoded for the new buffer, until its first fill
    float m_fDuration = 0.0f;
    std::unique_ptr<CSoundRead> m_pSoundRead;
    int m_bDeferred = 0;
    int m_bPlaying = 0;
    std::string m_strName;
    int m_iMinVolume = 0;
    int m_iMaxVolume = 100;
    int m_iVolume = 100;
    int m_bMuted = 0;
    int m_iPlaysLeft = 0;
    D3DXVECTOR3 m_vPosition{0.0f, 0.0f, 0.0f};
    Object* m_pObject = nullptr;
    DWORD m_dwCreationFrequency = 0;
    int m_bLoop = 0;
    SoundAttenuation* m_pAttenuation = nullptr;
    float m_fAttenuationFactor = 1.0f;
    float m_fMinDistance = 0.0f;
    float m_fMaxDistance = 0.0f;
    int m_bSuspended = 0;
    float m_fSuspendedAt = 0.0f;
    DWORD m_dwSuspendTime = 0;
    // What the reader was opened with, so a refill after buffer loss can open it again.
    int m_id = 0;
    std::string m_strSource;
    bool m_bReaderOpen = false;
};

// Where a followed scene object is: the scene registers how to ask it (its world position).
using ObjectPositionFunc = D3DXVECTOR3 (*)(const Object* object);

// The process-wide sound state.
struct CSoundObjects {
    std::vector<SoundObject*> m_objects;  // every live sound, in creation order
    SoundAttenuation* m_pDefaultAttenuation = nullptr;
    SoundObject::CLoadingProgressHandler* m_pLoadingProgressHandler = nullptr;
    float m_fPositionScale = 1.0f;
    ObjectPositionFunc m_pfnObjectPosition = nullptr;
};
CSoundObjects& GetSoundObjects();
// The list of live sounds (the system's g_SoundObjects).
inline std::vector<SoundObject*>& g_SoundObjects() { return GetSoundObjects().m_objects; }

void ToggleSoundMute();
int VolumeFromAttenuation(int hundredthsOfDb);
int AttenuationFromVolume(int percent);
void UpdateAllSounds();
void UpdateAllSoundPositions(float scale);
SoundObject* FindSoundObject(Object* object);
