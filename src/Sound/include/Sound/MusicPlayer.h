#pragma once
// Plays a list of music tracks one after another, once each or looped, with optional fades. All
// control goes through a queue of commands carried out by Update, once a frame. Tracks are listed
// when added and opened one at a time, when their turn to play comes.
#include <string>
#include <vector>

#include "Utils/Timer.h"
#include "platform/Win32.h"

class CMusicTrack;

struct MusicCommand {
    int command;
    int interrupt;
};

// First in, first out. An interrupting push drops the pending entries before it.
struct MusicCommandQueue {
    std::vector<MusicCommand> entries;
    bool interruptPending = false;

    void Push(int command, bool interrupt);
    int Pop();
    bool Empty() const { return entries.empty(); }
};
void DestroyCommandQueue(MusicCommandQueue& queue);

// What AddTrack makes a track of. Kinds: 0 WAVE sound, 1 Ogg stream, 2 DirectShow file.
struct MusicTrackDescription {
    std::string name;
    int id = 0;
    int kind = 0;
    int minVolume = 0;
    int maxVolume = 100;
};

class CMusicPlayer {
public:
    enum Command {
        kStop = 0,
        kPlay = 1,
        kPlayLooped = 2,
        kLowVolume = 4,
        kHighVolume = 5,
        kFadeOut = 6,
        kFadeIn = 7,
        kNextTrack = 8,
        kWaitForEnd = 9,
        kPlayToFadePoint = 10,
        kIdle = 11
    };
    enum TrackKind { kWaveTrack = 0, kOggTrack = 1, kFileTrack = 2 };

    CMusicPlayer();
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    bool AddTrack(const MusicTrackDescription& description);
    bool AddPlaylist(const std::string& listFile, int minVolume, int maxVolume);
    void Start(bool loop, bool fade);
    void Stop(bool fade);
    void StopNow();
    void Next(bool loop, bool fade);
    void SetCurrentTrack(int index) { m_iCurrentTrack = index; }
    void Update();
    void SetVolume(int percent);
    void ToggleMute();

    bool IsBassInUse() const { return m_bBassInUse; }
    int GetState() const { return m_iState; }
    int GetCurrentTrack() const { return m_iCurrentTrack; }
    int GetPlayingTrack() const { return m_iPlayingTrack; }
    const std::vector<CMusicTrack*>& GetTracks() const { return m_tracks; }
    const MusicCommandQueue& GetQueue() const { return m_queue; }

private:
    void ListTrack(const MusicTrackDescription& description);
    bool AddBassStream(CMusicTrack& track);
    bool OpenBackEnd(CMusicTrack& track);
    // Opens the track at `index`, closing the one open before; false (logged, and the track
    // marked) when it cannot be opened.
    bool OpenTrack(int index);
    // The first track from `from` on, wrapping, that opens; -1 when none can.
    int OpenPlayable(int from);
    bool HasPlayable() const { return m_nUnplayable < m_tracks.size(); }
    CMusicTrack* PlayingTrack() const;
    void Execute(int command);
    void WatchHeldState();
    bool IsWatching() const { return m_iState == kWaitForEnd || m_iState == kPlayToFadePoint; }

    HMODULE m_hLibrary = nullptr;
    bool m_bBassInUse = false;
    MusicCommandQueue m_queue;
    int m_iState = 0;
    std::vector<CMusicTrack*> m_tracks;
    int m_iCurrentTrack = -1;
    int m_iPlayingTrack = -1;
    int m_iOpenTrack = -1;
    size_t m_nUnplayable = 0;
    bool m_bLoop = false;
    bool m_bFade = false;
    CAdjustableLocalTimer m_fadeInTimer;
    CAdjustableLocalTimer m_fadeOutTimer;
    float m_fFadeInTime = 1.0f;
    float m_fFadeOutTime = 2.0f;
    int m_iHighLevel = 100;
    int m_iLowLevel = 0;
};
