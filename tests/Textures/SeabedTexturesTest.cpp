// The sea floor's sand and rock as the build paints them: DXT1 with full mip chains, seamless
// when they repeat, and coloured as what they show.
#include <gtest/gtest.h>

#include <cmath>

#include "TextureChecks.h"
#include "TextureDevice.h"

namespace pelagor::test {
namespace {

struct MeanColor {
    double r = 0, g = 0, b = 0, spread = 0;  // spread: standard deviation of the luminance
};

MeanColor Measure(const std::vector<uint32_t>& texels) {
    MeanColor m;
    double l = 0, l2 = 0;
    for (uint32_t t : texels) {
        m.r += Red(t), m.g += Green(t), m.b += Blue(t);
        const double lum = 0.3 * Red(t) + 0.59 * Green(t) + 0.11 * Blue(t);
        l += lum, l2 += lum * lum;
    }
    const double n = double(texels.size());
    m.r /= n, m.g /= n, m.b /= n;
    m.spread = std::sqrt(std::max(0.0, l2 / n - (l / n) * (l / n)));
    return m;
}

class SeabedTexturesTest : public TextureDeviceTest {
protected:
    // Loads the ground texture and checks what every one shares; the top level's colours.
    MeanColor Ground(const char* name) {
        IDirect3DTexture9* texture = Load2D(TextureFile(name));
        EXPECT_NE(texture, nullptr);
        if (!texture) return {};
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, D3DFMT_DXT1);
        EXPECT_EQ(desc.Width, 512u);
        EXPECT_EQ(desc.Height, 512u);
        EXPECT_EQ(texture->GetLevelCount(), 10u);
        const std::vector<uint32_t> texels = Texels(texture, 0);
        EXPECT_TRUE(Tiles(texels, 512));
        // The smallest level keeps the picture's mean colour: mips do not darken or shift it.
        const MeanColor top = Measure(texels), last = Measure(Texels(texture, 9));
        EXPECT_NEAR(last.r, top.r, 0.03);
        EXPECT_NEAR(last.g, top.g, 0.03);
        texture->Release();
        EXPECT_GT(top.spread, 0.03) << "relief shows";
        return top;
    }
};

TEST_F(SeabedTexturesTest, SandIsWarmAndRockIsGreyTheSecondGreener) {
    const MeanColor sand = Ground("Sand01.dds"), rock1 = Ground("Rock01.dds"), rock2 = Ground("Rock02.dds");
    EXPECT_GT(sand.r, sand.g);
    EXPECT_GT(sand.g, sand.b + 0.08);
    EXPECT_GT(sand.r + sand.g + sand.b, rock1.r + rock1.g + rock1.b) << "sand is the brighter ground";
    EXPECT_LT(std::fabs(rock1.r - rock1.g), 0.06) << "stone is near grey";
    EXPECT_GT(rock2.g / rock2.r, rock1.g / rock1.r + 0.05);
}

}  // namespace
}  // namespace pelagor::test
