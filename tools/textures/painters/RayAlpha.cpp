// "RayAlpha.dds": the shape of one shaft of sunlight, u across it and v down along it. Only its
// alpha carries the shape (Gaussian across, fading in at the top and out towards the bottom);
// its colour is the neutral grey of the doubled multiply the rays are blended with, so where the
// caustic is not laid over it the ray changes nothing behind it.
#include <algorithm>
#include <cmath>

#include "Noise.h"
#include "Painter.h"

namespace textures {
namespace {

constexpr int kWidth = 128, kHeight = 256;

Painting PaintRayAlpha() {
    const Picture picture = PaintPicture(kWidth, kHeight, [](float u, float v) {
        // A little wider towards the bottom, as light spreads on its way down.
        const float sigma = 0.13f + 0.05f * v;
        const float across = std::exp(-0.5f * std::pow((u - 0.5f) / sigma, 2.0f));
        const float along = SmoothStep(0.0f, 0.18f, v) * (1.0f - SmoothStep(0.45f, 1.0f, v));
        // Zero at the border, so neither wrapping nor clamping draws a hard edge.
        const float edge = SmoothStep(0.0f, 0.06f, u) * SmoothStep(0.0f, 0.06f, 1.0f - u);
        return Rgba{0.5f, 0.5f, 0.5f, across * along * edge};
    });
    DdsTexture t;
    t.faces.push_back(MipChain(picture));
    Painting painting = DdsPainting(t);
    // The grey alone shows nothing on the contact sheet: show the beam, light over a dark sea.
    for (int y = 0; y < painting.preview.height; ++y)
        for (int x = 0; x < painting.preview.width; ++x) {
            const float a = picture.at(x % kWidth, y % kHeight).a;
            painting.preview.at(x, y) = {Mix(0.02f, 0.9f, a), Mix(0.10f, 0.95f, a), Mix(0.16f, 0.9f, a), 1};
        }
    return painting;
}

const PainterRegistration kRayAlpha("RayAlpha.dds", PaintRayAlpha);

}  // namespace
}  // namespace textures
