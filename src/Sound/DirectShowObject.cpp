// The DirectShow file player and its end-of-file watcher.
#include "DirectShowObject.h"

#include "Sound/SoundObject.h"
#include "Utils/Log.h"

namespace {
// Plays one file through a DirectShow filter graph, using control, position, event and audio
// interfaces queried from that graph. Init creates the graph, Open renders the file into it, and
// Play runs it and wakes the watcher thread in Run. m_state links the two sides: 0 before Init, 1
// stopped, 2 playing, 3 paused. The watcher waits for completion only in state 2, then rewinds for
// a loop or stops the graph and goes back to state 1. An interface that could not be queried stays
// null, and the methods built on it return early.
constexpr int kMaxWidePath = 261;
// The watcher waits in slices so a signalled stop ends it between two waits.
constexpr LONG kWaitSliceMs = 20;

// On success the interface carries its own reference, which the destructor releases. The message
// must hold one %x for the HRESULT.
template <class I>
void QueryGraph(IGraphBuilder* graph, REFIID iid, I*& out, const char* message) {
    const HRESULT hr = graph->QueryInterface(iid, reinterpret_cast<void**>(&out));
    if (FAILED(hr)) {
        out = nullptr;
        LogMessage(GetMainLog(), message, unsigned(hr));
    }
}
}  // namespace

DirectShowObject::~DirectShowObject() {
    if (m_state == 2) Stop();
    // The watcher has to be joined before the releases, since Run calls through these interfaces
    // without a lock.
    StopAndJoin();
    SAFE_RELEASE(m_pBasicAudio);
    SAFE_RELEASE(m_pMediaPosition);
    SAFE_RELEASE(m_pMediaEvent);
    SAFE_RELEASE(m_pMediaControl);
    SAFE_RELEASE(m_pGraphBuilder);
    m_state = 0;
}

// COM must already be initialised, or CoCreateInstance fails. Once the state has left 0, another
// call returns true without making a second graph.
bool DirectShowObject::Init() {
    if (m_state != 0) return true;
    const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                        reinterpret_cast<void**>(&m_pGraphBuilder));
    if (FAILED(hr)) {
        m_pGraphBuilder = nullptr;
        LogMessage(GetMainLog(), "CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", unsigned(hr));
        return false;
    }
    QueryGraph(m_pGraphBuilder, IID_IMediaControl, m_pMediaControl,
               "m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n");
    QueryGraph(m_pGraphBuilder, IID_IMediaEvent, m_pMediaEvent,
               "m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n");
    QueryGraph(m_pGraphBuilder, IID_IMediaPosition, m_pMediaPosition,
               "m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n");
    QueryGraph(m_pGraphBuilder, IID_IBasicAudio, m_pBasicAudio,
               "m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n");
    // Reached even when some of the four queries failed; only a missing graph makes Init fail.
    m_state = 1;
    return true;
}

bool DirectShowObject::Open(const std::string& path) {
    if (!m_pGraphBuilder) return false;
    // The -1 length below also converts the closing null, so the longest path that fits is 260
    // units: 260 + 1 = 261.
    WCHAR wide[kMaxWidePath] = {};
    // A path too long for the buffer converts to nothing and fails to render.
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, kMaxWidePath);
    const HRESULT hr = m_pGraphBuilder->RenderFile(wide, nullptr);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pGraphBuilder->RenderFile FAILED: %x\n", unsigned(hr));
        return false;
    }
    IVideoWindow* window = nullptr;
    // With AutoShow left on, a file with a video stream would open a window when the graph runs.
    if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)))) {
        window->put_AutoShow(OAFALSE);
        window->Release();
    }
    return true;
}

bool DirectShowObject::Play(bool loop) {
    if (!m_pMediaControl) return false;
    // Stop also rewinds, so a second Play during playback starts the file from the beginning.
    if (m_state == 2) Stop();
    const HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pMediaControl->Run FAILED: %x\n", unsigned(hr));
        return false;
    }
    // Both fields are set before the watcher wakes; if it found a state other than 2 it would
    // suspend itself again.
    m_bLoop = loop;
    m_state = 2;
    // The qualified name is needed: plain Resume would pick this class's own method, which runs
    // the graph.
    CThreadT<1>::Resume();
    return true;
}

bool DirectShowObject::Stop() {
    if (!m_pMediaControl) return false;
    if (m_state == 1) return true;
    const HRESULT hr = m_pMediaControl->Stop();
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pMediaControl->Stop FAILED: %x\n", unsigned(hr));
        return false;
    }
    Rewind();
    // The watcher parks itself once it sees the state; it is never stopped from outside.
    m_state = 1;
    return true;
}

bool DirectShowObject::Pause() {
    if (!m_pMediaControl) return false;
    const HRESULT hr = m_pMediaControl->Pause();
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pMediaControl->Pause FAILED: %x\n", unsigned(hr));
        return false;
    }
    m_state = 3;
    return true;
}

bool DirectShowObject::Resume() {
    if (!m_pMediaControl) return false;
    const HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pMediaControl->Run FAILED: %x\n", unsigned(hr));
        return false;
    }
    m_state = 2;
    return true;
}

bool DirectShowObject::Rewind() {
    if (!m_pMediaPosition) return false;
    const HRESULT hr = m_pMediaPosition->put_CurrentPosition(0);
    if (FAILED(hr)) LogMessage(GetMainLog(), "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", unsigned(hr));
    return true;
}

float DirectShowObject::GetDuration() {
    if (!m_pMediaPosition) return 0.0f;
    // REFTIME is a double that counts seconds, so the result needs no scaling.
    REFTIME t = 0;
    const HRESULT hr = m_pMediaPosition->get_Duration(&t);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pMediaPosition->get_Duration FAILED: %x\n", unsigned(hr));
        return 0.0f;
    }
    return float(t);
}

float DirectShowObject::GetPosition() {
    if (!m_pMediaPosition) return 0.0f;
    REFTIME t = 0;
    const HRESULT hr = m_pMediaPosition->get_CurrentPosition(&t);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pMediaPosition->get_CurrentPosition FAILED: %x\n", unsigned(hr));
        return 0.0f;
    }
    return float(t);
}

bool DirectShowObject::SetVolume(int percent) {
    if (!m_pBasicAudio) return false;
    // While muted the new level is only stored, so the sound stays off. Muted at 80, then
    // SetVolume(30), then ToggleMute gives 30.
    if (m_bMuted) {
        m_iSavedVolume = percent;
        return true;
    }
    const HRESULT hr = m_pBasicAudio->put_Volume(AttenuationFromVolume(percent));
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pBasicAudio->put_Volume FAILED: %x\n", unsigned(hr));
        return false;
    }
    return true;
}

int DirectShowObject::GetVolume() {
    if (!m_pBasicAudio) return 0;
    LONG volume = 0;
    const HRESULT hr = m_pBasicAudio->get_Volume(&volume);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pBasicAudio->get_Volume FAILED: %x\n", unsigned(hr));
        return 0;
    }
    return VolumeFromAttenuation(volume);
}

void DirectShowObject::ToggleMute() {
    if (!m_pBasicAudio) return;
    HRESULT hr;
    if (m_bMuted) {
        m_bMuted = false;
        hr = m_pBasicAudio->put_Volume(AttenuationFromVolume(m_iSavedVolume));
    } else {
        // Has to be read before the level drops to DSBVOLUME_MIN, after which the interface no
        // longer knows the old volume.
        m_iSavedVolume = GetVolume();
        hr = m_pBasicAudio->put_Volume(DSBVOLUME_MIN);
        m_bMuted = true;
    }
    if (FAILED(hr)) LogMessage(GetMainLog(), "m_pBasicAudio->put_Volume FAILED: %x\n", unsigned(hr));
}

void DirectShowObject::Run() {
    if (!m_pMediaEvent) return;
    while (!StopRequested()) {
        if (m_state != 2) {
            // Play resumes us; a resume given first is remembered.
            Suspend();
            continue;
        }
        LONG event = 0;
        const HRESULT hr = m_pMediaEvent->WaitForCompletion(kWaitSliceMs, &event);
        // E_ABORT is how WaitForCompletion reports that the 20 ms ran out; going round again lets
        // a stop request or a new state be noticed.
        if (hr == E_ABORT) continue;
        if (FAILED(hr)) {
            LogMessage(GetMainLog(), "m_pMediaEvent->WaitForCompletion FAILED: %x\n", unsigned(hr));
            return;
        }
        if (event != EC_COMPLETE) return;
        Rewind();
        // The graph keeps running after EC_COMPLETE, so for a loop the rewind alone makes it play
        // on. State 1 means that Stop came in meanwhile and has already halted the graph.
        if (m_bLoop || !m_pMediaControl || m_state == 1) continue;
        const HRESULT stopped = m_pMediaControl->Stop();
        if (FAILED(stopped)) LogMessage(GetMainLog(), "m_pMediaControl->Stop FAILED: %x\n", unsigned(stopped));
        Rewind();
        m_state = 1;
    }
}
