/*
 * Holds PCM samples that the application writes through Lock, and adds them to the device mix
 * while playing. The application and the mixer thread share position, playing state and parameters
 * under the mixer's state lock; methods ending in Locked expect the caller to hold it. The 3-D
 * settings exist twice: Change3D edits the pending set, and MixLocked hears the applied one. For
 * each block MixLocked works out the gains and the step in source frames per output frame, then
 * calls the MixFrames version for the sample format, which moves the position on.
 */
#include "SecondaryBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Device.h"
#include "Mixer.h"
#include "SoundHooks.h"
#include "Spatial.h"

namespace platform::dsound {

namespace {

// Starting values for both the pending and the applied settings. dwSize is filled in because
// GetAllParameters copies the structure out whole.
DS3DBUFFER Default3D() {
    DS3DBUFFER p{};
    p.dwSize = sizeof p;
    p.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
    p.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
    p.vConeOrientation = {0.0f, 0.0f, 1.0f};
    p.lConeOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
    p.flMinDistance = DS3D_DEFAULTMINDISTANCE;
    p.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
    p.dwMode = DS3DMODE_NORMAL;
    return p;
}

// Checks a complete set rather than a single field, since the inside cone angle must not exceed
// the outside one. The distance tests also turn away NaN, which compares false.
bool Valid3D(const DS3DBUFFER& p) {
    return p.dwInsideConeAngle <= DS3D_MAXCONEANGLE && p.dwOutsideConeAngle <= DS3D_MAXCONEANGLE &&
           p.dwInsideConeAngle <= p.dwOutsideConeAngle && p.lConeOutsideVolume >= DSBVOLUME_MIN &&
           p.lConeOutsideVolume <= DSBVOLUME_MAX && p.flMinDistance > 0.0f && p.flMaxDistance > 0.0f &&
           p.dwMode <= DS3DMODE_DISABLE && std::isfinite(p.vPosition.x) && std::isfinite(p.vPosition.y) &&
           std::isfinite(p.vPosition.z);
}

// Brings both formats to the range -1 to 1. 8-bit samples are unsigned around 128: 0 gives -1, 128
// gives 0 and 255 about 0.992. 16-bit samples are signed: 16384 gives 0.5. The memcpy lets p have
// any alignment.
float Sample(const BYTE* p, int bits) {
    if (bits == 8) return (float(*p) - 128.0f) * (1.0f / 128.0f);
    int16_t s;
    std::memcpy(&s, p, 2);
    return float(s) * (1.0f / 32768.0f);
}

// Linear interpolation between neighbouring samples of one channel for each output frame of a
// run: the position, from the run's first frame, in 32.32 fixed point from `fraction` in steps
// of `step`.
[[gnu::always_inline]] inline float MixerInterpolated(const float* __restrict samples, uint64_t f) {
    // The upper 32 bits are the index and the lower 32 the weight of the next sample: 2.25 gives
    // index 2 and t 0.25, so 0.4 and 0.8 blend to 0.5. samples[at + 1] is read even when t is 0,
    // so the caller must supply one sample past the last index.
    const int32_t at = int32_t(f >> 32);
    const float t = float(uint32_t(f)) * float(1.0 / 4294967296.0);
    return samples[at] + (samples[at + 1] - samples[at]) * t;
}

// target_clones builds an AVX2 and a plain version, and the one that suits the processor is picked
// at load time. The output is overwritten here, while MixerAddMono adds to it.
__attribute__((target_clones("avx2", "default"))) void MixerInterpolate(const float* __restrict samples,
                                                                           uint64_t fraction, uint64_t step,
                                                                           size_t run, float* __restrict out) {
    uint64_t f = fraction;
    for (size_t k = 0; k < run; ++k, f += step) out[k] = MixerInterpolated(samples, f);
}

// A mono run straight into the stereo mix, each side with its gain.
__attribute__((target_clones("avx2", "default"))) void MixerAddMono(const float* __restrict samples,
                                                                       uint64_t fraction, uint64_t step, size_t run,
                                                                       float gainLeft, float gainRight,
                                                                       float* __restrict stereo) {
    // Adding keeps what other voices have already put into the block.
    uint64_t f = fraction;
    for (size_t k = 0; k < run; ++k, f += step) {
        const float v = MixerInterpolated(samples, f);
        stereo[k * 2] += v * gainLeft;
        stereo[k * 2 + 1] += v * gainRight;
    }
}

}  // namespace

// Must have passed before a buffer is constructed: the constructor reads the format without
// checks, and later code divides by the block alignment and relies on the frequency limits.
HRESULT SecondaryBuffer::Validate(const DSBUFFERDESC& desc) {
    const WAVEFORMATEX* f = desc.lpwfxFormat;
    if (desc.dwSize != sizeof(DSBUFFERDESC) || !f) return DSERR_INVALIDPARAM;
    if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
    // Panning and 3-D placement both set the left and right gains, and MixLocked uses one or the
    // other.
    if ((desc.dwFlags & DSBCAPS_CTRL3D) && (desc.dwFlags & DSBCAPS_CTRLPAN)) return DSERR_INVALIDPARAM;
    if (f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels < 1 || f->nChannels > 2) return DSERR_BADFORMAT;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return DSERR_BADFORMAT;
    // 16-bit stereo needs 2 * 16 / 8 = 4 bytes a frame. The test also rules out a zero alignment.
    if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return DSERR_BADFORMAT;
    // The upper limit matters to MixFrames, whose sample array is sized from DSBFREQUENCY_MAX.
    if (f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX) return DSERR_BADFORMAT;
    // 3-D sounds are positioned mono sources.
    if ((desc.dwFlags & DSBCAPS_CTRL3D) && f->nChannels != 1) return DSERR_INVALIDPARAM;
    return DS_OK;
}

// The data starts as silence, which is 0x80 for unsigned 8-bit samples and 0 for 16-bit ones. The
// format is copied, so the caller's description need not outlive the call.
SecondaryBuffer::SecondaryBuffer(DirectSoundDevice* device, const DSBUFFERDESC& desc)
    : m_pDevice(device),
      m_mixer(device->GetMixer()),
      m_flags(desc.dwFlags | DSBCAPS_LOCSOFTWARE),
      m_size(desc.dwBufferBytes),
      m_format(*desc.lpwfxFormat),
      m_data(desc.dwBufferBytes, desc.lpwfxFormat->wBitsPerSample == 8 ? 0x80 : 0),
      m_frequency(desc.lpwfxFormat->nSamplesPerSec),
      m_applied(Default3D()),
      m_pending(Default3D()) {
    m_format.cbSize = 0;
    m_pDevice->AddRef();
    // Comes last: once the buffer is in the list, the mixer thread may call it.
    m_mixer.Add(this);
}

SecondaryBuffer::~SecondaryBuffer() {
    // Remove waits for the state lock, so a block being mixed from this buffer is finished before
    // its memory goes. The device is released afterwards, because that may destroy the mixer.
    m_mixer.Remove(this);
    m_pDevice->Release();
}

HRESULT SecondaryBuffer::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The 3-D interface exists just for buffers created with DSBCAPS_CTRL3D. The casts choose
    // between two bases at different addresses, which share one reference count.
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
        *object = static_cast<IDirectSoundBuffer*>(this);
    } else if (riid == IID_IDirectSound3DBuffer && Has(DSBCAPS_CTRL3D)) {
        *object = static_cast<IDirectSound3DBuffer*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG SecondaryBuffer::Release() {
    // Kept in a local because the object may be gone by the return.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT SecondaryBuffer::GetCaps(LPDSBCAPS caps) {
    if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    caps->dwFlags = m_flags;
    caps->dwBufferBytes = m_size;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
}

DWORD SecondaryBuffer::WriteCursorLocked() const {
    // Cursors are byte offsets of whole frames, so the fraction in m_position is dropped. A
    // stopped buffer has both cursors at the same place.
    const DWORD play = DWORD(m_position) * m_format.nBlockAlign;
    if (!m_playing) return play;
    // The mixer reads about one block ahead of the play cursor.
    const DWORD ahead = DWORD(Mixer::kBlock * double(m_frequency) / Mixer::kRate + 1) * m_format.nBlockAlign;
    // The write cursor wraps like the data. At 22050 Hz in 16-bit mono the lead is 1024 / 2 + 1 =
    // 513 frames or 1026 bytes, so in a buffer of 2500 bytes a play cursor at 2000 gives 3026 %
    // 2500 = 526.
    return (play + ahead) % m_size;
}

HRESULT SecondaryBuffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) {
    // One lock for both cursors, so they describe the same moment; either pointer may be null.
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    if (playCursor) *playCursor = DWORD(m_position) * m_format.nBlockAlign;
    if (writeCursor) *writeCursor = WriteCursorLocked();
    return DS_OK;
}

HRESULT SecondaryBuffer::GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) {
    if (!format && !sizeWritten) return DSERR_INVALIDPARAM;
    // A null format asks for the size alone; a short buffer receives a truncated copy.
    const DWORD n = format ? std::min<DWORD>(sizeAllocated, sizeof m_format) : sizeof m_format;
    if (format) std::memcpy(format, &m_format, n);
    if (sizeWritten) *sizeWritten = n;
    return DS_OK;
}

HRESULT SecondaryBuffer::GetVolume(LPLONG volume) {
    if (!volume) return DSERR_INVALIDPARAM;
    if (!Has(DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    *volume = m_volume;
    return DS_OK;
}

HRESULT SecondaryBuffer::GetPan(LPLONG pan) {
    if (!pan) return DSERR_INVALIDPARAM;
    if (!Has(DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    *pan = m_pan;
    return DS_OK;
}

HRESULT SecondaryBuffer::GetFrequency(LPDWORD frequency) {
    if (!frequency) return DSERR_INVALIDPARAM;
    if (!Has(DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    *frequency = m_frequency;
    return DS_OK;
}

HRESULT SecondaryBuffer::GetStatus(LPDWORD status) {
    // m_looping keeps its value after Stop, which is why the looping bit is reported just while
    // playing. A lost buffer reports neither, since losing it also stops it.
    if (!status) return DSERR_INVALIDPARAM;
    if (HRESULT hr = InjectedSound(SoundCall::GetStatus); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    *status = (m_playing ? DSBSTATUS_PLAYING : 0) | (m_playing && m_looping ? DSBSTATUS_LOOPING : 0) |
              (m_lost ? DSBSTATUS_BUFFERLOST : 0);
    return DS_OK;
}

HRESULT SecondaryBuffer::Initialize(IDirectSound*, LPCDSBUFFERDESC) { return DSERR_ALREADYINITIALIZED; }

// Gives direct pointers into m_data, in two parts when the range runs past the end. With a size of
// 1000, offset 900 and 300 bytes, the first part is 100 bytes at 900 and the second 200 bytes at
// the start. Without a wrap the second part is null with length 0.
HRESULT SecondaryBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* audio1, LPDWORD bytes1, LPVOID* audio2,
                              LPDWORD bytes2, DWORD flags) {
    if (!audio1 || !bytes1) return DSERR_INVALIDPARAM;
    if (HRESULT hr = InjectedSound(SoundCall::Lock); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    if (m_lost) return DSERR_BUFFERLOST;
    // The flags replace the caller's offset and size before the range test, so the ignored
    // arguments may hold anything.
    if (flags & DSBLOCK_FROMWRITECURSOR) offset = WriteCursorLocked();
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = m_size;
    if (offset >= m_size || bytes == 0 || bytes > m_size) return DSERR_INVALIDPARAM;
    const DWORD first = std::min(bytes, m_size - offset);
    // A wrapped range can't be handed out without a place for its second pointer.
    if (first < bytes && !audio2) return DSERR_INVALIDPARAM;
    *audio1 = m_data.data() + offset;
    *bytes1 = first;
    if (audio2) *audio2 = first < bytes ? m_data.data() : nullptr;
    if (bytes2) *bytes2 = bytes - first;
    return DS_OK;
}

HRESULT SecondaryBuffer::Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) {
    // There is nothing to copy back, as Lock gave out the real memory; the call just checks that
    // both parts lie inside the buffer. A null part is valid with length 0. The length is compared
    // with m_size first, so the end pointer is formed from a bounded length.
    const BYTE* begin = m_data.data();
    const auto inside = [&](LPVOID p, DWORD n) {
        const BYTE* b = static_cast<const BYTE*>(p);
        return !p ? n == 0 : (b >= begin && n <= m_size && b + n <= begin + m_size);
    };
    return inside(audio1, bytes1) && inside(audio2, bytes2) ? DS_OK : DSERR_INVALIDPARAM;
}

HRESULT SecondaryBuffer::Play(DWORD reserved1, DWORD, DWORD flags) {
    if (reserved1 != 0) return DSERR_INVALIDPARAM;
    if (HRESULT hr = InjectedSound(SoundCall::Play); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    // A lost buffer must be restored first. Otherwise playback goes on from the stored position,
    // and calling Play on a playing buffer changes just its looping.
    if (m_lost) return DSERR_BUFFERLOST;
    m_playing = true;
    m_looping = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

HRESULT SecondaryBuffer::SetCurrentPosition(DWORD newPosition) {
    if (newPosition >= m_size) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    // Rounds down to a whole frame, so channels and bytes stay in step: with 4-byte frames, offset
    // 10 becomes frame 2.
    m_position = double(newPosition / m_format.nBlockAlign);
    return DS_OK;
}

HRESULT SecondaryBuffer::SetFormat(LPCWAVEFORMATEX) { return DSERR_INVALIDCALL; }

HRESULT SecondaryBuffer::SetVolume(LONG volume) {
    if (!Has(DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    m_volume = volume;
    return DS_OK;
}

HRESULT SecondaryBuffer::SetPan(LONG pan) {
    if (!Has(DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    m_pan = pan;
    return DS_OK;
}

HRESULT SecondaryBuffer::SetFrequency(DWORD frequency) {
    if (!Has(DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    // Replaced before the range test, which the special value itself would fail.
    if (frequency == DSBFREQUENCY_ORIGINAL) frequency = m_format.nSamplesPerSec;
    if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    m_frequency = frequency;
    return DS_OK;
}

HRESULT SecondaryBuffer::Stop() {
    // The position is kept, so a later Play resumes here.
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    m_playing = false;
    return DS_OK;
}

HRESULT SecondaryBuffer::Restore() {
    if (HRESULT hr = InjectedSound(SoundCall::Restore); FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    // A buffer that was not lost keeps its samples, and the call simply succeeds. A restored one
    // stays stopped until Play, at its old position.
    if (m_lost) {
        // What a lost buffer held is gone: the owner refills it.
        std::fill(m_data.begin(), m_data.end(), m_format.wBitsPerSample == 8 ? 0x80 : 0);
        m_lost = false;
    }
    return DS_OK;
}

// Runs under the state lock, taken by Mixer::LoseAll. From here on Lock and Play fail with
// DSERR_BUFFERLOST until Restore.
void SecondaryBuffer::LoseLocked() {
    m_lost = true;
    m_playing = false;
}

// 3-D face -----------------------------------------------------------------------------------

template <class Change>
HRESULT SecondaryBuffer::Change3D(DWORD apply, Change change) {
    // The change is made on a copy and checked as a whole, so a bad value leaves both sets
    // untouched. The copy starts from the pending set, so an immediate change also applies
    // whatever was deferred before it.
    if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    DS3DBUFFER next = m_pending;
    change(next);
    if (!Valid3D(next)) return DSERR_INVALIDPARAM;
    m_pending = next;
    if (apply == DS3D_IMMEDIATE) m_applied = next;
    return DS_OK;
}

HRESULT SecondaryBuffer::GetAllParameters(LPDS3DBUFFER buffer) {
    // Reads the pending set, so a deferred value can be read back before it is heard.
    if (!buffer || buffer->dwSize != sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    *buffer = m_pending;
    return DS_OK;
}

HRESULT SecondaryBuffer::GetConeAngles(LPDWORD inside, LPDWORD outside) {
    // Either pointer may be null here, unlike in the getters made by the macro below.
    std::lock_guard<std::mutex> guard(m_mixer.StateLock());
    if (inside) *inside = m_pending.dwInsideConeAngle;
    if (outside) *outside = m_pending.dwOutsideConeAngle;
    return DS_OK;
}

// Makes one getter per 3-D field, each refusing null and copying the pending value under the lock.
#define PELAGOR_DS3D_GET(method, type, field)              \
    HRESULT SecondaryBuffer::method(type* out) {           \
        if (!out) return DSERR_INVALIDPARAM;               \
        std::lock_guard<std::mutex> guard(m_mixer.StateLock()); \
        *out = m_pending.field;                            \
        return DS_OK;                                      \
    }
PELAGOR_DS3D_GET(GetConeOrientation, D3DVECTOR, vConeOrientation)
PELAGOR_DS3D_GET(GetConeOutsideVolume, LONG, lConeOutsideVolume)
PELAGOR_DS3D_GET(GetMaxDistance, FLOAT, flMaxDistance)
PELAGOR_DS3D_GET(GetMinDistance, FLOAT, flMinDistance)
PELAGOR_DS3D_GET(GetMode, DWORD, dwMode)
PELAGOR_DS3D_GET(GetPosition, D3DVECTOR, vPosition)
PELAGOR_DS3D_GET(GetVelocity, D3DVECTOR, vVelocity)
#undef PELAGOR_DS3D_GET

HRESULT SecondaryBuffer::SetAllParameters(LPCDS3DBUFFER buffer, DWORD apply) {
    // The structure replaces the pending one whole, so its dwSize has to be right.
    if (!buffer || buffer->dwSize != sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
    return Change3D(apply, [&](DS3DBUFFER& p) { p = *buffer; });
}
HRESULT SecondaryBuffer::SetConeAngles(DWORD inside, DWORD outside, DWORD apply) {
    // Both angles go in together because Valid3D compares them: going from 30 and 60 to 90 and 120
    // one at a time, inside first, would fail at 90 against 60.
    return Change3D(apply, [&](DS3DBUFFER& p) {
        p.dwInsideConeAngle = inside;
        p.dwOutsideConeAngle = outside;
    });
}
HRESULT SecondaryBuffer::SetConeOrientation(FLOAT x, FLOAT y, FLOAT z, DWORD apply) {
    return Change3D(apply, [&](DS3DBUFFER& p) { p.vConeOrientation = {x, y, z}; });
}
HRESULT SecondaryBuffer::SetConeOutsideVolume(LONG volume, DWORD apply) {
    return Change3D(apply, [&](DS3DBUFFER& p) { p.lConeOutsideVolume = volume; });
}
HRESULT SecondaryBuffer::SetMaxDistance(FLOAT distance, DWORD apply) {
    return Change3D(apply, [&](DS3DBUFFER& p) { p.flMaxDistance = distance; });
}
HRESULT SecondaryBuffer::SetMinDistance(FLOAT distance, DWORD apply) {
    return Change3D(apply, [&](DS3DBUFFER& p) { p.flMinDistance = distance; });
}
HRESULT SecondaryBuffer::SetMode(DWORD mode, DWORD apply) {
    return Change3D(apply, [&](DS3DBUFFER& p) { p.dwMode = mode; });
}
HRESULT SecondaryBuffer::SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD apply) {
    return Change3D(apply, [&](DS3DBUFFER& p) { p.vPosition = {x, y, z}; });
}
HRESULT SecondaryBuffer::SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD apply) {
    return Change3D(apply, [&](DS3DBUFFER& p) { p.vVelocity = {x, y, z}; });
}

// Mixing -------------------------------------------------------------------------------------

void SecondaryBuffer::MixLocked(float* stereo, size_t frames, const DS3DLISTENER& listener) {
    // A stopped or lost voice adds nothing and keeps its position.
    if (!m_playing || m_lost) return;
    // Without a whole frame, MixFrames would have nothing to read and no length to wrap by.
    if (FrameCount() == 0) {
        m_playing = false;
        return;
    }
    const float volume = GainFromVolume(m_volume);
    // 3-D buffers take their left and right gains from the applied settings and the listener,
    // others from the pan; the buffer's volume then scales both.
    StereoGain g = Has(DSBCAPS_CTRL3D) ? Spatialize(m_applied, listener, Has(DSBCAPS_MUTE3DATMAXDISTANCE))
                                       : GainFromPan(m_pan);
    // Source frames per output frame: 22050 Hz gives 0.5 and 88200 Hz gives 2.
    const double step = double(m_frequency) / Mixer::kRate;
    const float l = g.left * volume, r = g.right * volume;
    // Bits times ten plus channels: 16-bit mono is 161 and 8-bit stereo 82. The final else stands
    // for 82, as Validate admits just these four formats.
    const int kind = m_format.wBitsPerSample * 10 + m_format.nChannels;
    if (kind == 161) MixFrames<16, 1>(stereo, frames, l, r, step);
    else if (kind == 162) MixFrames<16, 2>(stereo, frames, l, r, step);
    else if (kind == 81) MixFrames<8, 1>(stereo, frames, l, r, step);
    else MixFrames<8, 2>(stereo, frames, l, r, step);
}

// Linear interpolation between neighbouring frames; the one after the last is the first again
// when looping, silence otherwise. Runs of frames whose neighbour needs no wrap step in 32.32
// fixed point: the source frames they reach are converted once, then interpolated and their gains
// applied in loops the compiler vectorises. The position itself moves on in double, as the frames
// one at a time do.
template <int Bits, int Channels>
void SecondaryBuffer::MixFrames(float* stereo, size_t frames, float gainLeft, float gainRight, double step) {
    constexpr int kFrameBytes = Bits / 8 * Channels;
    constexpr int kSampleBytes = Bits / 8;
    // The most output frames in one run; it also sizes the two stereo scratch arrays below.
    constexpr size_t kChunk = 256;
    // Source frames one run may reach: a whole chunk even at the highest frequency, so runs end
    // where they did when each frame read its own samples, and the mix keeps its bits.
    constexpr size_t kSpan = kChunk * (DSBFREQUENCY_MAX / Mixer::kRate + 1) + 2;
    // 2 to the power 32, which is one source frame in 32.32 fixed point.
    constexpr double kOne = 4294967296.0;
    const DWORD total = FrameCount();
    const BYTE* data = m_data.data();
    // Rounded to the nearest unit: a step of 0.5 becomes 2147483648.
    const uint64_t fixedStep = uint64_t(step * kOne + 0.5);
    double pos = m_position;
    float samples[kSpan];
    // Past the end: round to the start when looping, else stop (false).
    const auto wrap = [&] {
        // With 1000 frames, a looping position of 1000.25 becomes 0.25, so the fraction survives
        // and the pitch stays even. A one-shot sound goes back to 0, so the next Play starts from
        // the beginning.
        if (pos < total) return true;
        if (!m_looping) {
            m_playing = false;
            pos = 0.0;
            return false;
        }
        // fmod rather than one subtraction, as a step may be longer than a very short buffer.
        pos = std::fmod(pos, double(total));
        return true;
    };
    size_t i = 0;
    while (i < frames) {
        // The frames whose position stays below the last frame's, ceil(distance / step), and
        // whose neighbour is within the span.
        const size_t whole = size_t(pos);
        // The part of the position after the whole frame: 10.25 gives whole 10 and a fraction of
        // 1073741824, a quarter of kOne.
        const uint64_t fraction = uint64_t((pos - double(whole)) * kOne);
        size_t run = 0;
        // The last frame has no neighbour after it, so it gets no run and falls to the code below.
        // A zero step would divide by zero here.
        if (whole + 1 < total && fixedStep > 0) {
            // How far the last frame lies ahead: with 1000 frames, position 990 and step 0.5 it is
            // 9 source frames, which allows 18 output frames, the last of them at 998.5.
            const uint64_t distance = (uint64_t(total - 1 - whole) << 32) - fraction;
            // The number of output frames whose index is at most kSpan - 2, so that the neighbour
            // still fits into samples.
            const uint64_t inSpan = ((uint64_t(kSpan - 1) << 32) - 1 - fraction) / fixedStep + 1;
            run = size_t(std::min<uint64_t>({(distance + fixedStep - 1) / fixedStep, inSpan, frames - i, kChunk}));
        }
        if (run > 0) {
            // The index of the final output frame, plus one for the frame itself and one for its
            // neighbour. In the example above, 17 * 0.5 = 8.5 gives 8 + 2 = 10 source frames, 990
            // to 999.
            const size_t reached = size_t((fraction + (run - 1) * fixedStep) >> 32) + 2;
            const BYTE* base = data + whole * kFrameBytes;
            const auto convert = [&](int c) {
                // Picks one channel out of the interleaved frames, so the interpolation loops see
                // neighbouring samples side by side.
                for (size_t k = 0; k < reached; ++k) samples[k] = Sample(base + k * kFrameBytes + c * kSampleBytes, Bits);
            };
            float* out = stereo + i * 2;
            convert(0);
            if constexpr (Channels == 1) {
                MixerAddMono(samples, fraction, fixedStep, run, gainLeft, gainRight, out);
            } else {
                float first[kChunk], second[kChunk];
                MixerInterpolate(samples, fraction, fixedStep, run, first);
                // Overwrites samples, so the left channel has to be interpolated before this.
                convert(1);
                MixerInterpolate(samples, fraction, fixedStep, run, second);
                for (size_t k = 0; k < run; ++k) {
                    out[k * 2] += first[k] * gainLeft;
                    out[k * 2 + 1] += second[k] * gainRight;
                }
            }
            // Moved on from the exact step, so the rounding in fixedStep does not build up from
            // run to run.
            pos += double(run) * step;
            i += run;
            // A step above 1 can carry a run past the end: from 996 of 1000 with step 4, one frame
            // leads to 1000. When a one-shot sound ends here, the rest of the block gets nothing
            // from this voice.
            if (!wrap()) break;
            continue;
        }
        // The last frame: its neighbour is the first again, or silence.
        const DWORD index = DWORD(pos);
        // How far the position lies between the last frame and its neighbour. With a last sample
        // of 0.8 and t 0.5, a loop whose first sample is 0.2 gives 0.5, and a one-shot sound
        // fading to silence gives 0.4.
        const float t = float(pos - index);
        const DWORD nextIndex = index + 1 < total ? index + 1 : 0;
        const bool nextSilent = index + 1 >= total && !m_looping;
        const BYTE* a = data + size_t(index) * kFrameBytes;
        const BYTE* b = data + size_t(nextIndex) * kFrameBytes;
        for (int c = 0; c < 2; ++c) {
            // A mono buffer feeds its one channel to both sides.
            const int channel = Channels == 2 ? c : 0;
            const float s0 = Sample(a + channel * kSampleBytes, Bits);
            const float s1 = nextSilent ? 0.0f : Sample(b + channel * kSampleBytes, Bits);
            stereo[i * 2 + c] += (s0 + (s1 - s0) * t) * (c == 0 ? gainLeft : gainRight);
        }
        ++i;
        pos += step;
        if (!wrap()) break;
    }
    // Reached after a break as well, so it also stores the 0 set by a one-shot sound that ended.
    m_position = pos;
}

}  // namespace platform::dsound
