// The music: a score in text, rendered by a handful of instruments through a reverb and a
// ping-pong delay. The score is rendered twice and the second cycle kept, so the tails of its
// last bars sound over its first.
//
// Score lines ("#" starts a comment):
//   tempo <beats a minute>      meter <beats a bar>      bars <count>
//   voice <name> <pad|bass|bell|drum> [gain <dB>] [pan <-1..1>] [reverb <send>] [delay <send>]
//   at <bar>[.<beat>] <voice> <event>... [x<repeats>]
// An event is r:<beats> (a rest) or <note>[+<note>...]:<beats>[@<velocity 0..1>], notes named
// like C4, F#3 or Bb2 (A4 is 440 Hz).
#include <cctype>
#include <cmath>
#include <map>
#include <sstream>
#include <stdexcept>

#include "Sounds.h"

namespace sounds {
namespace {

constexpr float kCentre = 0.70710678f;

enum class Instrument { Pad, Bass, Bell, Drum };

struct Voice {
    Instrument instrument = Instrument::Pad;
    double gain = 1.0, pan = 0.0, reverb = 0.0, delay = 0.0;
};

// One pitch of a chord. beat counts from 0 at the start of the score, and both times are in beats,
// so the tempo is applied only when rendering.
struct Note {
    std::string voice;
    double beat = 0.0, beats = 0.0, hz = 0.0, velocity = 0.8;
};

struct Score {
    double tempo = 0.0;
    int meter = 4, bars = 0;
    std::map<std::string, Voice> voices;
    std::vector<Note> notes;
};

[[noreturn]] void Fail(int line, const std::string& what) {
    throw std::runtime_error("score line " + std::to_string(line) + ": " + what);
}

double Number(int line, const std::string& text) {
    size_t used = 0;
    double v = 0.0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stod stops at the first character it cannot use, so comparing lengths refuses 1.5x; it also
    // reads nan and inf, hence the finite check.
    if (used != text.size() || !std::isfinite(v)) Fail(line, "not a number: \"" + text + "\"");
    return v;
}

double NoteHz(int line, const std::string& name) {
    static const std::map<char, int> kSteps = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
    const auto step = name.empty() ? kSteps.end() : kSteps.find(name[0]);
    if (step == kSteps.end()) Fail(line, "not a note: \"" + name + "\"");
    int semitone = step->second;
    size_t at = 1;
    if (at < name.size() && (name[at] == '#' || name[at] == 'b')) semitone += name[at++] == '#' ? 1 : -1;
    if (at + 1 != name.size() || name[at] < '0' || name[at] > '8') Fail(line, "not a note: \"" + name + "\"");
    // C4 is MIDI note 60, so A4 gives 12 * 5 + 9 = 69, or 440 Hz, and Bb2 gives 12 * 3 + 11 - 1 =
    // 46, about 116.5 Hz.
    return MidiToHz(12.0 * (name[at] - '0' + 1) + semitone);
}

void ParseVoice(Score& score, int line, std::istringstream& in) {
    std::string name, instrument, key, value;
    in >> name >> instrument;
    static const std::map<std::string, Instrument> kInstruments = {
        {"pad", Instrument::Pad}, {"bass", Instrument::Bass}, {"bell", Instrument::Bell}, {"drum", Instrument::Drum}};
    const auto found = kInstruments.find(instrument);
    if (name.empty() || found == kInstruments.end()) Fail(line, "voice needs a name and an instrument");
    Voice v;
    v.instrument = found->second;
    while (in >> key) {
        if (!(in >> value)) Fail(line, "\"" + key + "\" needs a value");
        const double x = Number(line, value);
        if (key == "gain") v.gain = DbToGain(x);
        else if (key == "pan" && x >= -1.0 && x <= 1.0) v.pan = x;
        else if (key == "reverb") v.reverb = x;
        else if (key == "delay") v.delay = x;
        else Fail(line, "unknown or out-of-range setting \"" + key + "\"");
    }
    // A second line for the same name replaces the voice. Notes keep only the name and look it up
    // when rendered, so the last definition applies to earlier notes too.
    score.voices[name] = v;
}

void ParseAt(Score& score, int line, std::istringstream& in) {
    std::string where, voice, token;
    in >> where >> voice;
    if (!score.voices.count(voice)) Fail(line, "unknown voice \"" + voice + "\"");
    if (score.tempo <= 0.0 || score.bars <= 0) Fail(line, "tempo, meter and bars come first");
    // Splitting at the first dot leaves room for a fractional beat: with a meter of 4, 3.2.5 means
    // bar 3, beat 2.5, which is 9.5 beats from the start.
    const size_t dot = where.find('.');
    const double bar = Number(line, where.substr(0, dot));
    const double beatInBar = dot == std::string::npos ? 1.0 : Number(line, where.substr(dot + 1));
    std::vector<std::string> events;
    int repeats = 1;
    while (in >> token) {
        // No note name starts with x, so the count can stand anywhere after the voice; the last
        // one wins and a fraction is cut off.
        if (token[0] == 'x') repeats = int(Number(line, token.substr(1)));
        else events.push_back(token);
    }
    if (repeats < 1 || events.empty()) Fail(line, "nothing to play");
    double beat = (bar - 1.0) * score.meter + beatInBar - 1.0;
    for (int r = 0; r < repeats; ++r)
        for (const std::string& e : events) {
            const size_t colon = e.find(':');
            if (colon == std::string::npos) Fail(line, "event without a length: \"" + e + "\"");
            const size_t atSign = e.find('@', colon);
            // With no @, atSign is npos and the count comes out huge, which substr cuts at the end
            // of the text.
            const double beats = Number(line, e.substr(colon + 1, atSign - colon - 1));
            const double velocity = atSign == std::string::npos ? 0.8 : Number(line, e.substr(atSign + 1));
            if (beats <= 0.0 || velocity < 0.0 || velocity > 1.0) Fail(line, "bad length or velocity: \"" + e + "\"");
            // A rest adds no note but still moves beat on below; the notes of a chord share one
            // beat.
            if (e.compare(0, colon, "r") != 0) {
                std::istringstream chord(e.substr(0, colon));
                std::string name;
                while (std::getline(chord, name, '+')) score.notes.push_back({voice, beat, beats, NoteHz(line, name), velocity});
            }
            beat += beats;
        }
    // The small allowance absorbs rounding in sums of lengths such as thirds. Only written lengths
    // count, so a release may ring past the last bar.
    if (beat > double(score.bars * score.meter) + 1e-9) Fail(line, "runs past the last bar");
}

Score Parse(const std::string& text) {
    Score score;
    std::istringstream lines(text);
    std::string raw;
    for (int line = 1; std::getline(lines, raw); ++line) {
        // A comment starts at a "#" that does not follow a note letter (C#4 is a note).
        size_t hash = raw.find('#');
        // The test is for white space or the line's start before the #, so a # inside any word,
        // not only a note, stays in the line.
        while (hash != std::string::npos && hash > 0 && !std::isspace(static_cast<unsigned char>(raw[hash - 1])))
            hash = raw.find('#', hash + 1);
        std::istringstream in(raw.substr(0, hash));
        std::string word;
        if (!(in >> word)) continue;
        std::string value;
        if (word == "voice") ParseVoice(score, line, in);
        else if (word == "at") ParseAt(score, line, in);
        else if (word == "tempo" && in >> value) score.tempo = Number(line, value);
        else if (word == "meter" && in >> value) score.meter = int(Number(line, value));
        else if (word == "bars" && in >> value) score.bars = int(Number(line, value));
        else Fail(line, "unknown line \"" + word + "\"");
    }
    // ParseAt sees tempo and bars as they stand at its own line; a later line may change them, so
    // the final values are checked here.
    if (score.tempo <= 0.0 || score.meter <= 0 || score.bars <= 0 || score.notes.empty())
        throw std::runtime_error("score: tempo, meter, bars and notes are needed");
    return score;
}

float Envelope(double t, double length, double attack, double release) {
    // The rise and fall are raised cosines, with a flat slope at both ends of each so that the
    // level bends without corners; halfway it is 0.5. The fall starts at length and lasts release
    // seconds.
    if (t < attack) return float(0.5 - 0.5 * std::cos(kPi * t / attack));
    if (t < length) return 1.0f;
    const double r = (t - length) / release;
    return r >= 1.0 ? 0.0f : float(0.5 + 0.5 * std::cos(kPi * r));
}

// Three detuned band-limited saws spread across, through a low pass that opens as it swells.
Stereo Pad(double hz, double seconds, double velocity) {
    const double attack = 1.6, release = 2.8;
    Stereo out(size_t((seconds + release) * kRate));
    static constexpr double kCents[3] = {-8.0, 0.5, 7.0};
    static constexpr float kPans[3] = {-0.7f, 0.0f, 0.7f};
    for (int v = 0; v < 3; ++v) {
        const double f = hz * std::pow(2.0, kCents[v] / 1200.0), step = f / kRate;
        // Starting phases of 0, 0.37 and 0.74 keep the three saws from jumping together.
        double phase = 0.37 * v;
        const double a = (double(kPans[v]) + 1.0) * kPi * 0.25;
        const float gl = float(std::cos(a)), gr = float(std::sin(a));
        Svf filter;
        for (size_t i = 0; i < out.Frames(); ++i) {
            const double t = double(i) / kRate;
            const float env = Envelope(t, seconds, attack, release);
            // Retuned every 32 frames to save calls to tan; frame 0 is included, so the filter is
            // tuned before its first sample. At full velocity the cutoff moves between 500 and
            // 2000 Hz, but no higher than 8 times the note: 880 Hz for a 110 Hz note.
            if (i % 32 == 0) filter.Set(std::min(500.0 + 1500.0 * env * velocity, hz * 8.0), 0.7);
            phase += step;
            phase -= std::floor(phase);
            out.Put(i, float(0.22 * velocity) * env * filter.Process(SawBlep(phase, step)).lp, gl, gr);
        }
    }
    return out;
}

// A round low tone: a few harmonics, gently saturated.
Stereo Bass(double hz, double seconds, double velocity) {
    const double release = 0.35;
    Stereo out(size_t((seconds + release) * kRate));
    for (size_t i = 0; i < out.Frames(); ++i) {
        const double t = double(i) / kRate;
        const double p = 2.0 * kPi * hz * t;
        const double body = std::sin(p) + 0.35 * std::sin(2.0 * p) + 0.12 * std::sin(3.0 * p);
        const double decay = 0.75 + 0.25 * std::exp(-t / 0.25);
        // tanh stays within 1, so the level cannot pass 0.6 times the velocity however the
        // harmonics add up.
        const float v = float(std::tanh(1.3 * body) * decay * velocity * 0.6) * Envelope(t, seconds, 0.025, release);
        out.Put(i, v, kCentre, kCentre);
    }
    return out;
}

// A glassy bell: frequency modulation at an inharmonic ratio, brightness fading first.
Stereo Bell(double hz, double, double velocity) {
    const double seconds = 3.5;
    Stereo out(size_t(seconds * kRate));
    for (size_t i = 0; i < out.Frames(); ++i) {
        const double t = double(i) / kRate;
        // The modulation fades with a time constant of 0.35 seconds against 1.1 for the tone, so
        // the overtones go first. It scales with velocity, so a harder note starts brighter.
        const double index = 1.3 * velocity * std::exp(-t / 0.35);
        const double mod = index * std::sin(2.0 * kPi * hz * 3.5 * t);
        const double tone = std::sin(2.0 * kPi * hz * t + mod) + 0.25 * std::exp(-t / 0.5) * std::sin(2.0 * kPi * hz * 2.76 * t);
        // The short rise avoids a click at the start. The last factor reaches zero at the buffer's
        // end, where the decay alone would still stand at about 4 percent. The written length is
        // not used: a bell rings for 3.5 seconds.
        const double env = (1.0 - std::exp(-t / 0.002)) * std::exp(-t / 1.1) * (1.0 - t / seconds);
        out.Put(i, float(0.5 * velocity * env * tone), kCentre, kCentre);
    }
    return out;
}

// A soft deep drum: a sine falling to its pitch, and a short dull thump.
Stereo Drum(double hz, double, double velocity, Rng& rng) {
    const double seconds = 1.4;
    Stereo out(size_t(seconds * kRate));
    double phase = 0.0;
    Svf thump;
    thump.Set(160.0, 0.7);
    for (size_t i = 0; i < out.Frames(); ++i) {
        const double t = double(i) / kRate;
        // The phase is summed step by step because the pitch moves, from 1.7 times hz down to hz;
        // multiplying the current pitch by t would give the wrong glide.
        phase += 2.0 * kPi * hz * (1.0 + 0.7 * std::exp(-t / 0.05)) / kRate;
        const double env = (1.0 - std::exp(-t / 0.003)) * std::exp(-t / 0.32) * (1.0 - t / seconds);
        const double noise = thump.Process(rng.Bipolar()).lp * (1.0 - std::exp(-t / 0.003)) * std::exp(-t / 0.04) * 2.5;
        out.Put(i, float(velocity * (env * std::sin(phase) + noise)), kCentre, kCentre);
    }
    return out;
}

}  // namespace

// Renders each note once and adds it to three buses, dry, reverb and delay. The effects then run
// over the whole buses, in the order delay, reverb, low pass.
Stereo RenderMusic(const std::string& text) {
    const Score score = Parse(text);
    const double framesPerBeat = kRate * 60.0 / score.tempo;
    // Rounded once for the whole loop, so no error builds up from beat to beat: tempo 60, meter 4
    // and 2 bars give 352800 frames.
    const size_t period = size_t(std::llround(framesPerBeat * score.meter * score.bars));
    Stereo dry(2 * period), reverbSend(2 * period), delaySend(2 * period);
    // A fixed seed, shared by the drum hits in score order: the same text renders alike, but an
    // added hit changes the noise of the later ones.
    Rng rng(0x5A4C00Bull);
    for (const Note& n : score.notes) {
        const Voice& v = score.voices.at(n.voice);
        const double seconds = n.beats * 60.0 / score.tempo;
        Stereo sound;
        switch (v.instrument) {
            case Instrument::Pad: sound = Pad(n.hz, seconds, n.velocity); break;
            case Instrument::Bass: sound = Bass(n.hz, seconds, n.velocity); break;
            case Instrument::Bell: sound = Bell(n.hz, seconds, n.velocity); break;
            case Instrument::Drum: sound = Drum(n.hz, seconds, n.velocity, rng); break;
        }
        // The voice's place: an equal-power balance of the note's own stereo picture.
        const double a = (v.pan + 1.0) * kPi * 0.25;
        // The factor sqrt(2) makes the centre neutral: pan 0 gives 1 on both sides, hard left
        // 1.414 and 0.
        const float gl = float(v.gain * std::cos(a) * std::sqrt(2.0)), gr = float(v.gain * std::sin(a) * std::sqrt(2.0));
        const size_t start = size_t(std::llround(n.beat * framesPerBeat));
        for (size_t cycle = 0; cycle < 2; ++cycle)
            for (size_t i = 0; i < sound.Frames(); ++i) {
                const size_t f = start + cycle * period + i;
                // Sound past the second cycle is dropped; the same tail from the first cycle
                // already lies at the second's start.
                if (f >= dry.Frames()) break;
                const float l = gl * sound.l[i], r = gr * sound.r[i];
                dry.l[f] += l;
                dry.r[f] += r;
                reverbSend.l[f] += float(v.reverb) * l;
                reverbSend.r[f] += float(v.reverb) * r;
                delaySend.l[f] += float(v.delay) * l;
                delaySend.r[f] += float(v.delay) * r;
            }
    }
    // Echoes a dotted eighth apart, themselves reverberated.
    const Stereo echoes = PingPong(delaySend, 0.75 * 60.0 / score.tempo, 0.38f, 3000.0);
    // Must come before the call to Reverb, or the echoes would stay dry.
    reverbSend.Mix(echoes, 0.6f);
    ReverbSettings hall;
    hall.seconds = 3.8;
    hall.dampHz = 4500.0;
    hall.size = 1.4;
    hall.predelay = 0.03;
    Stereo mix = dry;
    mix.Mix(echoes, 0.7f);
    mix.Mix(Reverb(reverbSend, hall), 0.5f);
    // Filtered while both cycles are still there, so the filter has settled by the start of the
    // second.
    LowPass(mix, 9000.0);
    return Master(std::move(mix), period, kMusicRmsDb);
}

}  // namespace sounds
