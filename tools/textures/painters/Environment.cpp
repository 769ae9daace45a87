// "Environment.dds": the world a diver sees looking up through the surface. A bright window of
// sky overhead with the sun in it, a ring of light where the window ends, blue-green water
// around it that darkens below the horizon into the deep.
#include <algorithm>
#include <cmath>

#include "Noise.h"
#include "Painter.h"
#include "Sky.h"

namespace textures {
namespace {

constexpr int kSize = 128;
constexpr float kWindowEdge = 0.66f;  // sine of the elevation where the sky window ends

Rgba Lerp(const Rgba& a, const Rgba& b, float t) {
    return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t), 1};
}

Rgba Environment(const Direction& d) {
    const Rgba zenith{0.80f, 0.95f, 0.98f}, windowRim{0.55f, 0.85f, 0.88f};
    const Rgba shallow{0.10f, 0.42f, 0.48f}, horizon{0.04f, 0.24f, 0.32f}, deep{0.0f, 0.03f, 0.07f};
    const float e = d.y;
    Rgba c;
    if (e >= 0) {
        // Water around the window brightens towards it; the window itself is sky.
        const float toWindow = SmoothStep(0.0f, kWindowEdge, e);
        c = Lerp(horizon, shallow, toWindow * toWindow);
        const float inside = SmoothStep(kWindowEdge - 0.04f, kWindowEdge + 0.03f, e);
        const Rgba sky = Lerp(windowRim, zenith, SmoothStep(kWindowEdge, 1.0f, e));
        c = Lerp(c, sky, inside);
        // Clouds drift through the window, faintly.
        const float cloud = std::max(0.0f, Fbm3(d.x * 3.0f, d.y * 3.0f, d.z * 3.0f, 4, 0.5f, 11));
        c.r += inside * cloud * 0.18f, c.g += inside * cloud * 0.12f, c.b += inside * cloud * 0.08f;
        // The window's edge gathers the whole horizon into a bright ring.
        const float ring = std::exp(-std::pow((e - kWindowEdge) / 0.035f, 2.0f));
        c.r += ring * 0.22f, c.g += ring * 0.30f, c.b += ring * 0.28f;
        // Shafts of light hang below the window, strongest under the sun.
        const float azimuth = std::atan2(d.z, d.x);
        const float shafts = std::max(0.0f, Fbm3(std::cos(azimuth) * 6.0f, std::sin(azimuth) * 6.0f, 1.7f, 3, 0.55f, 23));
        const float belowWindow = (1 - inside) * SmoothStep(0.05f, kWindowEdge, e);
        const float sunSide = 0.6f + 0.4f * std::max(0.0f, sky::CosToSun(d));
        c.r += belowWindow * shafts * 0.10f * sunSide, c.g += belowWindow * shafts * 0.22f * sunSide,
            c.b += belowWindow * shafts * 0.20f * sunSide;
    } else {
        const float down = std::pow(-e, 0.6f);
        c = Lerp(horizon, deep, down);
    }
    // The sun itself, with a small bloom around it.
    const float cosSun = std::max(0.0f, sky::CosToSun(d));
    const float sun = std::pow(cosSun, 900.0f) + 0.25f * std::pow(cosSun, 60.0f);
    c.r += sun, c.g += sun * 0.97f, c.b += sun * 0.88f;
    c.r = std::min(c.r, 1.0f), c.g = std::min(c.g, 1.0f), c.b = std::min(c.b, 1.0f);
    return c;
}

Painting PaintEnvironment() {
    DdsTexture t;
    t.cube = true;
    for (Picture& face : PaintCube(kSize, Environment)) t.faces.push_back(MipChain(std::move(face)));
    return DdsPainting(t);
}

const PainterRegistration kEnvironment("Environment.dds", PaintEnvironment);

}  // namespace
}  // namespace textures
