/*
 * Reads RIFF/WAVE sound from a program resource or a file through the Windows mmio functions.
 * WaveOpenFile opens the source and has ReadMMIO check the header and allocate the format;
 * WaveStartDataRead then finds the data chunk, and WaveReadFile copies samples out of it.
 * CWaveSoundRead ties these steps together and owns the handle, the format and the resource. The
 * chunk records are shared state: the RIFF record is needed for every rewind, and the data
 * record's size counts down as bytes are read, so Reset must come before reading again.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Sound/SoundRead.h"
#include "Utils/Log.h"

namespace {

// Clearing the caller's pointer keeps a later free of it harmless.
void FreeFormat(WAVEFORMATEX** format) {
    std::free(*format);
    *format = nullptr;
}

// Reads the optional extra bytes of a non-PCM format after its 16 common ones.
HRESULT ReadExtraFormat(HMMIO hmmio, const PCMWAVEFORMAT& pcm, WAVEFORMATEX** format) {
    WORD extra = 0;
    if (mmioRead(hmmio, reinterpret_cast<HPSTR>(&extra), sizeof extra) != sizeof extra) {
        LogMessage(GetMainLog(), "  ReadMMIO error: mmioRead returned != size of WORD\n");
        return E_FAIL;
    }
    *format = static_cast<WAVEFORMATEX*>(std::calloc(1, sizeof(WAVEFORMATEX) + extra));
    if (!*format) return E_OUTOFMEMORY;
    // Fills the 16 common bytes; cbSize follows them directly and the extra bytes begin right
    // after the structure, at *format + 1.
    std::memcpy(*format, &pcm, sizeof pcm);
    (*format)->cbSize = extra;
    if (mmioRead(hmmio, reinterpret_cast<HPSTR>(*format + 1), extra) != extra) {
        LogMessage(GetMainLog(), "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
        FreeFormat(format);
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace

// On success the caller owns *format and releases it with free; on failure it is null. The filled
// riff record is needed later by WaveStartDataRead.
HRESULT ReadMMIO(HMMIO hmmio, MMCKINFO* riff, WAVEFORMATEX** format) {
    CLog* log = GetMainLog();
    *format = nullptr;
    if (MMRESULT r = mmioDescend(hmmio, riff, nullptr, 0)) {
        LogMessage(log, "  ReadMMIO error: mmioDescend returned %x\n", r);
        return E_FAIL;
    }
    if (riff->ckid != FOURCC_RIFF || riff->fccType != mmioFOURCC('W', 'A', 'V', 'E')) {
        LogMessage(log, "  ReadMMIO error: not RIFF/WAVE format\n");
        return E_FAIL;
    }
    MMCKINFO ckIn{};
    ckIn.ckid = mmioFOURCC('f', 'm', 't', ' ');
    // The search is confined to the RIFF chunk and skips other chunks that stand before the
    // format.
    if (MMRESULT r = mmioDescend(hmmio, &ckIn, riff, MMIO_FINDCHUNK)) {
        LogMessage(log, "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", r);
        return E_FAIL;
    }
    if (ckIn.cksize < sizeof(PCMWAVEFORMAT)) {
        LogMessage(log, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    PCMWAVEFORMAT pcm{};
    if (mmioRead(hmmio, reinterpret_cast<HPSTR>(&pcm), sizeof pcm) != sizeof pcm) {
        LogMessage(log, "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    if (pcm.wf.wFormatTag == WAVE_FORMAT_PCM) {
        *format = static_cast<WAVEFORMATEX*>(std::calloc(1, sizeof(WAVEFORMATEX)));
        if (!*format) return E_OUTOFMEMORY;
        // PCM has no extra bytes, and cbSize stays 0 from calloc.
        std::memcpy(*format, &pcm, sizeof pcm);
    } else if (HRESULT hr = ReadExtraFormat(hmmio, pcm, format); FAILED(hr)) {
        return hr;
    }
    // Leaves the format chunk at its end, whatever part of it was not read.
    if (MMRESULT r = mmioAscend(hmmio, &ckIn, 0)) {
        LogMessage(log, "  ReadMMIO error: mmioAscend returned %x\n", r);
        FreeFormat(format);
        return E_FAIL;
    }
    return S_OK;
}

// A nonzero id takes precedence as the resource name; otherwise the name is tried as a resource
// first. If no resource is found, a given name is opened as a file.
HRESULT WaveOpenFile(int id, const char* name, HMMIO* hmmio, WAVEFORMATEX** format, MMCKINFO* riff,
                     HGLOBAL* resource) {
    const LPCSTR resourceName = id != 0 ? MAKEINTRESOURCEA(id) : name;
    HRSRC found = resourceName ? FindResourceA(nullptr, resourceName, RT_RCDATA) : nullptr;
    *hmmio = nullptr;
    if (found) {
        *resource = LoadResource(nullptr, found);
        MMIOINFO info{};
        // FOURCC_MEM makes mmio read the resource where it lies in memory, so the resource has to
        // outlast the handle.
        info.fccIOProc = FOURCC_MEM;
        info.cchBuffer = LONG(SizeofResource(nullptr, found));
        info.pchBuffer = static_cast<HPSTR>(LockResource(*resource));
        *hmmio = mmioOpenA(nullptr, &info, MMIO_READWRITE);
    } else if (name && *name) {
        *hmmio = mmioOpenA(const_cast<LPSTR>(name), nullptr, MMIO_ALLOCBUF | MMIO_READ);
    }
    if (!*hmmio) {
        LogMessage(GetMainLog(), "  WaveOpenFile error: mmioOpen returned NULL\n");
        return E_FAIL;
    }
    const HRESULT hr = ReadMMIO(*hmmio, riff, format);
    if (FAILED(hr)) {
        // The handle is closed and cleared here, so a caller never holds one whose header was
        // refused.
        mmioClose(*hmmio, 0);
        *hmmio = nullptr;
    }
    return hr;
}

HRESULT WaveStartDataRead(HMMIO* hmmio, MMCKINFO* data, MMCKINFO* riff) {
    // A data chunk that claims more than the file holds is cut to what is there, so a damaged
    // file cannot make its reader announce gigabytes.
    const LONG fileSize = mmioSeek(*hmmio, 0, SEEK_END);
    // The RIFF data begins with the four-byte form type, so the first inner chunk lies behind it:
    // at offset 12 when the RIFF header starts the file. Seeking there each time lets this
    // function also serve as a rewind.
    if (mmioSeek(*hmmio, LONG(riff->dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1) {
        LogMessage(GetMainLog(), "  WaveStartDataRead error: mmioSeek returned -1\n");
        return E_FAIL;
    }
    data->ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (MMRESULT r = mmioDescend(*hmmio, data, riff, MMIO_FINDCHUNK)) {
        LogMessage(GetMainLog(), "  WaveStartDataRead error: mmioDescend returned %x\n", r);
        return E_FAIL;
    }
    // A chunk at offset 44 of a 1044-byte file that claims 5000 bytes is cut to 1000. The earlier
    // conditions keep the unsigned subtraction from wrapping and skip the cut when the file size
    // is unknown.
    if (fileSize >= 0 && data->dwDataOffset <= DWORD(fileSize) && data->cksize > DWORD(fileSize) - data->dwDataOffset)
        data->cksize = DWORD(fileSize) - data->dwDataOffset;
    return S_OK;
}

// Copies straight from mmio's own buffer. At the end of the chunk it succeeds with zero bytes,
// which SoundObject::Decode takes as the end; on failure the count stays 0.
HRESULT WaveReadFile(HMMIO hmmio, unsigned size, BYTE* buffer, MMCKINFO* data, unsigned* read) {
    CLog* log = GetMainLog();
    *read = 0;
    MMIOINFO info{};
    if (MMRESULT r = mmioGetInfo(hmmio, &info, 0)) {
        LogMessage(log, "  WaveReadFile error: mmioGetInfo returned %x\n", r);
        return E_FAIL;
    }
    // cksize serves as the number of bytes still unread, so a request never runs past the data
    // chunk into what follows.
    const unsigned n = size < data->cksize ? size : data->cksize;
    data->cksize -= n;
    for (unsigned i = 0; i < n; ++i) {
        if (info.pchNext == info.pchEndRead) {
            if (MMRESULT r = mmioAdvance(hmmio, &info, MMIO_READ)) {
                LogMessage(log, "  WaveReadFile error: mmioAdvance returned %x\n", r);
                return E_FAIL;
            }
            // Still empty after advancing means the source ended before the chunk did.
            if (info.pchNext == info.pchEndRead) {
                LogMessage(log, "  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
                return E_FAIL;
            }
        }
        // Takes all the buffer offers, at least one byte. With n of 10000 and 8192 bytes buffered,
        // the first run copies 8192 and the second 1808.
        const size_t run = std::min<size_t>(n - i, size_t(info.pchEndRead - info.pchNext));
        std::memcpy(buffer + i, info.pchNext, run);
        info.pchNext += run;
        // One less than the run, because the loop's own increment adds the last step.
        i += unsigned(run) - 1;
    }
    // Hands the moved read pointer back to mmio; without this the next read would deliver the same
    // bytes again.
    if (MMRESULT r = mmioSetInfo(hmmio, &info, 0)) {
        LogMessage(log, "  WaveReadFile error: mmioSetInfo returned %x\n", r);
        return E_FAIL;
    }
    *read = n;
    return S_OK;
}

CWaveSoundRead::~CWaveSoundRead() {
    // Closed before the resource is released, since a memory file reads directly from it.
    Close();
    if (m_hResource) FreeResource(m_hResource);
    std::free(m_pwfx);
}

// May be called repeatedly: everything held from the previous source is released first, and the
// pointers are cleared so a failed open leaves nothing stale.
HRESULT CWaveSoundRead::Open(int id, const char* name) {
    std::free(m_pwfx);
    m_pwfx = nullptr;
    Close();
    if (m_hResource) FreeResource(m_hResource);
    m_hResource = nullptr;
    const HRESULT hr = WaveOpenFile(id, name, &m_hmmioIn, &m_pwfx, &m_ckRiff, &m_hResource);
    if (FAILED(hr)) return hr;
    return Reset();
}

// Moves back to the first sample and reloads m_ck, whose size Read has been counting down.
HRESULT CWaveSoundRead::Reset() {
    if (!m_hmmioIn) return E_FAIL;
    return WaveStartDataRead(&m_hmmioIn, &m_ck, &m_ckRiff);
}

HRESULT CWaveSoundRead::Read(unsigned size, BYTE* buffer, unsigned* read) {
    *read = 0;
    if (!m_hmmioIn) return E_FAIL;
    return WaveReadFile(m_hmmioIn, size, buffer, &m_ck, read);
}

// The format and the resource are kept, so GetFormat still answers after closing. A second call
// does nothing.
HRESULT CWaveSoundRead::Close() {
    if (m_hmmioIn) mmioClose(m_hmmioIn, 0);
    m_hmmioIn = nullptr;
    return S_OK;
}

// Copies only the fixed part of the format, and returns zeros when no source has been opened.
WAVEFORMATEX CWaveSoundRead::GetFormat() {
    WAVEFORMATEX format{};
    if (m_pwfx) std::memcpy(&format, m_pwfx, sizeof format);
    return format;
}
