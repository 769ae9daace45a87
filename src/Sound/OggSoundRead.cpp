/*
 * Decodes Ogg Vorbis music to 16-bit PCM from a program resource or, if none is found, from a
 * file. Open picks the source and fills in the wave format and data size; Read then delivers bytes
 * in sequence, and Reset goes back to the first sample. For a resource, the decoder reaches the
 * bytes through the OggMemory callbacks, which share the position kept in m_source. m_bDecoderOpen
 * records whether the decoder holds a source: the reading and position methods test it first, and
 * Release uses it to decide who closes the file.
 */
#include <algorithm>
#include <cstring>

#include "OggMemory.h"
#include "Sound/SoundRead.h"
#include "Utils/Log.h"
#include "platform/CRT.h"

using MemorySource = COggSoundRead::MemorySource;

size_t OggMemoryRead(void* destination, size_t size, size_t count, void* source) {
    auto* m = static_cast<MemorySource*>(source);
    // A size of zero is refused before the divisions below.
    if (size == 0 || m->position >= m->size) return 0;
    // Only whole items are copied, as with fread: with 10 bytes left, size 4 and count 5, n is 8
    // and the result is 2.
    const size_t n = std::min<size_t>(m->size - m->position, size * count) / size * size;
    std::memcpy(destination, m->data + m->position, n);
    m->position += uint32_t(n);
    return n / size;
}

int OggMemorySeek(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<MemorySource*>(source);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = m->position;
    else if (whence == SEEK_END) base = m->size;
    else if (whence != SEEK_SET) return -1;
    // Only the upper end can overflow, because base is never negative.
    const int64_t wanted = offset > INT64_MAX - base ? INT64_MAX : base + offset;
    // With 100 bytes of data, moving 20 on from position 90 stops at 100, where the next read
    // returns 0.
    m->position = uint32_t(std::clamp<int64_t>(wanted, 0, m->size));
    return int(m->position);
}

// The bytes belong to the resource, which Release lets go, so there is nothing to close here.
int OggMemoryClose(void*) { return 0; }

long OggMemoryTell(void* source) { return long(static_cast<MemorySource*>(source)->position); }

namespace {
const ov_callbacks kMemoryCallbacks = {OggMemoryRead, OggMemorySeek, OggMemoryClose, OggMemoryTell};
}  // namespace

COggSoundRead::COggSoundRead() : m_pDecoder(std::make_unique<OggVorbis_File>()) {}

COggSoundRead::~COggSoundRead() { Release(); }

HRESULT COggSoundRead::Open(int id, const char* name) {
    // Lets one object be opened again for another sound.
    Release();
    const LPCSTR resourceName = id != 0 ? MAKEINTRESOURCEA(id) : name;
    HRSRC found = resourceName ? FindResourceA(nullptr, resourceName, RT_RCDATA) : nullptr;
    const HRESULT hr = found ? OpenResource(found) : OpenFile(name);
    if (FAILED(hr)) return hr;
    // If there is no stream information, channels and rate become 0, and with them the block size
    // and the data size.
    vorbis_info* info = ov_info(m_pDecoder.get(), -1);
    m_wfx = WAVEFORMATEX{};
    m_wfx.wFormatTag = WAVE_FORMAT_PCM;
    m_wfx.nChannels = WORD(info ? info->channels : 0);
    m_wfx.nSamplesPerSec = DWORD(info ? info->rate : 0);
    m_wfx.wBitsPerSample = 16;
    // Two bytes per sample and channel: stereo at 44100 gives a block of 4 and 176400 bytes per
    // second.
    m_wfx.nBlockAlign = WORD(2 * m_wfx.nChannels);
    m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
    // A damaged stream may claim any length; the size is kept within 32 bits.
    const int64_t total = std::max<int64_t>(ov_pcm_total(m_pDecoder.get(), -1), 0);
    m_dwDataSize = uint32_t(std::min<int64_t>(total * m_wfx.nBlockAlign, UINT32_MAX));
    return S_OK;
}

HRESULT COggSoundRead::OpenResource(HRSRC resource) {
    m_hResource = LoadResource(nullptr, resource);
    const DWORD size = SizeofResource(nullptr, resource);
    const void* data = m_hResource ? LockResource(m_hResource) : nullptr;
    if (!data) {
        LogMessage(GetMainLog(), "  CCOggSoundRead::LockResource error: returned NULL\n");
        return E_FAIL;
    }
    // The decoder keeps a pointer to m_source, so it has to be a member and must stay in place
    // while the decoder is open.
    m_source = MemorySource{static_cast<const BYTE*>(data), size, 0};
    const int result = ov_open_callbacks(&m_source, m_pDecoder.get(), nullptr, 0, kMemoryCallbacks);
    if (result < 0) {
        LogMessage(GetMainLog(), "  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result);
        return E_FAIL;
    }
    m_bDecoderOpen = true;
    return S_OK;
}

HRESULT COggSoundRead::OpenFile(const char* name) {
    m_pFile = name && *name ? pelagor_fopen(name, "rb") : nullptr;
    if (!m_pFile) {
        LogMessage(GetMainLog(), "  CCOggSoundRead::Open error: fopen call failed\n");
        return E_FAIL;
    }
    // On success the decoder takes over the file. On failure m_pFile stays set with m_bDecoderOpen
    // false, and Release closes it.
    const int result = ov_open(m_pFile, m_pDecoder.get(), nullptr, 0);
    if (result < 0) {
        LogMessage(GetMainLog(), "  CCOggSoundRead::Open error: ov_open returned %i\n", result);
        return E_FAIL;
    }
    m_bDecoderOpen = true;
    return S_OK;
}

HRESULT COggSoundRead::Reset() {
    if (!m_bDecoderOpen) return E_FAIL;
    m_source.position = 0;
    if (m_pFile) fseek(m_pFile, 0, SEEK_SET);
    ov_pcm_seek(m_pDecoder.get(), 0);
    return S_OK;
}

HRESULT COggSoundRead::Read(unsigned size, BYTE* buffer, unsigned* read) {
    *read = 0;
    if (!m_bDecoderOpen) return E_FAIL;
    // ov_read may return less than asked, so it is repeated until the buffer is full or the music
    // ends. A short read still returns S_OK: with 6000 bytes left and 10000 asked for, *read is
    // 6000, and 0 on the next call.
    while (*read < size) {
        int link = 0;
        // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples, matching the format
        // set in Open.
        const long n = ov_read(m_pDecoder.get(), reinterpret_cast<char*>(buffer + *read),
                               int(std::min<unsigned>(size - *read, 4096)), 0, 2, 1, &link);
        if (n == 0) break;
        if (n < 0) {
            LogMessage(GetMainLog(), "  COggSoundRead::Read error: error in the stream\n");
            // *read still counts the bytes decoded before the error.
            return E_FAIL;
        }
        *read += unsigned(n);
    }
    return S_OK;
}

HRESULT COggSoundRead::Close() {
    Release();
    return S_OK;
}

void COggSoundRead::Release() {
    // ov_clear closes a file that ov_open took; otherwise the file is ours to close.
    if (m_bDecoderOpen) ov_clear(m_pDecoder.get());
    else if (m_pFile) fclose(m_pFile);
    m_bDecoderOpen = false;
    m_pFile = nullptr;
    // The resource goes after ov_clear, because the decoder must be finished with its source
    // first.
    if (m_hResource) FreeResource(m_hResource);
    m_hResource = nullptr;
    m_source = MemorySource{};
}

// Counts samples per channel, not bytes. COggStream::Fill compares it with 0 to find the end. The
// decoder's negative error values are clamped to the range.
unsigned COggSoundRead::GetRemaining() {
    if (!m_bDecoderOpen) return 0;
    const int64_t left = ov_pcm_total(m_pDecoder.get(), -1) - ov_pcm_tell(m_pDecoder.get());
    return unsigned(std::clamp<int64_t>(left, 0, UINT32_MAX));
}

float COggSoundRead::GetDuration() {
    return m_bDecoderOpen ? float(ov_time_total(m_pDecoder.get(), -1)) : 0.0f;
}

float COggSoundRead::GetPosition() {
    return m_bDecoderOpen ? float(ov_time_tell(m_pDecoder.get())) : 0.0f;
}
