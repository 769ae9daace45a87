#pragma once
// Sound readers: a WAVE or Ogg Vorbis sound, from an RCDATA resource of the program (by number
// or name) or else from a file, as 16-bit PCM bytes with their WAVEFORMATEX.
#include <cstdio>
#include <memory>

#include "platform/Multimedia.h"
#include "platform/Win32.h"

class CSoundRead {
public:
    virtual ~CSoundRead() = default;
    // Opens the resource or file and reads the format; leaves the reader at the first sample.
    virtual HRESULT Open(int id, const char* name) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Read(unsigned size, BYTE* buffer, unsigned* read) = 0;
    virtual HRESULT Close() = 0;
    virtual unsigned GetSize() = 0;
    virtual WAVEFORMATEX GetFormat() = 0;
    // Samples not yet decoded (0 means the end).
    virtual unsigned GetRemaining() = 0;
};

class CWaveSoundRead : public CSoundRead {
public:
    CWaveSoundRead() = default;
    ~CWaveSoundRead() override;
    CWaveSoundRead(const CWaveSoundRead&) = delete;
    CWaveSoundRead& operator=(const CWaveSoundRead&) = delete;

    HRESULT Open(int id, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(unsigned size, BYTE* buffer, unsigned* read) override;
    HRESULT Close() override;
    unsigned GetSize() override { return m_ck.cksize; }
    WAVEFORMATEX GetFormat() override;
    unsigned GetRemaining() override { return 0; }

private:
    WAVEFORMATEX* m_pwfx = nullptr;
    HMMIO m_hmmioIn = nullptr;
    MMCKINFO m_ck{};
    MMCKINFO m_ckRiff{};
    HGLOBAL m_hResource = nullptr;
};

struct OggVorbis_File;

class COggSoundRead : public CSoundRead {
public:
    COggSoundRead();
    ~COggSoundRead() override;
    COggSoundRead(const COggSoundRead&) = delete;
    COggSoundRead& operator=(const COggSoundRead&) = delete;

    HRESULT Open(int id, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(unsigned size, BYTE* buffer, unsigned* read) override;
    HRESULT Close() override;
    unsigned GetSize() override { return m_dwDataSize; }
    WAVEFORMATEX GetFormat() override { return m_wfx; }
    unsigned GetRemaining() override;
    float GetDuration();
    float GetPosition();

    // The memory source of a resource, read by the decoder through its callbacks.
    struct MemorySource {
        const BYTE* data = nullptr;
        uint32_t size = 0;
        uint32_t position = 0;
    };

private:
    HRESULT OpenResource(HRSRC resource);
    HRESULT OpenFile(const char* name);
    void Release();

    std::unique_ptr<OggVorbis_File> m_pDecoder;
    bool m_bDecoderOpen = false;
    MemorySource m_source;
    uint32_t m_dwDataSize = 0;
    WAVEFORMATEX m_wfx{};
    HGLOBAL m_hResource = nullptr;
    FILE* m_pFile = nullptr;
};

// The wave reader's steps on state kept by the caller.
HRESULT ReadMMIO(HMMIO hmmio, MMCKINFO* riff, WAVEFORMATEX** format);
HRESULT WaveOpenFile(int id, const char* name, HMMIO* hmmio, WAVEFORMATEX** format, MMCKINFO* riff,
                     HGLOBAL* resource);
HRESULT WaveStartDataRead(HMMIO* hmmio, MMCKINFO* data, MMCKINFO* riff);
HRESULT WaveReadFile(HMMIO hmmio, unsigned size, BYTE* buffer, MMCKINFO* data, unsigned* read);
