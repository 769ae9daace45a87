// "Bump1.dds".."Bump3.dds": tileable normal maps of the surface's ripples at three scales, from
// long swells to fine wind ripples. The shader sums the three (x 0.666 - 1), so each keeps its
// mean normal straight up.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Noise.h"
#include "Painter.h"

namespace textures {
namespace {

constexpr int kSize = 256;

struct BumpLayer {
    float direction;  // of the wind, radians
    int minCycles, maxCycles;
    float strength;  // slope of the normals
    uint32_t seed;
};

// Wind waves gathered round one heading, roughened by noise so no crest runs straight.
Painting PaintBump(const BumpLayer& layer) {
    const std::vector<Wave> waves = WaveSpectrum(40, layer.direction, 0.9f, layer.minCycles, layer.maxCycles, layer.seed);
    std::vector<float> heights(size_t(kSize) * kSize);
    double sum = 0, sum2 = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float u = (float(x) + 0.5f) / kSize, v = (float(y) + 0.5f) / kSize;
            const float wu = 0.02f * TileFbm(u, v, 3, 2, 0.5f, uint8_t(layer.seed + 101));
            const float wv = 0.02f * TileFbm(u, v, 3, 2, 0.5f, uint8_t(layer.seed + 151));
            const float h = WaveHeight(waves, u + wu, v + wv) + 0.04f * TileFbm(u, v, 2 * layer.maxCycles, 2, 0.5f, uint8_t(layer.seed));
            heights[size_t(y) * kSize + size_t(x)] = h;
            sum += h, sum2 += double(h) * h;
        }
    // Heights to zero mean and unit spread, so the strength alone sets the slopes.
    const double mean = sum / double(heights.size()), spread = std::sqrt(std::max(1e-12, sum2 / double(heights.size()) - mean * mean));
    for (float& h : heights) h = float((h - mean) / spread);
    DdsTexture t;
    t.faces.push_back(MipChain(NormalsFromHeights(heights, kSize, layer.strength / float(layer.maxCycles)), MipFilter::kNormals));
    return DdsPainting(t);
}

Painting PaintBump1() { return PaintBump({0.3f, 2, 7, 0.10f, 7}); }
Painting PaintBump2() { return PaintBump({2.2f, 3, 11, 0.10f, 41}); }
Painting PaintBump3() { return PaintBump({4.1f, 5, 18, 0.10f, 83}); }

const PainterRegistration kBump1("Bump1.dds", PaintBump1);
const PainterRegistration kBump2("Bump2.dds", PaintBump2);
const PainterRegistration kBump3("Bump3.dds", PaintBump3);

}  // namespace
}  // namespace textures
