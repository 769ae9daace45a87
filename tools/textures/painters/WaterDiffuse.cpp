// "Water_Diffuse.dds": the surface in the simple technique, which adds three samples of it at
// three scales. Blue-green swells with light gathered on their crests and a broken web of
// sunlit ripples; its mean is a third of the colour the sum should have.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Noise.h"
#include "Painter.h"

namespace textures {
namespace {

constexpr int kSize = 256;

Painting PaintWaterDiffuse() {
    const std::vector<Wave> waves = WaveSpectrum(30, 0.7f, 1.2f, 2, 9, 0xD1FF);
    std::vector<float> heights(size_t(kSize) * kSize);
    float lo = 1e9f, hi = -1e9f;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float h = WaveHeight(waves, (float(x) + 0.5f) / kSize, (float(y) + 0.5f) / kSize);
            heights[size_t(y) * kSize + size_t(x)] = h;
            lo = std::min(lo, h), hi = std::max(hi, h);
        }
    const Picture picture = PaintPicture(kSize, kSize, [&](float u, float v) {
        const int x = std::min(kSize - 1, int(u * kSize)), y = std::min(kSize - 1, int(v * kSize));
        const float crest = SmoothStep(0.45f, 1.0f, (heights[size_t(y) * kSize + size_t(x)] - lo) / (hi - lo));
        // The web bends with the water and fades in and out, so it never reads as a net.
        const float wu = 0.05f * TileFbm(u, v, 3, 2, 0.5f, 201), wv = 0.05f * TileFbm(u, v, 3, 2, 0.5f, 233);
        const CellDistances cells = TileCells(u + wu, v + wv, 7, 0x5EA);
        const float strand = std::exp(-std::pow((cells.second - cells.nearest) / 0.10f, 2.0f));
        const float web = strand * SmoothStep(-0.2f, 0.5f, TileFbm(u, v, 4, 3, 0.5f, 99));
        const float shade = 0.75f + 0.5f * (TileFbm(u, v, 4, 4, 0.55f, 17) * 0.5f + 0.5f);
        return Rgba{std::min(1.0f, 0.030f * shade + 0.05f * crest + 0.09f * web),
                    std::min(1.0f, 0.115f * shade + 0.09f * crest + 0.15f * web),
                    std::min(1.0f, 0.140f * shade + 0.08f * crest + 0.13f * web), 1};
    });
    DdsTexture t;
    t.faces.push_back(MipChain(picture));
    return DdsPainting(t);
}

const PainterRegistration kWaterDiffuse("Water_Diffuse.dds", PaintWaterDiffuse);

}  // namespace
}  // namespace textures
