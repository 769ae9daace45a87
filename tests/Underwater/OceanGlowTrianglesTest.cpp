// Which dark triangles the ocean's glow pass must still draw: those that may hide a lit pixel.
#include <gtest/gtest.h>

#include <vector>

#include "Underwater/OceanGlowTriangles.h"

namespace pelagor::test {
namespace {

// A triangle as three clip-space corners.
struct Tri {
    D3DXVECTOR4 a, b, c;
};

// A flat triangle at device depth z over [x0, x1] x [y0, y1], w = 1.
Tri Flat(float x0, float x1, float y0, float y1, float z) {
    return {{x0, y0, z, 1}, {x1, y0, z, 1}, {x0, y1, z, 1}};
}

struct Case {
    const char* what;
    std::vector<Tri> before, after;  // dark triangles around the lit one
    size_t first, last;              // the range they widen it to
};

TEST(OceanGlowTrianglesTest, DarkTrianglesThatMayHideALitPixelAreDrawn) {
    const Tri litTriangle = Flat(-0.5f, 0.5f, -0.5f, 0.5f, 0.5f);
    const Tri nearOver = Flat(-0.2f, 0.2f, -0.2f, 0.2f, 0.3f);
    const Tri behind = Flat(-0.2f, 0.2f, -0.2f, 0.2f, 0.7f);
    const Tri nearBeside = Flat(0.7f, 0.9f, 0.7f, 0.9f, 0.3f);
    const Tri outOfView = {{2, 0, 0.3f, 1}, {3, 0, 0.3f, 1}, {2, 1, 0.3f, 1}};
    const Tri acrossTheEye = {{0, 0, 0.3f, 1}, {0.1f, 0, 0.3f, 1}, {0, 0.1f, -0.5f, -0.5f}};
    const Case cases[] = {
        {"nothing around", {}, {}, 0, 0},
        {"nearer over the lit part, before and after", {nearOver, behind}, {behind, nearOver}, 0, 4},
        {"behind, beside, out of view", {behind, nearBeside, outOfView}, {outOfView, nearBeside, behind}, 3, 3},
        {"only the nearest one before counts", {behind, nearOver, behind}, {}, 1, 3},
        {"across the eye plane", {acrossTheEye}, {acrossTheEye}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<D3DXVECTOR4> clip;
        std::vector<int32_t> triangles;
        const auto add = [&](const Tri& t) {
            for (const D3DXVECTOR4& p : {t.a, t.b, t.c}) {
                triangles.push_back(int32_t(clip.size()));
                clip.push_back(p);
            }
        };
        for (const Tri& t : c.before) add(t);
        add(litTriangle);
        for (const Tri& t : c.after) add(t);
        const size_t litAt = c.before.size();
        ocean_glow::LitTriangles lit{litAt, litAt, 0.5f, {-0.5f, -0.5f, 0.5f, 0.5f}};
        ocean_glow::WidenToHiders(clip, triangles, lit);
        EXPECT_EQ(lit.first, c.first);
        EXPECT_EQ(lit.last, c.last);
    }
}

}  // namespace
}  // namespace pelagor::test
