// "Specular.dds": only the sun, a hot highlight inside a soft halo, black everywhere else. The
// bumped surface breaks it into glints, and the glow draws from it.
#include <algorithm>
#include <cmath>

#include "Painter.h"
#include "Sky.h"

namespace textures {
namespace {

constexpr int kSize = 128;

Rgba SunHighlight(const Direction& d) {
    const float c = std::max(0.0f, sky::CosToSun(d));
    const float core = std::pow(c, 1500.0f), highlight = 0.55f * std::pow(c, 120.0f), halo = 0.22f * std::pow(c, 12.0f);
    const float v = core + highlight + halo;
    return {std::min(1.0f, v), std::min(1.0f, v * 0.96f), std::min(1.0f, v * 0.85f), 1};
}

Painting PaintSunHighlight() {
    DdsTexture t;
    t.cube = true;
    for (Picture& face : PaintCube(kSize, SunHighlight)) t.faces.push_back(MipChain(std::move(face)));
    return DdsPainting(t);
}

const PainterRegistration kSunHighlight("Specular.dds", PaintSunHighlight);

}  // namespace
}  // namespace textures
