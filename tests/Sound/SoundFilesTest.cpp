// The sound files the build synthesised: format and exact length, agreement with the PCM they
// were encoded from, no clipping, loudness, a loop seam that cannot be told from the rest, and
// real stereo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "common/SuiteFolders.h"
#include "SoundDecoding.h"

namespace pelagor::test {
namespace {

// Each row runs every test of SoundFilesTest once. The name is the file stem of both the .ogg and
// the .pcm, and also the suffix of the test's name, where GoogleTest accepts only letters, digits
// and underscores.
struct SoundFileCase {
    const char* name;
    // Frames are stereo pairs of 4 bytes. 123 reads of 100,000 bytes are 12,300,000 bytes, so
    // 3075000 frames; 24 bars of four beats at 72 a minute last 80 s, which is 3528000 frames at
    // 44100 Hz.
    size_t frames;
    double rmsDb;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SoundFileCase. Without it a failing case is printed as raw bytes.
void PrintTo(const SoundFileCase& c, std::ostream* out) { *out << c.name; }

// The ambient decodes to 123 reads of 100,000 bytes; the music is 24 bars at 72 beats a minute.
const SoundFileCase kSoundFiles[] = {{"ambient01", 3075000, -24.0}, {"Shark_loop", 3528000, -18.0}};

// A file that cannot be opened gives an empty string, which shows up later as a failed length or
// emptiness assertion.
std::string SoundFileBytes(const std::string& file) {
    std::ifstream in(std::string(pelagor::test::SoundFolder()) + "/" + file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Decoded once per process: the files are large and decoding under the sanitizers is slow.
struct SoundFileData {
    DecodedSound decoded;
    std::vector<int16_t> synthesised;
};
// The returned reference stays valid for the whole process, because a std::map does not move its
// elements when others are inserted.
const SoundFileData& LoadSoundFile(const std::string& name) {
    static std::map<std::string, SoundFileData> cache;
    auto found = cache.find(name);
    if (found != cache.end()) return found->second;
    SoundFileData& d = cache[name];
    d.decoded = DecodeOggBytes(SoundFileBytes(name + ".ogg"));
    const std::string pcm = SoundFileBytes(name + ".pcm");
    // The .pcm file is bare 16-bit samples without a header, taken in the host's byte order. An
    // odd last byte would be dropped.
    d.synthesised.resize(pcm.size() / 2);
    std::memcpy(d.synthesised.data(), pcm.data(), d.synthesised.size() * 2);
    return d;
}

// Energy of octave bands from 50 Hz to 8 kHz over `count` frames of one channel (Hann window),
// in dB.
std::vector<double> OctaveBandsDb(const std::vector<int16_t>& s, size_t first, size_t count, int channel) {
    std::vector<double> x(count), cosines(count), sines(count);
    for (size_t n = 0; n < count; ++n) {
        const double a = 2.0 * M_PI * double(n) / double(count);
        cosines[n] = std::cos(a);
        sines[n] = std::sin(a);
        // The Hann weight is 0 at the window's start and 1 at its middle. The frame index wraps at
        // the end of the sound, and the factor 2 fixes the layout to stereo, so `s` must hold at
        // least one stereo frame.
        x[n] = (0.5 - 0.5 * cosines[n]) * s[((first + n) % (s.size() / 2)) * 2 + size_t(channel)];
    }
    std::vector<double> bands;
    // Bin k lies at k * 44100 / count Hz, so the bands are right only for count = 882, where a bin
    // is 50 Hz wide. That gives eight bands: bin 1, bins 2-3, 4-7 and so on, the last cut to bins
    // 128-160, 6400 to 8000 Hz.
    for (size_t lo = 1; lo < 160; lo *= 2) {
        // The tiny start value keeps the logarithm finite: a silent band comes out as -90 dB.
        double energy = 1e-9;
        for (size_t k = lo; k < std::min<size_t>(2 * lo, 161); ++k) {
            double re = 0.0, im = 0.0;
            // m is k * n modulo count, so the two one-period tables serve every bin without
            // further calls to sin and cos.
            for (size_t n = 0, m = 0; n < count; ++n, m = (m + k) % count) {
                re += x[n] * cosines[m];
                im -= x[n] * sines[m];
            }
            energy += re * re + im * im;
        }
        bands.push_back(10.0 * std::log10(energy));
    }
    return bands;
}

// Mean absolute difference per band: {10, 20} against {12, 26} is (2 + 6) / 2 = 4 dB. Both vectors
// need the same length, and it must not be zero.
double BandDistance(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i) d += std::abs(a[i] - b[i]);
    return d / double(a.size());
}

class SoundFilesTest : public ::testing::TestWithParam<SoundFileCase> {};

TEST_P(SoundFilesTest, FormatAndExactLengthMatchTheSynthesis) {
    const SoundFileCase& c = GetParam();
    const SoundFileData& d = LoadSoundFile(c.name);
    EXPECT_EQ(d.decoded.rate, 44100);
    EXPECT_EQ(d.decoded.channels, 2);
    EXPECT_EQ(d.decoded.declaredFrames, int64_t(c.frames));
    // These two must stop the test, since the loop below indexes both vectors with one counter.
    ASSERT_EQ(d.decoded.Frames(), c.frames);
    ASSERT_EQ(d.synthesised.size(), d.decoded.samples.size());
    double signal = 0.0, error = 0.0;
    for (size_t i = 0; i < d.synthesised.size(); ++i) {
        const double s = d.synthesised[i], e = double(d.decoded.samples[i]) - s;
        signal += s * s;
        error += e * e;
    }
    // 20 dB means that the error holds less than a hundredth of the signal's energy.
    EXPECT_GT(10.0 * std::log10(signal / error), 20.0) << "the codec's error is too large";
}

TEST_P(SoundFilesTest, NoClippingAndTheLoudnessAsMeant) {
    const SoundFileCase& c = GetParam();
    const SoundFileData& d = LoadSoundFile(c.name);
    ASSERT_FALSE(d.decoded.samples.empty());
    // The peak is an int because the magnitude of -32768 does not fit 16 bits. It counts as 32768
    // and so fails the decoded limit just as 32767 does.
    const auto peak = [](const std::vector<int16_t>& v) {
        int p = 0;
        for (int16_t s : v) p = std::max(p, std::abs(int(s)));
        return p;
    };
    // The synthesiser's limiter keeps peaks at -1 dBFS at most; the codec may overshoot a little.
    EXPECT_LE(peak(d.synthesised), int(32767 * std::pow(10.0, -1.0 / 20.0)));
    EXPECT_LT(peak(d.decoded.samples), 32767);
    EXPECT_NEAR(RmsDb(d.decoded.samples), c.rmsDb, 2.0);
}

TEST_P(SoundFilesTest, TheLoopSeamIsNoStepAndNoSpectralJump) {
    const SoundFileData& d = LoadSoundFile(GetParam().name);
    const std::vector<int16_t>& s = d.decoded.samples;
    const size_t frames = d.decoded.Frames();
    ASSERT_GT(frames, 44100u);
    const size_t window = 882;  // 20 ms
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch ? "right" : "left");
        // Wraps at the end, so frame `frames` is frame 0 again, as in a looping buffer.
        const auto at = [&](size_t frame) { return int(s[(frame % frames) * 2 + size_t(ch)]); };
        int loudestStep = 0;
        for (size_t f = 0; f + 1 < frames; ++f) loudestStep = std::max(loudestStep, std::abs(at(f + 1) - at(f)));
        EXPECT_LE(std::abs(at(0) - at(frames - 1)), loudestStep);

        // The last 20 ms against the first differ no more than neighbouring windows elsewhere.
        const double seam = BandDistance(OctaveBandsDb(s, frames - window, window, ch), OctaveBandsDb(s, 0, window, ch));
        std::vector<double> elsewhere;
        // Sixty pairs of neighbouring windows spread over the file. They start one window in and
        // end before the last frame, so none of them crosses the seam. The length asserted above
        // keeps the step from being zero.
        for (size_t f = window; f + 2 * window < frames; f += frames / 60)
            elsewhere.push_back(BandDistance(OctaveBandsDb(s, f, window, ch), OctaveBandsDb(s, f + window, window, ch)));
        std::sort(elsewhere.begin(), elsewhere.end());
        // With sixty distances this is the sorted entry 54, so the seam may be as rough as the
        // roughest tenth of ordinary places, and entry 30 is the median.
        EXPECT_LE(seam, elsewhere[elsewhere.size() * 9 / 10]) << "typical " << elsewhere[elsewhere.size() / 2];
    }
}

TEST_P(SoundFilesTest, TheTwoChannelsDiffer) {
    const std::vector<int16_t>& s = LoadSoundFile(GetParam().name).decoded.samples;
    ASSERT_FALSE(s.empty());
    double ll = 0.0, rr = 0.0, lr = 0.0, side = 0.0;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        const double l = s[i], r = s[i + 1];
        ll += l * l;
        rr += r * r;
        lr += l * r;
        side += (l - r) * (l - r);
    }
    // Identical channels correlate at 1, but so do channels that differ in level alone, hence the
    // second measure: r = l / 2 gives a side share of 0.25 / 1.25 = 0.2. A silent channel makes
    // this 0 / 0, which fails the comparison.
    EXPECT_LT(lr / std::sqrt(ll * rr), 0.97);
    EXPECT_GT(side / (ll + rr), 0.02);
}

INSTANTIATE_TEST_SUITE_P(Built, SoundFilesTest, ::testing::ValuesIn(kSoundFiles),
                         [](const ::testing::TestParamInfo<SoundFileCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelagor::test
