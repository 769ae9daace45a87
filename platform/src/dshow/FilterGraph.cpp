// A filter graph for one audio file: RenderFile reads only the file's format and length; while
// it runs, the file is decoded a little ahead of the play cursor into a one-second ring buffer.
// Every graph plays through one DirectSound device, and one thread tops up the rings of all of
// them. Position and the end of the file follow the platform's clock (timeGetTime), so the fake
// clock drives them in tests.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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
constexpr DWORD kRingMilliseconds = 1000;
// Must stay well below the ring's length: Refill works modulo the ring, so a whole lap played
// between two passes would look like nothing played.
constexpr auto kRefillPeriod = std::chrono::milliseconds(10);

// Built byte by byte, so neither the host's byte order nor the alignment of p matters.
uint32_t Le32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const BYTE* p) { return uint16_t(p[0] | p[1] << 8); }

// PCM read from a file as it plays.
class Source {
public:
    virtual ~Source() = default;
    // Bytes from the current position, whole frames; 0 at the end (or on an error).
    virtual size_t Read(BYTE* out, size_t bytes) = 0;
    // Counts in frames, not bytes; one frame holds a sample for each channel.
    virtual bool SeekFrame(uint64_t frame) = 0;
    WAVEFORMATEX format{};
    uint64_t frames = 0;  // as the file says; a damaged file may hold fewer
};

// 8- or 16-bit PCM WAVE: the data chunk, cut to the file; anything else is a format without a
// decoder here.
class WaveSource final : public Source {
public:
    // The source owns the file before the header is checked, so a rejected file is closed by the
    // destructor.
    static std::unique_ptr<WaveSource> Open(const std::string& host) {
        FILE* file = std::fopen(host.c_str(), "rb");
        if (!file) return nullptr;
        auto source = std::unique_ptr<WaveSource>(new WaveSource(file));
        return source->ReadHeader() ? std::move(source) : nullptr;
    }
    ~WaveSource() override { std::fclose(m_file); }
    size_t Read(BYTE* out, size_t bytes) override {
        const uint64_t left = m_dataBytes - std::min(m_dataBytes, m_position);
        // Rounded down to whole frames: with 4-byte frames a request for 10 bytes reads 8.
        // ReadHeader accepts no format with a zero nBlockAlign, so the division is sound.
        const size_t wanted = size_t(std::min<uint64_t>(bytes, left)) / format.nBlockAlign * format.nBlockAlign;
        const size_t got = wanted ? std::fread(out, 1, wanted, m_file) : 0;
        m_position += got;
        return got / format.nBlockAlign * format.nBlockAlign;
    }
    bool SeekFrame(uint64_t frame) override {
        // A frame past the end lands on the end of the data, where Read returns 0.
        m_position = std::min<uint64_t>(frame * format.nBlockAlign, m_dataBytes);
        return fseeko(m_file, off_t(m_dataStart + m_position), SEEK_SET) == 0;
    }

private:
    explicit WaveSource(FILE* file) : m_file(file) {}
    bool ReadHeader() {
        BYTE riff[12];
        if (std::fread(riff, 1, 12, m_file) != 12 || std::memcmp(riff, "RIFF", 4) || std::memcmp(riff + 8, "WAVE", 4))
            return false;
        fseeko(m_file, 0, SEEK_END);
        const uint64_t fileSize = uint64_t(ftello(m_file));
        bool haveFormat = false;
        // Walks the chunks from just after the 12-byte RIFF header. The loop condition guarantees
        // room for a chunk header, so fileSize - body below cannot wrap.
        for (uint64_t at = 12; at + 8 <= fileSize;) {
            BYTE chunk[8];
            if (fseeko(m_file, off_t(at), SEEK_SET) != 0 || std::fread(chunk, 1, 8, m_file) != 8) return false;
            const uint32_t size = Le32(chunk + 4);
            const uint64_t body = at + 8, avail = std::min<uint64_t>(size, fileSize - body);
            if (!std::memcmp(chunk, "fmt ", 4) && avail >= 16) {
                BYTE f[16];
                if (std::fread(f, 1, 16, m_file) != 16) return false;
                format.wFormatTag = Le16(f);
                format.nChannels = Le16(f + 2);
                format.nSamplesPerSec = Le32(f + 4);
                format.nAvgBytesPerSec = Le32(f + 8);
                format.nBlockAlign = Le16(f + 12);
                format.wBitsPerSample = Le16(f + 14);
                // The block size must agree with the other fields, as 2 channels * 16 bits / 8 = 4
                // does; the divisions and frame counts that follow rely on it. A data chunk is
                // taken only after a format that passed.
                haveFormat = format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels >= 1 && format.nChannels <= 2 &&
                             (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) &&
                             format.nSamplesPerSec > 0 &&
                             format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8;
                // Computed anew instead of trusting the file's figure, because the ring's size is
                // derived from it.
                format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
            } else if (!std::memcmp(chunk, "data", 4) && haveFormat) {
                m_dataStart = body;
                // A partial frame at the end is dropped: 1003 bytes of 4-byte frames count as
                // 1000.
                m_dataBytes = avail / format.nBlockAlign * format.nBlockAlign;
                frames = m_dataBytes / format.nBlockAlign;
                return frames > 0 && SeekFrame(0);
            }
            // Chunks are padded to an even length, so a body of 5 bytes advances by 8 + 6. The sum
            // is 64-bit, so a huge 32-bit size cannot wrap it and simply ends the walk.
            at = body + size + (size & 1);
        }
        return false;
    }

    FILE* m_file;
    uint64_t m_dataStart = 0, m_dataBytes = 0, m_position = 0;
};

// Ogg Vorbis with one or two channels, decoded by vorbisfile to 16-bit PCM, so that the graph
// handles it just like a WAVE file.
class OggSource final : public Source {
public:
    static std::unique_ptr<OggSource> Open(const std::string& host) {
        auto source = std::unique_ptr<OggSource>(new OggSource);
        if (ov_fopen(host.c_str(), &source->m_file) != 0) return nullptr;
        // Tells the destructor that there is something to clear; from here on, an early return
        // closes the file through it.
        source->m_open = true;
        const vorbis_info* info = ov_info(&source->m_file, -1);
        if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0) return nullptr;
        WAVEFORMATEX& f = source->format;
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = WORD(info->channels);
        f.nSamplesPerSec = DWORD(info->rate);
        f.wBitsPerSample = 16;
        f.nBlockAlign = WORD(2 * info->channels);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        // ov_pcm_total gives a negative error code when the length can't be told; that becomes 0
        // and the file is refused below.
        source->frames = uint64_t(std::max<ogg_int64_t>(ov_pcm_total(&source->m_file, -1), 0));
        return source->frames > 0 ? std::move(source) : nullptr;
    }
    ~OggSource() override {
        if (m_open) ov_clear(&m_file);
    }
    size_t Read(BYTE* out, size_t bytes) override {
        size_t done = 0;
        // ov_read usually hands back far less than it is asked for, so the loop goes on until no
        // whole frame fits or the stream ends.
        while (done + format.nBlockAlign <= bytes) {
            int section = 0;
            // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples, matching the
            // format set in Open. The cap keeps the size within an int.
            const long n = ov_read(&m_file, reinterpret_cast<char*>(out + done), int(std::min<size_t>(bytes - done, 16384)),
                                   0, 2, 1, &section);
            // A hole is a gap in the stream that decoding can continue after; other negative
            // results end the read like the end of the file.
            if (n == OV_HOLE) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        return done / format.nBlockAlign * format.nBlockAlign;
    }
    bool SeekFrame(uint64_t frame) override { return ov_pcm_seek(&m_file, ogg_int64_t(frame)) == 0; }

private:
    OggVorbis_File m_file{};
    bool m_open = false;
};

// Chosen by content, not by the file's extension: a file that WaveSource refuses is opened afresh
// as Ogg Vorbis.
std::unique_ptr<Source> OpenSource(const std::string& host) {
    if (std::unique_ptr<Source> wave = WaveSource::Open(host)) return wave;
    return OggSource::Open(host);
}

class FilterGraph;

// The one device every graph plays through, and the thread that tops up their rings; both live
// while any graph has a file.
class GraphOutput {
public:
    static GraphOutput& Get() {
        static GraphOutput* output = new GraphOutput;  // outlives exit-time releases
        return *output;
    }
    // The shared device (null without sound: the graph then only keeps time).
    IDirectSound8* Join(FilterGraph* graph);
    void Leave(FilterGraph* graph);

private:
    // Kept apart from GraphOutput so that Leave can take it out under m_lock and join its thread
    // without that lock, while another Join may already be starting a new pump.
    struct Pump {
        std::thread thread;
        std::mutex wakeLock;
        std::condition_variable wake;
        bool stop = false;
    };
    void Run(Pump* pump);

    std::mutex m_lock;  // taken before any graph's own lock
    std::vector<FilterGraph*> m_graphs;
    IDirectSound8* m_pDevice = nullptr;
    std::unique_ptr<Pump> m_pPump;
};

// One object behind all the interfaces, with a single reference count. While running, the position
// is m_base plus the clock time since m_dwRunStart; when halted it is m_base alone. The sound is
// started to match that position and never feeds back into it. m_lock guards the playback state,
// which the pump thread reads and changes through Refill.
class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEvent,
                          public IMediaPosition,
                          public IBasicAudio,
                          public IVideoWindow {
public:
    ~FilterGraph() override {
        // Leaving first: the pump is then done with this graph.
        if (m_bJoined) GraphOutput::Get().Leave(this);
        if (m_pBuffer) m_pBuffer->Release();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // IUnknown is answered through the IGraphBuilder base, since the class has several
        // IUnknown bases and COM identity needs the same pointer each time.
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
        // The count is kept in a local because the object may be gone by the time it is returned.
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    // The file is checked before any state changes, so a call that fails leaves the previously
    // rendered file in place.
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR) override {
        if (!file) return E_POINTER;
        int n = 0;
        while (file[n]) ++n;
        std::string ansi(size_t(n), '\0');
        if (n) WideCharToMultiByte(CP_ACP, 0, file, n, ansi.data(), n, nullptr, nullptr);
        const std::string host = platform::MapPath(ansi);
        // The trial open tells a missing file from one that exists but has no decoder here.
        if (FILE* f = std::fopen(host.c_str(), "rb")) std::fclose(f);
        else return kFileNotFound;
        // Only the format and the length now; the samples are read as they play.
        std::unique_ptr<Source> source = OpenSource(host);
        if (!source) return VFW_E_UNSUPPORTED_STREAM;
        // Joined before m_lock is taken: the pump holds the output's lock while it takes a
        // graph's, so the opposite order here could deadlock. A graph joins once and stays joined
        // until it is destroyed.
        IDirectSound8* device = m_bJoined ? nullptr : GraphOutput::Get().Join(this);
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_bJoined) m_pDevice = device;
        m_bJoined = true;
        m_host = host;
        m_format = source->format;
        // In seconds: 441000 frames at 44100 Hz last 10.
        m_duration = double(source->frames) / m_format.nSamplesPerSec;
        m_pSource.reset();  // reopened when it first runs: an idle graph holds no open file
        // The old buffer was made for the old file's format; MakeBuffer creates a fitting one at
        // the next start.
        if (m_pBuffer) m_pBuffer->Release();
        m_pBuffer = nullptr;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Run() override {
        std::lock_guard<std::mutex> g(m_lock);
        // A duration of 0 means that no file has been rendered yet.
        if (m_duration <= 0) return VFW_E_NOT_CONNECTED;
        // Running again while already running changes nothing; after a halt, play resumes from
        // m_base.
        if (!m_bRunning) {
            m_bRunning = true;
            m_dwRunStart = timeGetTime();
            StartSound();
        }
        return S_OK;
    }
    // Pausing and stopping are the same here: both keep the position, and neither rewinds.
    HRESULT STDMETHODCALLTYPE Pause() override { return Halt(); }
    HRESULT STDMETHODCALLTYPE Stop() override { return Halt(); }

    // Polls every 2 ms, letting go of m_lock while it sleeps so that other calls and the pump can
    // proceed. The end is reported once; m_bCompleted then holds it back until a seek clears it. A
    // halted graph never completes, so the wait lasts until its timeout.
    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG timeout, LONG* eventCode) override {
        if (!eventCode) return E_POINTER;
        *eventCode = 0;
        // The timeout runs on the real steady clock even when the position follows a fake one.
        // With INFINITE this deadline is ignored below, and with 0 the end is tested once.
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
        // A target outside the file is moved to its nearer end: -1 becomes 0, and 12 in a
        // 10-second file becomes 10.
        m_base = std::clamp(time, 0.0, std::max(m_duration, 0.0));
        m_dwRunStart = timeGetTime();
        m_bCompleted = false;
        // When halted only m_base moves, and the next Run fills the ring from there.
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
        // Remembered even without a buffer; MakeBuffer applies it to each one it creates.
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

    // The value is only stored for get_AutoShow; no window is shown or hidden.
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
    // The caller must hold m_lock, which is not recursive.
    double PositionLocked() const {
        if (!m_bRunning) return m_base;
        // The unsigned difference survives the wrap of the millisecond clock: a start at
        // 0xFFFFFF00 and a reading of 0x100 give 512 ms. The result stops at the duration, which
        // is what WaitForCompletion tests for.
        return std::min(m_duration, m_base + (timeGetTime() - m_dwRunStart) * 0.001);
    }

    HRESULT Halt() {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_duration <= 0) return VFW_E_NOT_CONNECTED;
        // Must come before m_bRunning is cleared, or PositionLocked would return the old m_base
        // and lose the time played.
        m_base = PositionLocked();
        m_bRunning = false;
        if (m_pBuffer) m_pBuffer->Stop();
        return S_OK;
    }

public:
    // Called by the pump, which holds the output's lock: writes what has played since the last
    // call with what follows in the file.
    void Refill() {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_bRunning || !m_pBuffer || !m_pSource) return;
        DWORD play = 0;
        if (FAILED(m_pBuffer->GetCurrentPosition(&play, nullptr))) return;
        // The span from the write point round to the play cursor: in a ring of 1000 written up to
        // 900, a cursor at 100 frees (100 + 1000 - 900) % 1000 = 200 bytes. Adding the ring first
        // keeps the unsigned sum from wrapping. Equal positions count as nothing played.
        const DWORD free = (play + m_ringBytes - m_writeAt) % m_ringBytes;
        if (free) WriteRing(m_writeAt, free);
    }

private:
    // Sound is best effort: without a device, a file or a buffer the graph still keeps time.
    bool MakeBuffer() {
        if (m_pBuffer) return true;
        if (!m_pDevice) return false;
        WAVEFORMATEX format = m_format;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
        // One second of sound, such as 176400 bytes for 16-bit stereo at 44100 Hz, but no less
        // than DirectSound's minimum.
        m_ringBytes = std::max<DWORD>(format.nAvgBytesPerSec * kRingMilliseconds / 1000, DSBSIZE_MIN);
        // Rounded up to whole frames, so that a frame never straddles the ring's wrap: with 4-byte
        // frames 1001 becomes 1004.
        m_ringBytes = (m_ringBytes + format.nBlockAlign - 1) / format.nBlockAlign * format.nBlockAlign;
        desc.dwBufferBytes = m_ringBytes;
        desc.lpwfxFormat = &format;
        if (FAILED(m_pDevice->CreateSoundBuffer(&desc, &m_pBuffer, nullptr))) {
            m_pBuffer = nullptr;
            return false;
        }
        m_pBuffer->SetVolume(m_volume);
        return true;
    }

    // Plays from m_base: the file is read from there into the whole ring.
    void StartSound() {
        if (!m_pSource) m_pSource = OpenSource(m_host);
        if (m_pBuffer) m_pBuffer->Stop();
        if (!m_pSource || !MakeBuffer()) return;
        // Seconds become a frame number: 1.5 s at 44100 Hz is frame 66150.
        m_pSource->SeekFrame(uint64_t(m_base * m_format.nSamplesPerSec));
        m_bSourceEnded = false;
        m_writeAt = 0;
        // Filling the whole ring brings m_writeAt back to 0, where the play cursor is set next, so
        // the first Refill finds only what has really played.
        WriteRing(0, m_ringBytes);
        m_pBuffer->SetCurrentPosition(0);
        // Looping, because the ring is reused for the length of the file; its end shows as silence
        // in the ring, not as a stop of the buffer.
        m_pBuffer->Play(0, 0, DSBPLAY_LOOPING);
    }

    // Fills `bytes` of the ring from `offset` (wrapping) with the file, silence past its end.
    void WriteRing(DWORD offset, DWORD bytes) {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        // On failure m_writeAt stays put, so the next pass tries the same span again.
        if (FAILED(m_pBuffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0))) return;
        // A span that crosses the ring's end comes back in two parts: 200 bytes from 900 in a ring
        // of 1000 are 100 at the end and 100 at the start. They are filled in that order because
        // the source is read in sequence.
        FillFromSource(static_cast<BYTE*>(p1), n1);
        if (p2) FillFromSource(static_cast<BYTE*>(p2), n2);
        m_pBuffer->Unlock(p1, n1, p2, n2);
        m_writeAt = (offset + bytes) % m_ringBytes;
    }

    void FillFromSource(BYTE* out, DWORD bytes) {
        size_t done = 0;
        while (!m_bSourceEnded && done < bytes) {
            const size_t got = m_pSource->Read(out + done, bytes - done);
            // Stays set until StartSound seeks again, so a finished or failing source is not asked
            // on every pass.
            if (got == 0) m_bSourceEnded = true;
            done += got;
        }
        // Silence is 0x80 for 8-bit samples, which are unsigned, and 0 for signed 16-bit ones.
        std::memset(out + done, m_format.wBitsPerSample == 8 ? 0x80 : 0, bytes - done);
    }

    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    // Set even when there is no device, since the graph is in the output's list all the same and
    // must leave it.
    bool m_bJoined = false;
    IDirectSound8* m_pDevice = nullptr;  // the output's
    IDirectSoundBuffer* m_pBuffer = nullptr;
    std::string m_host;
    std::unique_ptr<Source> m_pSource;
    bool m_bSourceEnded = false;
    DWORD m_ringBytes = 0;
    // The next ring byte to write, always below m_ringBytes once a buffer exists.
    DWORD m_writeAt = 0;
    WAVEFORMATEX m_format{};
    double m_duration = 0;
    // Seconds into the file at the last halt or seek.
    double m_base = 0;
    DWORD m_dwRunStart = 0;
    bool m_bRunning = false;
    bool m_bCompleted = false;
    LONG m_volume = 0;
    LONG m_autoShow = OATRUE;
};

IDirectSound8* GraphOutput::Join(FilterGraph* graph) {
    std::lock_guard<std::mutex> g(m_lock);
    // The first graph brings up the device and the pump. If the device can't be created the graph
    // joins anyway, and later ones get the same null until all have left.
    if (m_graphs.empty()) {
        if (FAILED(DirectSoundCreate8(nullptr, &m_pDevice, nullptr))) m_pDevice = nullptr;
        if (m_pDevice) m_pDevice->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
        m_pPump = std::make_unique<Pump>();
        Pump* pump = m_pPump.get();
        pump->thread = std::thread([this, pump] { Run(pump); });
    }
    m_graphs.push_back(graph);
    return m_pDevice;
}

void GraphOutput::Leave(FilterGraph* graph) {
    std::unique_ptr<Pump> pump;
    IDirectSound8* device = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The pump refills under this same lock, so once the graph is erased no refill can be
        // using it or start to.
        m_graphs.erase(std::remove(m_graphs.begin(), m_graphs.end(), graph), m_graphs.end());
        if (!m_graphs.empty()) return;
        pump = std::move(m_pPump);
        device = std::exchange(m_pDevice, nullptr);
    }
    {
        std::lock_guard<std::mutex> g(pump->wakeLock);
        // Set under wakeLock so that the pump cannot test the flag, miss the change and then sleep
        // through the notification.
        pump->stop = true;
    }
    pump->wake.notify_all();
    // Joined with m_lock released, because the pump may be waiting for that lock to finish a last
    // pass.
    pump->thread.join();
    // The last graph releases its buffer after this; the device lives until its buffers are gone.
    if (device) device->Release();
}

void GraphOutput::Run(Pump* pump) {
    std::unique_lock<std::mutex> wake(pump->wakeLock);
    while (!pump->stop) {
        // Released during the refills, so Leave can set the flag without waiting for the files to
        // be decoded.
        wake.unlock();
        {
            std::lock_guard<std::mutex> g(m_lock);
            for (FilterGraph* graph : m_graphs) graph->Refill();
        }
        wake.lock();
        pump->wake.wait_for(wake, kRefillPeriod, [pump] { return pump->stop; });
    }
}

}  // namespace

HRESULT platform::CreateFilterGraph(REFIID iid, LPVOID* object) {
    auto* graph = new FilterGraph();
    const HRESULT hr = graph->QueryInterface(iid, object);
    // The object starts with one reference; dropping it leaves the caller's, or destroys the graph
    // when the interface was refused.
    graph->Release();
    return hr;
}
