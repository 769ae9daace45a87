/*
 * Keeps the one process-wide set of sound settings that tests can change: output, mixing,
 * capabilities, devices and planned failures. The setters in the testing namespace write it and
 * InjectedSound reads the failures back, each under the same mutex. A planned failure is a count
 * and a result code for each kind of call, and InjectedSound uses the count up as it is asked.
 */
#include "SoundHooks.h"

namespace platform::dsound {

namespace {
// The caller holds h.lock, unless no other thread can reach h yet. Fields are set one by one
// because a mutex cannot be assigned.
void ResetHooks(SoundHooks& h) {
    h.output = SoundOutput::FromEnvironment;
    h.wavPath.clear();
    h.mixing = SoundMixing::RealTime;
    h.caps = DefaultSoundCaps();
    h.speakerConfig = DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_WIDE);
    h.devices.clear();
    h.failTimes.fill(0);
    h.failCodes.fill(S_OK);
    h.toldNoDevice = false;
}
}  // namespace

DSCAPS DefaultSoundCaps() {
    // Everything is mixed in software: no hardware buffers, any rate a buffer may have.
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    caps.dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                   DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                   DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
    caps.dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps.dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps.dwPrimaryBuffers = 1;
    return caps;
}

SoundHooks& GetSoundHooks() {
    // Lives to the very end: devices may be released by exit-time destructors.
    static SoundHooks* hooks = [] {
        // Initialisation of a local static runs once even when threads race here, so the reset
        // needs no lock.
        auto* h = new SoundHooks;
        ResetHooks(*h);
        return h;
    }();
    return *hooks;
}

HRESULT InjectedSound(SoundCall call) {
    SoundHooks& h = GetSoundHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    int& times = h.failTimes[size_t(call)];
    if (times == 0) return S_OK;
    // A negative count is never lowered, so -1 fails every call until it is changed. With 2, two
    // calls return the code and the third returns S_OK.
    if (times > 0) --times;
    return h.failCodes[size_t(call)];
}

}  // namespace platform::dsound

namespace platform::testing {

void ResetSound() {
    auto& h = dsound::GetSoundHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    dsound::ResetHooks(h);
}

void SetSoundOutput(SoundOutput output, const std::string& wavPath) {
    auto& h = dsound::GetSoundHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    h.output = output;
    h.wavPath = wavPath;
}

void SetSoundMixing(SoundMixing mixing) {
    auto& h = dsound::GetSoundHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    h.mixing = mixing;
}

void FailSoundCall(SoundCall call, HRESULT hr, int times) {
    auto& h = dsound::GetSoundHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    // Count and code change under one lock, so InjectedSound cannot pair a new count with an old
    // code. A count of 0 cancels the failure.
    h.failTimes[size_t(call)] = times;
    h.failCodes[size_t(call)] = hr;
}

DSCAPS GetSoundCaps() {
    auto& h = dsound::GetSoundHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    // The copy is made before the guard lets go, so the caller gets a consistent set.
    return h.caps;
}

void SetSoundCaps(const DSCAPS& caps) {
    auto& h = dsound::GetSoundHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    h.caps = caps;
}

void SetSoundSpeakerConfig(DWORD config) {
    auto& h = dsound::GetSoundHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    h.speakerConfig = config;
}

void SetSoundDevices(const std::vector<std::pair<std::string, std::string>>& devices) {
    auto& h = dsound::GetSoundHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    h.devices = devices;
}

}  // namespace platform::testing
