// A sound object's place in 3-D: position, distances, following a scene object, and the
// attenuation rule that suspends an inaudible sound and resumes it where it would have been.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Sound/DirectSoundDevice.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"

// The scene position is kept even when there is no 3-D buffer, because UpdateAttenuation measures
// distance from m_vPosition and not from DirectSound's copy.
void SoundObject::SetPosition(const D3DXVECTOR3& position) {
    m_vPosition = position;
    SetPositionParameters(position);
}

HRESULT SoundObject::SetPositionParameters(const D3DXVECTOR3& position) {
    if (!m_pDS3DBuffer) return E_FAIL;
    const D3DVECTOR v = SwizzleYZ(position);
    return m_pDS3DBuffer->SetPosition(v.x, v.y, v.z, DS3D_IMMEDIATE);
}

// Asks DirectSound rather than returning m_vPosition; without a 3-D buffer the result is the
// origin.
D3DXVECTOR3 SoundObject::GetPosition() {
    D3DVECTOR v{0.0f, 0.0f, 0.0f};
    if (m_pDS3DBuffer) m_pDS3DBuffer->GetPosition(&v);
    return UnswizzleYZ(v);
}

void SoundObject::SetVelocity(const D3DXVECTOR3& velocity) {
    if (!m_pDS3DBuffer) return;
    const D3DVECTOR v = SwizzleYZ(velocity);
    m_pDS3DBuffer->SetVelocity(v.x, v.y, v.z, DS3D_IMMEDIATE);
}

D3DXVECTOR3 SoundObject::GetVelocity() {
    D3DVECTOR v{0.0f, 0.0f, 0.0f};
    if (m_pDS3DBuffer) m_pDS3DBuffer->GetVelocity(&v);
    return UnswizzleYZ(v);
}

void SoundObject::SetConeAngles(DWORD inside, DWORD outside) {
    if (m_pDS3DBuffer) m_pDS3DBuffer->SetConeAngles(inside, outside, DS3D_IMMEDIATE);
}

// DirectSound's own distance model is switched off (FLT_MAX) while an attenuation rule decides.
HRESULT SoundObject::ApplyDistances(DS3DBUFFER& block, float minDistance, float maxDistance) {
    // A zero or negative minimum is raised to FLT_EPSILON. The real distances are stored here
    // because the attenuation rule needs them while the block carries FLT_MAX.
    m_fMinDistance = std::max(minDistance, FLT_EPSILON);
    m_fMaxDistance = maxDistance;
    block.flMinDistance = m_pAttenuation ? FLT_MAX : m_fMinDistance;
    block.flMaxDistance = m_pAttenuation ? FLT_MAX : m_fMaxDistance;
    block.dwSize = sizeof block;
    const HRESULT hr = m_pDS3DBuffer->SetAllParameters(&block, Apply3D());
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
                   m_strName.c_str(), DXGetErrorStringA(hr));
        return hr;
    }
    // Kept only after DirectSound accepted it, since the next SetObjectProperties starts from this
    // block.
    m_dsBufferParams = block;
    return S_OK;
}

HRESULT SoundObject::SetObjectProperties(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity,
                                         float minDistance, float maxDistance) {
    if (!m_pDS3DBuffer) return E_FAIL;
    m_vPosition = position;
    DS3DBUFFER block = m_dsBufferParams;
    block.vPosition = SwizzleYZ(position);
    block.vVelocity = SwizzleYZ(velocity);
    return ApplyDistances(block, minDistance, maxDistance);
}

HRESULT SoundObject::SetObjectProperties(float minDistance, float maxDistance) {
    if (!m_pDS3DBuffer) return E_FAIL;
    DS3DBUFFER block = m_dsBufferParams;
    // Position and velocity are read from the buffer because SetPosition and SetVelocity do not
    // update m_dsBufferParams; the cached values could move the sound back. They are already in
    // DirectSound's axes and need no exchange.
    m_pDS3DBuffer->GetPosition(&block.vPosition);
    m_pDS3DBuffer->GetVelocity(&block.vVelocity);
    return ApplyDistances(block, minDistance, maxDistance);
}

// Only the two distances of the block are used.
void SoundObject::SetDistances(const DS3DBUFFER& block) { SetObjectProperties(block.flMinDistance, block.flMaxDistance); }

void SoundObject::GetDistances(float* minimum, float* maximum) const {
    if (minimum) *minimum = m_fMinDistance;
    if (maximum) *maximum = m_fMaxDistance;
}

// Returns what DirectSound holds, so under an attenuation rule the distances read FLT_MAX;
// GetDistances gives the real ones. Without a 3-D buffer the output is left untouched.
void SoundObject::GetObjectProperties(DS3DBUFFER* out) {
    if (!out || !m_pDS3DBuffer) return;
    out->dwSize = sizeof *out;
    m_pDS3DBuffer->GetAllParameters(out);
}

// Falls back to the stored position when no object is attached or no position callback is set.
D3DXVECTOR3 SoundObject::FollowedPosition() const {
    const ObjectPositionFunc position = GetSoundObjects().m_pfnObjectPosition;
    return m_pObject && position ? position(m_pObject) : m_vPosition;
}

// Null is ignored and does not detach. The immediate Update places the sound without waiting for
// the next round.
void SoundObject::AttachObject(Object* object) {
    if (!object) return;
    m_pObject = object;
    Update();
}

void SoundObject::UpdatePosition() {
    m_vPosition = FollowedPosition();
    SetPositionParameters(m_vPosition);
}

// The position comes first because the attenuation at the end measures from it. In between, a
// finished sound with plays left is started again.
void SoundObject::Update() {
    if (m_pObject) UpdatePosition();
    if (m_iPlaysLeft > 0) {
        DWORD status = 0;
        const bool busy = m_pDSBuffer && ((m_bPlaying && m_bSuspended) ||
                                          (SUCCEEDED(m_pDSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING)));
        // The count drops only when the sound is idle, since a busy sound ends the condition
        // before the decrement.
        if (!busy && --m_iPlaysLeft > 0) Replay(m_iPlaysLeft);
    }
    if (m_pAttenuation) UpdateAttenuation();
}

void SoundObject::UpdateAttenuation() {
    const D3DXVECTOR3 d = m_vPosition - GetDirectSoundGlobals().m_vListenerReference;
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    m_fAttenuationFactor = m_pAttenuation->GetFactor(distance, m_fMinDistance, m_fMaxDistance);
    if (m_fAttenuationFactor > FLT_MIN) {
        if (m_bSuspended) Resume();
    } else if (!m_bSuspended && m_bPlaying && m_pDSBuffer) {
        m_bSuspended = 1;
        m_fSuspendedAt = GetPlayPosition();
        m_dwSuspendTime = timeGetTime();
        m_pDSBuffer->Stop();
    }
    // Starts from the requested percentage each time, so the factor is applied afresh and does not
    // build up over updates.
    SetVolume(m_iVolume);
}

// Picks the sound up where it would be had it played on while inaudible.
void SoundObject::Resume() {
    m_bSuspended = 0;
    // Unsigned subtraction stays right when the millisecond clock wraps round between the two
    // readings.
    const float elapsed = float(timeGetTime() - m_dwSuspendTime) * 0.001f;
    float at = m_fSuspendedAt + elapsed;
    if (m_bLoop) {
        // In a 2-second loop suspended at 1.5 for 3 seconds, 4.5 wraps to 0.5. The same sound
        // unlooped had 0.5 seconds left and takes the branch below as finished.
        at = std::fmod(at, m_fDuration);
    } else if (m_fDuration - m_fSuspendedAt < elapsed) {
        m_bPlaying = 0;
        if (m_pDSBuffer && m_dwDSBufferSize) m_pDSBuffer->SetCurrentPosition(m_dwDSBufferSize - 1);
        return;
    }
    if (!m_pDSBuffer) return;
    SetPlayPosition(at);
    // Starts at the lowest volume to avoid a loud burst; SetVolume at the end of UpdateAttenuation
    // then sets the proper level, unless the sound is muted.
    m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    m_pDSBuffer->Play(0, 0, m_bLoop ? DSBPLAY_LOOPING : 0);
}
