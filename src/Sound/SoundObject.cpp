// Creating, filling, restoring and playing a sound object.
#include "Sound/SoundObject.h"

#include <algorithm>
#include <vector>

#include "Sound/DirectSoundDevice.h"
#include "Sound/SoundRead.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

namespace {

const char* ErrorText(HRESULT hr) { return DXGetErrorStringA(hr); }

// A lost buffer is retried for up to five seconds; any other Restore error a few times only.
constexpr int kMaxLostRestores = 500;
constexpr int kMaxFailedRestores = 3;

// An unknown kind yields null, which CreateStaticBuffer turns into E_FAIL.
std::unique_ptr<CSoundRead> MakeReader(int kind) {
    if (kind == SoundObject::kWave) return std::make_unique<CWaveSoundRead>();
    if (kind == SoundObject::kOgg) return std::make_unique<COggSoundRead>();
    return nullptr;
}

}  // namespace

// The list holds a plain pointer and does not own the sound, so the destructor has to take it out
// again.
SoundObject::SoundObject() { g_SoundObjects().push_back(this); }

SoundObject::~SoundObject() {
    // Nothing may walk a destroyed sound: leave the list (if it still exists at exit).
    if (CSoundObjects* sounds = ProcessWide<CSoundObjects>::Peek()) {
        auto& list = sounds->m_objects;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    DeleteReader();
    ReleaseBuffers();
}

void SoundObject::ReleaseBuffers() {
    SAFE_RELEASE(m_pDS3DBuffer);
    SAFE_RELEASE(m_pDSBuffer);
}

// The flag falls together with the reader, because FillBuffer relies on it to decide whether the
// source must be opened first.
void SoundObject::DeleteReader() {
    m_pSoundRead.reset();
    m_bReaderOpen = false;
}

// Builds the buffer, fills it and closes the reader. The reader object itself is kept, since
// FillBuffer reopens it from m_id and m_strSource when a lost buffer needs its contents again.
HRESULT SoundObject::Create(int id, const char* name, int kind, bool with3D, bool withFrequency) {
    if (!GetDirectSoundGlobals().m_pDS) {
        LogMessage(GetMainLog(), "  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    m_strName = name && *name ? name : FormatString("Sound id %u", unsigned(id));
    HRESULT hr = CreateStaticBuffer(id, name, kind, with3D, withFrequency);
    if (FAILED(hr)) return hr;
    hr = FillBuffer();
    DSBCAPS caps = GetCaps();
    (void)caps;
    m_pSoundRead->Close();
    m_bReaderOpen = false;
    return FAILED(hr) ? hr : S_OK;
}

// Decodes the whole source before the buffer is created, because the decoded size is the buffer
// size. The PCM waits in m_decoded for FillBuffer. A listener is required even for a sound without
// 3-D.
HRESULT SoundObject::CreateStaticBuffer(int id, const char* name, int kind, bool with3D, bool withFrequency) {
    CDirectSoundGlobals& g = GetDirectSoundGlobals();
    if (!g.m_pDS || !g.m_pDSListener) {
        LogMessage(GetMainLog(), "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    DeleteReader();
    ReleaseBuffers();
    m_pSoundRead = MakeReader(kind);
    if (!m_pSoundRead) return E_FAIL;
    m_id = id;
    m_strSource = name ? name : "";
    HRESULT hr = m_pSoundRead->Open(id, m_strSource.c_str());
    if (FAILED(hr)) return hr;
    m_bReaderOpen = true;

    // The buffer holds what decodes: a stream's claimed length is only an upper bound.
    hr = Decode(&m_decoded);
    if (FAILED(hr)) return hr;
    WAVEFORMATEX format = m_pSoundRead->GetFormat();
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    // The control flags are fixed at creation: SetFrequency works only on a buffer made with
    // DSBCAPS_CTRLFREQUENCY, and the 3-D interface exists only with DSBCAPS_CTRL3D.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | (with3D ? DSBCAPS_CTRL3D : 0) | (withFrequency ? DSBCAPS_CTRLFREQUENCY : 0) |
                   DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = DWORD(m_decoded.size());
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = GUID_NULL;
    hr = g.m_pDS->CreateSoundBuffer(&desc, &m_pDSBuffer, nullptr);
    if (FAILED(hr)) {
        // Swapping with a temporary releases the memory at once, where clear() would keep the
        // capacity.
        std::vector<BYTE>().swap(m_decoded);
        LogMessage(GetMainLog(), "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
                   m_strName.c_str(), ErrorText(hr));
        return hr;
    }
    m_dwDSBufferSize = desc.dwBufferBytes;
    // Bytes over bytes per second: 176400 bytes at 88200 per second last 2.0 seconds. A zero rate
    // gives a duration of 0, for which SetPlayPosition refuses every position.
    m_fDuration = format.nAvgBytesPerSec ? float(m_dwDSBufferSize) / float(format.nAvgBytesPerSec) : 0.0f;
    m_pDSBuffer->GetFrequency(&m_dwCreationFrequency);
    // A sound without 3-D ends here with m_pDS3DBuffer null, so SetPlayPosition and
    // GetPlayPosition fail for it and it gets no default attenuation rule.
    if (!with3D) return S_OK;

    // DS_NO_VIRTUALIZATION is a success code, so it passes the FAILED test above and is still in
    // hr here.
    if (hr == DS_NO_VIRTUALIZATION)
        LogMessage(GetMainLog(), "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
    hr = m_pDSBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&m_pDS3DBuffer));
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n",
                   m_strName.c_str(), ErrorText(hr));
        return hr;
    }
    m_dsBufferParams.dwSize = sizeof m_dsBufferParams;
    hr = m_pDS3DBuffer->GetAllParameters(&m_dsBufferParams);
    if (FAILED(hr))
        LogMessage(GetMainLog(), "  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n",
                   m_strName.c_str(), ErrorText(hr));
    m_dsBufferParams.dwMode = DS3DMODE_NORMAL;
    hr = m_pDS3DBuffer->SetAllParameters(&m_dsBufferParams, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogMessage(GetMainLog(), "  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n",
                   m_strName.c_str(), ErrorText(hr));
    if (SoundAttenuation* rule = GetSoundObjects().m_pDefaultAttenuation) m_pAttenuation = rule;
    return S_OK;
}

// Writes the whole buffer, either from the PCM that CreateStaticBuffer left in m_decoded or, on a
// refill, by decoding the source again.
HRESULT SoundObject::FillBuffer() {
    if (!m_pDSBuffer || !m_pSoundRead) return E_FAIL;
    // After the first fill the reader is closed; a refill (after buffer loss) opens it again.
    if (!m_bReaderOpen) {
        const HRESULT hr = m_pSoundRead->Open(m_id, m_strSource.c_str());
        if (FAILED(hr)) return hr;
        m_bReaderOpen = true;
    }
    std::vector<BYTE> block;
    // Taking the PCM by swap leaves m_decoded empty, so its memory goes when this method returns
    // and the next refill decodes afresh.
    block.swap(m_decoded);
    if (block.empty()) {
        const HRESULT hr = Decode(&block);
        if (FAILED(hr)) return hr;
    }
    // A reader that runs dry before the buffer's end leaves the rest silent.
    const unsigned size = m_dwDSBufferSize;
    // 8-bit PCM is unsigned with its midpoint at 0x80, while wider samples are signed around 0.
    // Padding 8-bit sound with 0 would be heard as a click.
    const BYTE silence = m_pSoundRead->GetFormat().wBitsPerSample == 8 ? 0x80 : 0;
    // The resize pads a short block and cuts a long one, so the copy below never reads past the
    // block's end.
    block.resize(size, silence);
    void* audio = nullptr;
    DWORD bytes = 0;
    // Locking from offset 0 over the full size cannot wrap round, so the second pointer and length
    // are not requested.
    const HRESULT hr = m_pDSBuffer->Lock(0, size, &audio, &bytes, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n",
                   m_strName.c_str(), ErrorText(hr));
        return hr;
    }
    std::copy(block.begin(), block.begin() + bytes, static_cast<BYTE*>(audio));
    m_pDSBuffer->Unlock(audio, bytes, nullptr, 0);
    return S_OK;
}

// Reads the source to its end in pieces of at most 100000 bytes; a limit of 250000 takes 100000,
// 100000 and 50000 when each read is full. A read of zero bytes ends the loop early.
HRESULT SoundObject::Decode(std::vector<BYTE>* pcm) {
    const size_t limit = std::min<size_t>(m_pSoundRead->GetSize(), DSBSIZE_MAX);
    pcm->clear();
    while (pcm->size() < limit) {
        const size_t offset = pcm->size();
        pcm->resize(offset + std::min<size_t>(100000, limit - offset));
        unsigned read = 0;
        const HRESULT hr = m_pSoundRead->Read(unsigned(pcm->size() - offset), pcm->data() + offset, &read);
        // Trims the piece to what was delivered, so the next one starts right behind it. After a
        // short read of 60000 the next offset is 60000, not 100000.
        pcm->resize(offset + (SUCCEEDED(hr) ? read : 0));
        if (FAILED(hr)) return hr;
        if (read == 0) break;
        if (auto* handler = GetSoundObjects().m_pLoadingProgressHandler) handler->OnLoadingProgress(0, 0);
    }
    // Whole frames only.
    const WORD frame = std::max<WORD>(m_pSoundRead->GetFormat().nBlockAlign, 1);
    // With 4-byte frames, 10003 bytes become 10000. The lower bound of 1 on the frame size
    // prevents a division by zero.
    pcm->resize(pcm->size() / frame * frame);
    // Rewinds the reader, because after a refill it stays open and the next Decode must start at
    // the beginning.
    m_pSoundRead->Reset();
    return S_OK;
}

// Does nothing unless DirectSound reports the buffer lost. Restore brings back only the memory,
// not the samples, so FillBuffer must follow it.
HRESULT SoundObject::RestoreBuffers() {
    if (!m_pDSBuffer) return S_OK;
    DWORD status = 0;
    HRESULT hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n",
                   m_strName.c_str(), ErrorText(hr));
        return hr;
    }
    if (!(status & DSBSTATUS_BUFFERLOST)) return S_OK;
    int lost = 0, failed = 0;
    while (FAILED(hr = m_pDSBuffer->Restore())) {
        // The two kinds of error are counted apart. The 500th loss or the third other failure
        // gives up, with a 10 ms wait on the calling thread after each earlier one.
        const bool retry = hr == DSERR_BUFFERLOST ? ++lost < kMaxLostRestores : ++failed < kMaxFailedRestores;
        if (!retry) {
            LogMessage(GetMainLog(), "  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for %s returned %s\n",
                       m_strName.c_str(), ErrorText(hr));
            return hr;
        }
        Sleep(10);
    }
    hr = FillBuffer();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT SoundObject::Play(bool loop) {
    if (!m_pDSBuffer) return E_FAIL;
    HRESULT hr = RestoreBuffers();
    if (FAILED(hr)) return hr;
    DWORD status = 0;
    hr = m_pDSBuffer->GetStatus(&status);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n",
                   m_strName.c_str(), ErrorText(hr));
        return hr;
    }
    // A suspended sound is not started here: it stays silent until UpdateAttenuation finds it
    // audible, and SetPlayPosition makes its suspended clock run from the start again.
    if (m_bSuspended || (status & DSBSTATUS_PLAYING)) {
        SetPlayPosition(0.0f);  // starts over where a 3-D buffer exists
        return S_OK;
    }
    return m_pDSBuffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
}

// The play state is recorded only once Play has succeeded. With one play left, Update counts down
// to 0 at the end and starts nothing more.
HRESULT SoundObject::PlayBuffer(bool loop) {
    const HRESULT hr = Play(loop);
    if (FAILED(hr)) return hr;
    m_iPlaysLeft = 1;
    m_bLoop = loop;
    m_bPlaying = 1;
    return S_OK;
}

// The count includes the play started here. Replay(3) makes Update call Replay(2) and then
// Replay(1), three plays in all.
HRESULT SoundObject::Replay(int plays) {
    const HRESULT hr = Play(false);
    if (FAILED(hr)) return hr;
    m_iPlaysLeft = plays;
    m_bLoop = 0;
    m_bPlaying = 1;
    return S_OK;
}

HRESULT SoundObject::Stop() {
    if (!m_pDSBuffer) return E_FAIL;
    // A suspended sound's buffer was already stopped by UpdateAttenuation. Clearing both flags
    // below keeps a later update from resuming it.
    if (!m_bSuspended) {
        const HRESULT hr = m_pDSBuffer->Stop();
        if (FAILED(hr)) return hr;
    }
    m_bPlaying = 0;
    m_bSuspended = 0;
    return m_pDSBuffer->SetCurrentPosition(0);
}

bool SoundObject::IsPlaying() {
    if (!m_pDSBuffer) return false;
    // A sound suspended for being inaudible still counts as playing, although its buffer stands
    // still.
    if (m_bPlaying && m_bSuspended) return true;
    DWORD status = 0;
    return SUCCEEDED(m_pDSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

HRESULT SoundObject::SetPlayPosition(float seconds) {
    if (!m_pDSBuffer || !m_pDS3DBuffer) return E_FAIL;
    // Written as a negated range test so that NaN is refused too. A zero duration fails as well,
    // which protects the division below.
    if (!(seconds >= 0.0f && seconds < m_fDuration)) return E_FAIL;
    // For a 2-second buffer of 176400 bytes, 1.5 seconds gives 0.75 of the size, byte 132300.
    const DWORD cursor = DWORD(seconds / m_fDuration * float(m_dwDSBufferSize));
    // Resume computes from this pair, so a move during suspension must set the position and the
    // time together.
    if (m_bSuspended) {
        m_fSuspendedAt = seconds;
        m_dwSuspendTime = timeGetTime();
    }
    // Float rounding could bring the cursor up to the buffer size, which is no valid position.
    return m_pDSBuffer->SetCurrentPosition(std::min(cursor, m_dwDSBufferSize - 1));
}

// The inverse of SetPlayPosition; -1 means the position is not available.
float SoundObject::GetPlayPosition() {
    if (!m_pDSBuffer || !m_pDS3DBuffer || m_dwDSBufferSize == 0) return -1.0f;
    DWORD play = 0;
    if (FAILED(m_pDSBuffer->GetCurrentPosition(&play, nullptr))) return -1.0f;
    return float(play) / float(m_dwDSBufferSize) * m_fDuration;
}

DWORD SoundObject::GetFrequency() {
    DWORD hz = 0;
    if (m_pDSBuffer && FAILED(m_pDSBuffer->GetFrequency(&hz))) hz = 0;
    return hz;
}

// The rate is held to the range the device reports for secondary buffers.
HRESULT SoundObject::SetFrequency(DWORD hz) {
    if (!m_pDSBuffer) return E_FAIL;
    const DSCAPS& caps = GetDirectSoundGlobals().m_caps;
    hz = std::max(hz, caps.dwMinSecondarySampleRate);
    hz = std::min(hz, caps.dwMaxSecondarySampleRate);
    return m_pDSBuffer->SetFrequency(hz);
}

DSBCAPS SoundObject::GetCaps() {
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    if (m_pDSBuffer) m_pDSBuffer->GetCaps(&caps);
    return caps;
}

// False also when there is no buffer, so false does not by itself mean hardware.
bool SoundObject::IsInSoftware() { return m_pDSBuffer && !(GetCaps().dwFlags & DSBCAPS_LOCHARDWARE); }
