// "Caus01.dds".."Caus32.dds": the caustic light of the sea floor, a looping film of 32 frames.
// Sunlight through a rippled surface: every ray of a fine grid is bent by the slope of a
// periodic wave field and lands on the floor below; where rays bunch up, thin bright filaments
// form. The waves have whole numbers of cycles across the tile and in time, so every frame
// tiles and frame 33 would be frame 1 again. The shafts double what is behind them, so the
// film's dim ground sits at the grey that changes nothing and its filaments far above it: a
// shaft, which takes the film in vertical streaks, never darkens the water. The lit creatures
// and stone take only what lies above that ground (0.51).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "Noise.h"
#include "Painter.h"

namespace textures {
namespace {

constexpr int kSize = 256;
constexpr int kFrames = 32;
constexpr int kRays = 4;  // rays per texel along each axis
constexpr float kTwoPi = 6.2831853f;
// The film's grey where light spreads thinnest, how much it rises towards the mean density, and
// how far above that the filaments go.
constexpr float kDimFloor = 0.502f, kDimRise = 0.02f, kFilament = 0.47f;

struct CausticWave {
    int kx, ky;     // cycles across the tile
    int cycles;     // cycles over the loop (signed: the heading in time)
    float bend;     // how strongly its slope bends the light
    float phase;
};

// Waves from all headings, shorter ones faster, each bending the light by a share of the total.
std::vector<CausticWave> CausticWaves() {
    std::vector<CausticWave> waves;
    constexpr int kCount = 11;
    for (uint32_t i = 0; int(waves.size()) < kCount; ++i) {
        const float r1 = float(Hash(0xCA05, i, 1) & 0xFFFF) / 65535.0f, r2 = float(Hash(0xCA05, i, 2) & 0xFFFF) / 65535.0f;
        const float r3 = float(Hash(0xCA05, i, 3) & 0xFFFF) / 65535.0f;
        const float length = 2.0f + 4.5f * r1;
        const float angle = kTwoPi * (float(waves.size()) + 0.6f * r2) / float(kCount);
        const int kx = int(std::lround(length * std::cos(angle))), ky = int(std::lround(length * std::sin(angle)));
        if (kx == 0 && ky == 0) continue;
        const float k = std::hypot(float(kx), float(ky));
        const int cycles = std::max(1, int(std::lround(0.55f * std::sqrt(k)))) * ((Hash(0xCA05, i, 4) & 1) ? 1 : -1);
        waves.push_back({kx, ky, cycles, 1.0f, kTwoPi * r3});
    }
    return waves;
}

// How many rays land on each texel (wrapped), one per kRays x kRays of the grid on average.
std::vector<float> RayDensity(const std::vector<CausticWave>& waves, int frame) {
    constexpr int n = kSize * kRays;
    // Focus: with the bend summed over the waves above 1, rays cross and filaments appear.
    constexpr float kFocus = 0.30f;
    const size_t count = waves.size();
    // cos(a + b) = cos a cos b - sin a sin b, with a from the column and b from the row and time.
    std::vector<float> cosU(count * n), sinU(count * n), cosV(count * n), sinV(count * n);
    for (size_t w = 0; w < count; ++w)
        for (int i = 0; i < n; ++i) {
            const float s = (float(i) + 0.5f) / float(n);
            const double a = double(kTwoPi) * waves[w].kx * s;
            const double b = double(kTwoPi) * (waves[w].ky * s + double(waves[w].cycles) * frame / kFrames) + waves[w].phase;
            cosU[w * n + size_t(i)] = float(std::cos(a)), sinU[w * n + size_t(i)] = float(std::sin(a));
            cosV[w * n + size_t(i)] = float(std::cos(b)), sinV[w * n + size_t(i)] = float(std::sin(b));
        }
    std::vector<std::array<float, 2>> push(count);  // displacement per unit slope, in texels
    for (size_t w = 0; w < count; ++w) {
        const float k = std::hypot(float(waves[w].kx), float(waves[w].ky));
        const float reach = kFocus * waves[w].bend * float(kSize) / (kTwoPi * k);
        push[w] = {reach * float(waves[w].kx) / k, reach * float(waves[w].ky) / k};
    }
    std::vector<float> density(size_t(kSize) * kSize, 0.0f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float dx = 0, dy = 0;
            for (size_t w = 0; w < count; ++w) {
                const float c = cosU[w * n + size_t(x)] * cosV[w * n + size_t(y)] - sinU[w * n + size_t(x)] * sinV[w * n + size_t(y)];
                dx += push[w][0] * c, dy += push[w][1] * c;
            }
            // Land the ray and share it bilinearly between the four nearest texel centres.
            const float fx = (float(x) + 0.5f) / kRays - 0.5f + dx, fy = (float(y) + 0.5f) / kRays - 0.5f + dy;
            const float ix = std::floor(fx), iy = std::floor(fy);
            const float tx = fx - ix, ty = fy - iy;
            const int x0 = ((int(ix) % kSize) + kSize) % kSize, y0 = ((int(iy) % kSize) + kSize) % kSize;
            const int x1 = (x0 + 1) % kSize, y1 = (y0 + 1) % kSize;
            density[size_t(y0) * kSize + size_t(x0)] += (1 - tx) * (1 - ty);
            density[size_t(y0) * kSize + size_t(x1)] += tx * (1 - ty);
            density[size_t(y1) * kSize + size_t(x0)] += (1 - tx) * ty;
            density[size_t(y1) * kSize + size_t(x1)] += tx * ty;
        }
    for (float& d : density) d /= float(kRays * kRays);
    return density;
}

// A light wrapped 3 x 3 blur (1 2 1): softens the grain of the finite number of rays.
std::vector<float> Soften(const std::vector<float>& in) {
    std::vector<float> out(in.size());
    const auto at = [&](int x, int y) { return in[size_t((y + kSize) % kSize) * kSize + size_t((x + kSize) % kSize)]; };
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float sum = 4 * at(x, y);
            sum += 2 * (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1));
            sum += at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1);
            out[size_t(y) * kSize + size_t(x)] = sum / 16;
        }
    return out;
}

Painting PaintCausticFrame(int frame) {
    const std::vector<float> density = Soften(RayDensity(CausticWaves(), frame));
    Picture picture(kSize, kSize);
    for (size_t i = 0; i < density.size(); ++i) {
        // The shafts double what is behind them, so grey 0.5 changes nothing: the film sits at it
        // where light spreads thin and far above it, slightly warm, where it gathers (saturating
        // softly), so a shaft brightens the water it crosses and darkens none of it.
        const float gathered = std::max(0.0f, density[i] - 0.8f);
        const float light = 1.0f - std::exp(-0.7f * gathered * gathered);
        const float dim = kDimFloor + kDimRise * std::min(1.0f, density[i]);
        picture.pixels[i] = {std::min(1.0f, dim + 0.97f * kFilament * light), std::min(1.0f, dim + kFilament * light),
                             std::min(1.0f, dim + 0.92f * kFilament * light), 1};
    }
    // Block-compressed: 32 frames of eight times the bytes would make most of the ocean pack.
    DdsTexture t;
    t.format = DdsFormat::kDxt1;
    t.faces.push_back(MipChain(picture));
    return DdsPainting(t);
}

template <size_t Frame>
Painting PaintFrame() {
    return PaintCausticFrame(int(Frame));
}

template <size_t... Frames>
constexpr std::array<PaintFunction, kFrames> FramePainters(std::index_sequence<Frames...>) {
    return {PaintFrame<Frames>...};
}

// The 32 files, "Caus01.dds" first.
struct CausticRegistrations {
    CausticRegistrations() {
        constexpr std::array<PaintFunction, kFrames> painters = FramePainters(std::make_index_sequence<kFrames>());
        for (int frame = 0; frame < kFrames; ++frame) {
            char name[24];
            std::snprintf(name, sizeof name, "Caus%02d.dds", frame + 1);
            PainterRegistration(name, painters[size_t(frame)]);
        }
    }
};

const CausticRegistrations kCaustics;

}  // namespace
}  // namespace textures
