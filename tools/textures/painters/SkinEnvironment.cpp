// "SkinEnv01.dds": what the creatures' skins mirror, a small cube (32 per face, full mips): the
// bright window of the surface straight above, blue-green water round the horizon darkening into
// the deep below. +Y is up, as in the water's own sky.
#include <algorithm>
#include <array>
#include <cmath>

#include "Noise.h"
#include "Painter.h"

namespace textures {
namespace {

Painting PaintSkinEnvironment() {
    std::array<Picture, 6> faces = PaintCube(32, [](Direction d) {
        const float up = d.y;
        // Water: from the lit blue-green at the horizon to the dark deep.
        const float depth = SmoothStep(0.1f, -0.9f, up);
        Rgba c = {Mix(0.20f, 0.02f, depth), Mix(0.50f, 0.14f, depth), Mix(0.54f, 0.18f, depth), 1};
        // Above: brighter towards the surface, and the window of the sky, softly rippled.
        const float lift = SmoothStep(0.0f, 1.0f, up);
        c = {Mix(c.r, 0.45f, lift), Mix(c.g, 0.74f, lift), Mix(c.b, 0.76f, lift), 1};
        const float ripple = 0.06f * Fbm3(d.x * 3, d.y * 3, d.z * 3, 3, 0.5f, 5);
        const float window = SmoothStep(0.62f, 0.9f, up + ripple);
        return Rgba{Mix(c.r, 0.93f, window), Mix(c.g, 0.98f, window), Mix(c.b, 1.0f, window), 1};
    });
    DdsTexture t;
    t.format = DdsFormat::kX8R8G8B8;
    t.cube = true;
    for (Picture& face : faces) t.faces.push_back(MipChain(std::move(face)));
    return DdsPainting(t);
}

const PainterRegistration kSkinEnvironment("SkinEnv01.dds", PaintSkinEnvironment);

}  // namespace
}  // namespace textures
