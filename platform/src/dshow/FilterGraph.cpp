// A filter graph for one audio file: decoded whole at RenderFile into a static DirectSound
// buffer of its own device, played through the mixer; position and the end of the file follow
// the platform's clock (timeGetTime), so the fake clock drives them in tests.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DirectShow.h"
#include "base/ComClasses.h"
#include "platform/DirectSound.h"
#include "platform/Paths.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Time.h"

const CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID IID_IMediaPosition = {0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID IID_IVideoWindow = {0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

namespace {

constexpr HRESULT kFileNotFound = HRESULT(0x80070002);

struct Pcm {
    WAVEFORMATEX format{};
    std::vector<BYTE> bytes;
};

uint32_t Le32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const BYTE* p) { return uint16_t(p[0] | p[1] << 8); }

// 8- or 16-bit PCM WAVE; anything else is a format without a decoder here.
bool DecodeWave(const std::vector<BYTE>& file, Pcm& out) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) || std::memcmp(file.data() + 8, "WAVE", 4)) return false;
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = Le32(&file[at + 4]);
        const size_t body = at + 8, avail = std::min<size_t>(size, file.size() - body);
        if (!std::memcmp(&file[at], "fmt ", 4) && avail >= 16) {
            const BYTE* f = &file[body];
            out.format.wFormatTag = Le16(f);
            out.format.nChannels = Le16(f + 2);
            out.format.nSamplesPerSec = Le32(f + 4);
            out.format.nAvgBytesPerSec = Le32(f + 8);
            out.format.nBlockAlign = Le16(f + 12);
            out.format.wBitsPerSample = Le16(f + 14);
            haveFormat = out.format.wFormatTag == WAVE_FORMAT_PCM && out.format.nChannels >= 1 &&
                         out.format.nChannels <= 2 && (out.format.wBitsPerSample == 8 || out.format.wBitsPerSample == 16) &&
                         out.format.nSamplesPerSec > 0 && out.format.nBlockAlign > 0;
        } else if (!std::memcmp(&file[at], "data", 4) && haveFormat) {
            out.bytes.assign(file.begin() + long(body), file.begin() + long(body + avail));
            out.bytes.resize(out.bytes.size() / out.format.nBlockAlign * out.format.nBlockAlign);
            return !out.bytes.empty();
        }
        at = body + size + (size & 1);
    }
    return false;
}

bool DecodeOgg(const std::string& hostPath, Pcm& out) {
    OggVorbis_File vf;
    if (ov_fopen(hostPath.c_str(), &vf) != 0) return false;
    const vorbis_info* info = ov_info(&vf, -1);
    bool ok = info && info->channels >= 1 && info->channels <= 2;
    if (ok) {
        out.format.wFormatTag = WAVE_FORMAT_PCM;
        out.format.nChannels = WORD(info->channels);
        out.format.nSamplesPerSec = DWORD(info->rate);
        out.format.wBitsPerSample = 16;
        out.format.nBlockAlign = WORD(2 * info->channels);
        out.format.nAvgBytesPerSec = out.format.nSamplesPerSec * out.format.nBlockAlign;
        char chunk[16384];
        int section = 0;
        for (;;) {
            const long n = ov_read(&vf, chunk, sizeof chunk, 0, 2, 1, &section);
            if (n <= 0) break;
            out.bytes.insert(out.bytes.end(), chunk, chunk + n);
        }
        ok = !out.bytes.empty();
    }
    ov_clear(&vf);
    return ok;
}

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEvent,
                          public IMediaPosition,
                          public IBasicAudio,
                          public IVideoWindow {
public:
    ~FilterGraph() override {
        if (m_pBuffer) m_pBuffer->Release();
        if (m_pDevice) m_pDevice->Release();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IGraphBuilder) *object = static_cast<IGraphBuilder*>(this);
        else if (iid == IID_IMediaControl) *object = static_cast<IMediaControl*>(this);
        else if (iid == IID_IMediaEvent) *object = static_cast<IMediaEvent*>(this);
        else if (iid == IID_IMediaPosition) *object = static_cast<IMediaPosition*>(this);
        else if (iid == IID_IBasicAudio) *object = static_cast<IBasicAudio*>(this);
        else if (iid == IID_IVideoWindow) *object = static_cast<IVideoWindow*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR) override {
        if (!file) return E_POINTER;
        int n = 0;
        while (file[n]) ++n;
        std::string ansi(size_t(n), '\0');
        if (n) WideCharToMultiByte(CP_ACP, 0, file, n, ansi.data(), n, nullptr, nullptr);
        const std::string host = platform::MapPath(ansi);
        std::vector<BYTE> bytes;
        if (FILE* f = std::fopen(host.c_str(), "rb")) {
            BYTE chunk[65536];
            for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
            std::fclose(f);
        } else {
            return kFileNotFound;
        }
        Pcm pcm;
        if (!DecodeWave(bytes, pcm) && !DecodeOgg(host, pcm)) return VFW_E_UNSUPPORTED_STREAM;
        std::lock_guard<std::mutex> g(m_lock);
        m_duration = double(pcm.bytes.size()) / pcm.format.nAvgBytesPerSec;
        m_format = pcm.format;
        MakeBuffer(pcm);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Run() override {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_duration <= 0) return VFW_E_NOT_CONNECTED;
        if (!m_bRunning) {
            m_bRunning = true;
            m_dwRunStart = timeGetTime();
            StartSound();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Pause() override { return Halt(); }
    HRESULT STDMETHODCALLTYPE Stop() override { return Halt(); }

    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG timeout, LONG* eventCode) override {
        if (!eventCode) return E_POINTER;
        *eventCode = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(DWORD(timeout));
        for (;;) {
            {
                std::lock_guard<std::mutex> g(m_lock);
                if (m_bRunning && !m_bCompleted && PositionLocked() >= m_duration) {
                    m_bCompleted = true;
                    *eventCode = EC_COMPLETE;
                    return S_OK;
                }
            }
            if (DWORD(timeout) != INFINITE && std::chrono::steady_clock::now() >= until) return E_ABORT;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    HRESULT STDMETHODCALLTYPE get_Duration(REFTIME* length) override {
        if (!length) return E_POINTER;
        std::lock_guard<std::mutex> g(m_lock);
        *length = m_duration;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME time) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_base = std::clamp(time, 0.0, std::max(m_duration, 0.0));
        m_dwRunStart = timeGetTime();
        m_bCompleted = false;
        if (m_bRunning) StartSound();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME* time) override {
        if (!time) return E_POINTER;
        std::lock_guard<std::mutex> g(m_lock);
        *time = PositionLocked();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE put_Volume(LONG volume) override {
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_lock);
        m_volume = volume;
        if (m_pBuffer) m_pBuffer->SetVolume(volume);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Volume(LONG* volume) override {
        if (!volume) return E_POINTER;
        std::lock_guard<std::mutex> g(m_lock);
        *volume = m_volume;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE put_AutoShow(LONG autoShow) override {
        m_autoShow = autoShow;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AutoShow(LONG* autoShow) override {
        if (!autoShow) return E_POINTER;
        *autoShow = m_autoShow;
        return S_OK;
    }

private:
    double PositionLocked() const {
        if (!m_bRunning) return m_base;
        return std::min(m_duration, m_base + (timeGetTime() - m_dwRunStart) * 0.001);
    }

    HRESULT Halt() {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_duration <= 0) return VFW_E_NOT_CONNECTED;
        m_base = PositionLocked();
        m_bRunning = false;
        if (m_pBuffer) m_pBuffer->Stop();
        return S_OK;
    }

    // Sound is best effort: without a sound device the graph still keeps time.
    void MakeBuffer(const Pcm& pcm) {
        if (!m_pDevice && FAILED(DirectSoundCreate8(nullptr, &m_pDevice, nullptr))) {
            m_pDevice = nullptr;
            return;
        }
        m_pDevice->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
        if (m_pBuffer) m_pBuffer->Release();
        m_pBuffer = nullptr;
        WAVEFORMATEX format = pcm.format;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_STATIC;
        desc.dwBufferBytes = DWORD(pcm.bytes.size());
        desc.lpwfxFormat = &format;
        if (FAILED(m_pDevice->CreateSoundBuffer(&desc, &m_pBuffer, nullptr))) {
            m_pBuffer = nullptr;
            return;
        }
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        if (SUCCEEDED(m_pBuffer->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0))) {
            std::memcpy(p1, pcm.bytes.data(), n1);
            m_pBuffer->Unlock(p1, n1, p2, n2);
        }
        m_pBuffer->SetVolume(m_volume);
    }

    void StartSound() {
        if (!m_pBuffer) return;
        const DWORD offset = DWORD(m_base * m_format.nAvgBytesPerSec) / m_format.nBlockAlign * m_format.nBlockAlign;
        m_pBuffer->SetCurrentPosition(offset);
        m_pBuffer->Play(0, 0, 0);
    }

    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    IDirectSound8* m_pDevice = nullptr;
    IDirectSoundBuffer* m_pBuffer = nullptr;
    WAVEFORMATEX m_format{};
    double m_duration = 0;
    double m_base = 0;
    DWORD m_dwRunStart = 0;
    bool m_bRunning = false;
    bool m_bCompleted = false;
    LONG m_volume = 0;
    LONG m_autoShow = OATRUE;
};

}  // namespace

HRESULT platform::CreateFilterGraph(REFIID iid, LPVOID* object) {
    auto* graph = new FilterGraph();
    const HRESULT hr = graph->QueryInterface(iid, object);
    graph->Release();
    return hr;
}
