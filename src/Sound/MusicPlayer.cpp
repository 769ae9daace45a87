// The music player: its command queue, the start, stop and next sequences, and the fades.
#include "Sound/MusicPlayer.h"

#include "BassLibrary.h"
#include "DirectShowObject.h"
#include "OggStream.h"
#include "Sound/ListFile.h"
#include "Sound/MusicTrack.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"

namespace {

// A track is only listed when its source is there: a resource of the program or a file.
bool MusicSourceExists(const MusicTrackDescription& d) {
    // A nonzero id takes precedence over the name for the resource lookup, as it does when the
    // track is opened. The name is still the fallback, as a file on disk.
    const LPCSTR resourceName = d.id ? MAKEINTRESOURCEA(d.id) : d.name.c_str();
    if ((d.id || !d.name.empty()) && FindResourceA(nullptr, resourceName, RT_RCDATA)) return true;
    if (d.name.empty()) return false;
    const DWORD attributes = GetFileAttributesA(d.name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string MusicTrackLabel(const std::string& name, int id) {
    return id ? "#" + std::to_string(id) : "\"" + name + "\"";
}

}  // namespace

// An interrupt discards the ordinary commands waiting before the first interrupt entry. With
// [kFadeIn, kHighVolume] queued, pushing kIdle as an interrupt gives drop = 2 and leaves [kIdle].
// Commands pushed afterwards line up behind it.
void MusicCommandQueue::Push(int command, bool interrupt) {
    entries.push_back(MusicCommand{command, interrupt ? 1 : 0});
    if (!interrupt) return;
    size_t drop = 0;
    while (drop < entries.size() && !entries[drop].interrupt) ++drop;
    entries.erase(entries.begin(), entries.begin() + long(drop));
    interruptPending = true;
}

// The queue must not be empty. The flag is set again from the new front entry, so two interrupts
// in a row are both run without waiting for the player's state.
int MusicCommandQueue::Pop() {
    const int command = entries.front().command;
    entries.erase(entries.begin());
    interruptPending = !entries.empty() && entries.front().interrupt;
    return command;
}

void DestroyCommandQueue(MusicCommandQueue& queue) {
    // Swapping with an empty vector also gives back the storage, which clear() would keep.
    std::vector<MusicCommand>().swap(queue.entries);
    queue.interruptPending = false;
}

CMusicPlayer::CMusicPlayer() : m_fadeInTimer(GetGlobalTimer()), m_fadeOutTimer(GetGlobalTimer()) {
    m_fadeInTimer.SetTime(0.0f);
    m_fadeOutTimer.SetTime(0.0f);
    m_hLibrary = LoadBassLibrary(&m_bBassInUse);
}

CMusicPlayer::~CMusicPlayer() {
    // The order matters: playback stops while the tracks still exist, and the tracks free their
    // BASS streams before the library itself is released.
    Stop(false);
    for (CMusicTrack* track : m_tracks) {
        track->Release();
        delete track;
    }
    m_tracks.clear();
    FreeBassLibrary(m_hLibrary, m_bBassInUse);
    DestroyCommandQueue(m_queue);
}

bool CMusicPlayer::AddBassStream(CMusicTrack& track) {
    const CBassFunctions& f = GetBassFunctions();
    LPCSTR name = track.GetId() ? MAKEINTRESOURCEA(track.GetId()) : track.GetName().c_str();
    if (HRSRC resource = FindResourceA(nullptr, name, RT_RCDATA)) {
        HGLOBAL data = LoadResource(nullptr, resource);
        const void* bytes = data ? LockResource(data) : nullptr;
        if (!bytes) {
            LogMessage(GetMainLog(), "  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
            return false;
        }
        // Resource memory stays valid for the life of the program.
        const HSTREAM stream = f.BASS_StreamCreateFile(TRUE, bytes, 0, SizeofResource(nullptr, resource), 0);
        FreeResource(data);
        if (stream) {
            track.SetBassStream(stream);
            return true;
        }
    }
    // Reached when there is no such resource or BASS could not make a stream from it; the name is
    // then tried as a file.
    if (const HSTREAM stream = f.BASS_StreamCreateFile(FALSE, track.GetName().c_str(), 0, 0, 0)) {
        track.SetBassStream(stream);
        return true;
    }
    LogMessage(GetMainLog(), "BASS_StreamCreateFile FAILED with error: %d!\n", f.ErrorCode());
    return false;
}

// BASS is tried first for every kind of track. If it is not in use or fails, the kind picks the
// back-end. Each object is handed to the track before it is initialised, so when Init, Open or
// Create fails, the Release in OpenTrack frees it.
bool CMusicPlayer::OpenBackEnd(CMusicTrack& track) {
    if (m_bBassInUse && AddBassStream(track)) return true;
    const std::string& name = track.GetName();
    if (track.GetKind() == kFileTrack) {
        auto* player = new DirectShowObject();
        track.SetBackEnd(player);
        return player->Init() && player->Open(name);
    }
    if (track.GetKind() == kOggTrack) {
        auto* stream = new COggStream();
        track.SetBackEnd(stream);
        return stream->Init() && stream->Open(track.GetId(), name.c_str());
    }
    auto* sound = new SoundObject();
    track.SetBackEnd(sound);
    return SUCCEEDED(sound->Create(track.GetId(), name.c_str(), track.GetKind(), false, false));
}

bool CMusicPlayer::OpenTrack(int index) {
    CMusicTrack& track = *m_tracks[size_t(index)];
    if (track.IsOpen()) return true;
    // One track is open at a time: the one that played before is closed first.
    if (m_iOpenTrack >= 0 && size_t(m_iOpenTrack) < m_tracks.size()) m_tracks[size_t(m_iOpenTrack)]->Release();
    m_iOpenTrack = -1;
    if (!OpenBackEnd(track)) {
        // Release frees a half-opened back-end. OpenPlayable passes over tracks marked unplayable,
        // so a failing source is counted once and not tried again at each round.
        track.Release();
        track.SetUnplayable();
        ++m_nUnplayable;
        LogMessage(GetMainLog(), "Music track %s cannot be played: skipped\n",
                   MusicTrackLabel(track.GetName(), track.GetId()).c_str());
        return false;
    }
    // Volume and mute may have been set while the track was closed; the new back-end gets them
    // here, before it plays.
    track.ApplyToBackEnd();
    m_iOpenTrack = index;
    return true;
}

// Tries each track at most once, starting at from and wrapping round: with three tracks and from =
// 2 the order is 2, 0, 1. Returns the index that opened, or -1.
int CMusicPlayer::OpenPlayable(int from) {
    const int count = int(m_tracks.size());
    for (int step = 0; step < count && HasPlayable(); ++step) {
        const int index = (from + step) % count;
        if (m_tracks[size_t(index)]->IsUnplayable()) continue;
        if (OpenTrack(index)) return index;
    }
    return -1;
}

bool CMusicPlayer::AddTrack(const MusicTrackDescription& description) {
    if (!MusicSourceExists(description)) {
        LogMessage(GetMainLog(), "Music track %s not found: not added\n",
                   MusicTrackLabel(description.name, description.id).c_str());
        return false;
    }
    ListTrack(description);
    return true;
}

void CMusicPlayer::ListTrack(const MusicTrackDescription& description) {
    // Listed only: the track is opened when its turn to play comes.
    auto* track = new CMusicTrack();
    track->SetSource(description.name, description.id, description.kind);
    track->SetVolumeRange(description.minVolume, description.maxVolume);
    // The value is mapped into the track's range, so with a range of 20 to 80 the stored volume is
    // 20, not 0.
    track->SetVolume(0);
    m_tracks.push_back(track);
}

bool CMusicPlayer::AddPlaylist(const std::string& listFile, int minVolume, int maxVolume) {
    CPathList list;
    if (!LoadListFile(list, listFile)) return false;
    m_tracks.reserve(m_tracks.size() + list.size());
    // The list holds only paths found on disk.
    for (const std::string& path : list) {
        // The comparison is case-sensitive: a path ending in "OGG" is listed as kFileTrack.
        const bool ogg = path.size() >= 3 && path.compare(path.size() - 3, 3, "ogg") == 0;
        ListTrack(MusicTrackDescription{path, 0, ogg ? kOggTrack : kFileTrack, minVolume, maxVolume});
    }
    return true;
}

// Builds the whole sequence as queued commands and lets Update run it up to the first one that has
// to wait. If nothing is playable, no new sequence is queued and only what was waiting goes on.
void CMusicPlayer::Start(bool loop, bool fade) {
    if (!HasPlayable()) {
        Update();
        return;
    }
    // Update returns at once while the index is -1, so it must be set before the queue can run.
    if (m_iCurrentTrack == -1) m_iCurrentTrack = 0;
    m_bLoop = loop;
    m_bFade = fade;
    // The interrupt throws away the previous sequence and makes Update proceed even in the middle
    // of a fade or a wait. kIdle has no case of its own in Execute, so it only resets the state.
    m_queue.Push(kIdle, true);
    // The looped lists have no kStop or kNextTrack, so the track repeats until another command
    // interrupts it. The lists for a single play end in kNextTrack, which calls Start again and so
    // carries the playlist on.
    static const int kFadeLooped[] = {kPlayLooped, kFadeIn, kHighVolume, kPlayToFadePoint};
    static const int kFadeOnce[] = {kPlay, kFadeIn, kHighVolume, kPlayToFadePoint, kFadeOut, kLowVolume, kStop,
                                    kNextTrack};
    static const int kLooped[] = {kPlayLooped, kHighVolume};
    static const int kOnce[] = {kPlay, kHighVolume, kWaitForEnd, kStop, kNextTrack};
    auto push = [this](const int* commands, size_t n) {
        for (size_t i = 0; i < n; ++i) m_queue.Push(commands[i], false);
    };
    if (fade) {
        if (IsWatching()) {
            // The old track has to fade and stop before the new kPlay, which may close it to open
            // another.
            static const int kFadeAway[] = {kFadeOut, kLowVolume, kStop};
            push(kFadeAway, 3);
        }
        m_queue.Push(kLowVolume, false);
        if (loop)
            push(kFadeLooped, std::size(kFadeLooped));
        else
            push(kFadeOnce, std::size(kFadeOnce));
    } else {
        if (IsWatching()) m_queue.Push(kStop, false);
        m_queue.Push(kLowVolume, false);
        if (loop)
            push(kLooped, std::size(kLooped));
        else
            push(kOnce, std::size(kOnce));
    }
    Update();
}

void CMusicPlayer::Stop(bool fade) {
    if (!IsWatching()) return;
    m_queue.Push(kIdle, true);
    if (fade) {
        m_queue.Push(kFadeOut, false);
        m_queue.Push(kLowVolume, false);
    }
    m_queue.Push(kStop, false);
    // Without a fade, kIdle and kStop both run inside this call, so the track is stopped on
    // return. With a fade, this call only begins it and later Update calls finish the sequence.
    Update();
}

void CMusicPlayer::StopNow() {
    if (IsWatching()) {
        m_queue.Push(kIdle, true);
        m_queue.Push(kStop, false);
        Update();
    }
    m_fadeInTimer.SetTime(0.0f);
}

// Moves on by queueing kNextTrack rather than changing the index here, so a playing track can fade
// out and stop first. The new loop and fade settings are stored because Execute passes them to
// Start when kNextTrack runs.
void CMusicPlayer::Next(bool loop, bool fade) {
    if (HasPlayable()) {
        if (m_iCurrentTrack == -1) m_iCurrentTrack = 0;
        m_bLoop = loop;
        m_bFade = fade;
        m_queue.Push(kIdle, true);
        if (size_t(m_iCurrentTrack) < m_tracks.size() && m_tracks[size_t(m_iCurrentTrack)]->IsPlaying())
            Stop(m_bFade);
        // Stop has already run Update, so after a fade request kLowVolume and kStop are still
        // waiting; kNextTrack lands behind them.
        m_queue.Push(kNextTrack, false);
    }
    Update();
}

CMusicTrack* CMusicPlayer::PlayingTrack() const {
    if (m_iPlayingTrack < 0 || size_t(m_iPlayingTrack) >= m_tracks.size()) return nullptr;
    return m_tracks[size_t(m_iPlayingTrack)];
}

// Commands that finish at once set the state back to kIdle, which lets Update take the next one.
// kFadeOut, kFadeIn, kWaitForEnd and kPlayToFadePoint leave their own value in m_iState, and the
// queue is held until that condition ends.
void CMusicPlayer::Execute(int command) {
    m_iState = command;
    // This is the track before the command runs. kPlay changes the playing index and therefore
    // asks PlayingTrack again.
    CMusicTrack* playing = PlayingTrack();
    switch (command) {
        case kStop:
            if (playing) playing->Stop();
            m_iPlayingTrack = -1;
            m_iState = kIdle;
            break;
        case kPlay:
        case kPlayLooped:
            m_iPlayingTrack = m_iCurrentTrack;
            if (PlayingTrack()) {
                // A track that cannot be opened is skipped for the next one that can.
                m_iPlayingTrack = OpenPlayable(m_iCurrentTrack);
                // The current index follows a skip. If track 1 of 0 to 2 cannot be opened and 2
                // can, current becomes 2 and the next kNextTrack goes to 0, not to 2 again.
                if (m_iPlayingTrack >= 0) m_iCurrentTrack = m_iPlayingTrack;
            }
            if (CMusicTrack* track = PlayingTrack()) track->Play(command == kPlayLooped);
            m_iState = kIdle;
            break;
        case kLowVolume:
        case kHighVolume:
            if (playing) playing->SetVolume(command == kLowVolume ? m_iLowLevel : m_iHighLevel);
            m_iState = kIdle;
            break;
        case kFadeOut:
            m_fadeOutTimer.SetTime(0.0f);
            break;
        case kFadeIn:
            m_fadeInTimer.SetTime(0.0f);
            break;
        case kNextTrack:
            m_iState = kIdle;
            // Wraps after the last track: with three tracks, 2 + 1 reaches the size and gives 0.
            m_iCurrentTrack = size_t(m_iCurrentTrack + 1) >= m_tracks.size() ? 0 : m_iCurrentTrack + 1;
            // Commands queued behind kNextTrack take precedence over restarting. Start calls
            // Update, so this runs nested inside the outer Update loop, which then carries on from
            // the state the inner call left.
            if (m_queue.Empty()) Start(m_bLoop, m_bFade);
            break;
        case kWaitForEnd:
        case kPlayToFadePoint:
            break;
        default:
            m_iState = kIdle;
            break;
    }
}

// Has to be called repeatedly, since fades and waits advance only here. Each call runs commands
// until one has to wait or the queue is empty, then checks the held state once.
void CMusicPlayer::Update() {
    if (m_iCurrentTrack == -1) return;
    for (;;) {
        int command;
        if (m_queue.interruptPending) {
            if (m_queue.Empty()) {
                // An interrupt with nothing after it stops.
                m_queue.interruptPending = false;
                command = kStop;
            } else {
                command = m_queue.Pop();
            }
        } else {
            // The end of kWaitForEnd is noticed here and not in WatchHeldState, so the following
            // kStop and kNextTrack run in the same call.
            if (m_iState == kWaitForEnd && (!PlayingTrack() || !PlayingTrack()->IsPlaying())) m_iState = kIdle;
            if (m_iState != kIdle || m_queue.Empty()) break;
            command = m_queue.Pop();
        }
        Execute(command);
        if (command == kFadeOut || command == kFadeIn || command == kWaitForEnd || command == kPlayToFadePoint)
            break;
    }
    WatchHeldState();
}

void CMusicPlayer::WatchHeldState() {
    CMusicTrack* playing = PlayingTrack();
    if (m_iState == kPlayToFadePoint) {
        // With a duration of 180 and a fade-out time of 5, the hold ends once the position passes
        // 175. A track shorter than the fade gives a negative limit and ends the hold at once.
        if (!playing || !playing->IsPlaying() || playing->GetPosition() > playing->GetDuration() - m_fFadeOutTime)
            m_iState = kIdle;
    } else if (m_iState == kFadeIn && playing) {
        const double t = m_fadeInTimer.GetTime();
        // This test also keeps a fade time of zero away from the division.
        if (t < m_fFadeInTime) {
            const double e = t / m_fFadeInTime;
            // A linear blend: from low level 0 to high level 80, a quarter of the way through, e
            // is 0.25 and the volume 20. The exact end level is not set here; the kHighVolume
            // queued after kFadeIn does that.
            playing->SetVolume(int((1.0 - e) * m_iLowLevel + m_iHighLevel * e));
        } else {
            m_iState = kIdle;
        }
    } else if (m_iState == kFadeOut && playing) {
        const double t = m_fadeOutTimer.GetTime();
        if (t < m_fFadeOutTime) {
            // Here e falls from 1 to 0, so with the same levels a quarter of the fade-out gives
            // 60. The kLowVolume queued next sets the final level.
            const double e = 1.0 - t / m_fFadeOutTime;
            playing->SetVolume(int(m_iLowLevel * (1.0 - e) + m_iHighLevel * e));
        } else {
            m_iState = kIdle;
        }
    }
}

void CMusicPlayer::SetVolume(int percent) {
    // Kept as the level for later tracks and as the upper end of both fades. During a fade the
    // next Update replaces the volume set below with the blended one.
    m_iHighLevel = percent;
    if (CMusicTrack* playing = PlayingTrack()) playing->SetVolume(percent);
}

void CMusicPlayer::ToggleMute() {
    // Closed tracks are toggled too; they remember it and pass it on when they are opened.
    for (CMusicTrack* track : m_tracks) track->ToggleMute();
}
