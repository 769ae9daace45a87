// The sun rays' and the plankton's textures as the build paints them: the looping caustic film,
// the shape of a shaft and the plankton flake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>

#include "TextureChecks.h"
#include "TextureDevice.h"

namespace pelagor::test {
namespace {

constexpr int kFrames = 32;


float MeanDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::fabs(Luminance(a[i]) - Luminance(b[i]));
    return float(sum / double(a.size()));
}

class RayTexturesTest : public TextureDeviceTest {
protected:
    // Level 0 of every caustic frame, "Caus01.dds" first, after checking each file's shape.
    std::vector<std::vector<uint32_t>> CausticFrames() const {
        std::vector<std::vector<uint32_t>> frames;
        for (int i = 1; i <= kFrames; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "Caus%02d.dds", i);
            SCOPED_TRACE(name);
            IDirect3DTexture9* texture = Load2D(TextureFile(name));
            EXPECT_NE(texture, nullptr);
            if (!texture) return {};
            D3DSURFACE_DESC desc{};
            texture->GetLevelDesc(0, &desc);
            EXPECT_EQ(desc.Width, 256u);
            EXPECT_EQ(desc.Height, 256u);
            EXPECT_EQ(desc.Format, D3DFMT_DXT1);
            EXPECT_EQ(texture->GetLevelCount(), 9u);
            frames.push_back(Texels(texture, 0));
            texture->Release();
        }
        return frames;
    }
};

// The shafts double what is behind them: grey 0.5 leaves it as it was. A shaft takes the film in
// vertical streaks, so the film may not lie below that grey (a streak of it would be a dark
// curtain) but by one of DXT1's steps: it sits at it where light spreads thin and far above it on
// the filaments.
TEST_F(RayTexturesTest, CausticFramesAreBrightFilamentsOnTheNeutralGreyThatTile) {
    const std::vector<std::vector<uint32_t>> frames = CausticFrames();
    ASSERT_EQ(frames.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i + 1);
        std::vector<float> luminance;
        double mean[3] = {0, 0, 0};
        for (uint32_t t : frames[size_t(i)]) {
            luminance.push_back(Luminance(t));
            mean[0] += Red(t), mean[1] += Green(t), mean[2] += Blue(t);
            ASSERT_GE(Luminance(t), 0.47f);
        }
        const size_t n = luminance.size();
        for (double& m : mean) {
            EXPECT_GE(m / double(n), 0.5);
            EXPECT_LT(m / double(n), 0.6);  // mostly the grey
        }
        std::sort(luminance.begin(), luminance.end());
        EXPECT_LT(luminance[n / 2], 0.53f);      // the dim ground hardly above the grey
        EXPECT_GT(luminance[n - 1], 0.9f);       // the filaments nearly double the light
        const float bright = float(luminance.end() - std::lower_bound(luminance.begin(), luminance.end(), 0.6f)) / float(n);
        EXPECT_GT(bright, 0.02f);                 // filaments, not sparks
        EXPECT_LT(bright, 0.2f);                  // thin, not blotches
        // No flat bands: the dim ground keeps a smooth spread of values.
        const size_t distinct = size_t(std::unique(luminance.begin(), luminance.end()) - luminance.begin());
        EXPECT_GT(distinct, 100u);
        EXPECT_TRUE(Tiles(frames[size_t(i)], 256, 1.05f));
    }
}

TEST_F(RayTexturesTest, CausticFilmLoopsWithoutAJump) {
    const std::vector<std::vector<uint32_t>> frames = CausticFrames();
    ASSERT_EQ(frames.size(), size_t(kFrames));
    std::vector<float> steps;
    for (int i = 0; i + 1 < kFrames; ++i) steps.push_back(MeanDifference(frames[size_t(i)], frames[size_t(i + 1)]));
    const auto [least, most] = std::minmax_element(steps.begin(), steps.end());
    const float loop = MeanDifference(frames[kFrames - 1], frames[0]);
    EXPECT_GT(*least, 0.005f);  // it moves every frame
    // From the last frame back to the first is a step like any other.
    EXPECT_GE(loop, 0.7f * *least);
    EXPECT_LE(loop, 1.3f * *most);
    // Far frames differ more than neighbours: the light flows rather than flickers.
    EXPECT_GT(MeanDifference(frames[0], frames[kFrames / 2]), 2 * *most);
}

TEST_F(RayTexturesTest, RayAlphaIsASoftBeamOfNeutralGrey) {
    IDirect3DTexture9* texture = Load2D(TextureFile("RayAlpha.dds"));
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    ASSERT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    const int w = int(desc.Width), h = int(desc.Height);
    EXPECT_EQ(texture->GetLevelCount(), UINT(std::log2(std::max(w, h)) + 1));
    const std::vector<uint32_t> texels = Texels(texture, 0);
    const auto alpha = [&](int x, int y) { return Alpha(texels[size_t(y * w + x)]); };
    // The colour is the grey the doubled multiply leaves unchanged.
    for (uint32_t t : texels) ASSERT_EQ(t & 0xFFFFFF, 0x808080u);
    // Brightest on the middle line, falling off evenly to both sides and to nothing at the edges.
    const int middle = w / 2, row = h / 3;
    EXPECT_GT(alpha(middle, row), 0.9f);
    EXPECT_NEAR(alpha(middle - w / 6, row), alpha(middle + w / 6 - 1, row), 0.03f);
    EXPECT_LT(alpha(middle + w / 6, row), 0.7f * alpha(middle, row));
    for (int y = 0; y < h; ++y) EXPECT_EQ(alpha(0, y) + alpha(w - 1, y), 0.0f) << y;
    // Fading at both ends.
    EXPECT_EQ(alpha(middle, 0), 0.0f);
    EXPECT_LT(alpha(middle, h - 1), 0.02f);
    EXPECT_GT(alpha(middle, 2 * h / 3), 0.2f);
    texture->Release();
}

TEST_F(RayTexturesTest, PlanktonIsASoftIrregularTranslucentSpeck) {
    IDirect3DTexture9* texture = Load2D(TextureFile("Plankton01.tga"));
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 64u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    const std::vector<uint32_t> texels = Texels(texture, 0);
    ASSERT_EQ(texels.size(), 64u * 64u);
    const auto alpha = [&](int x, int y) { return Alpha(texels[size_t(y * 64 + x)]); };
    float border = 0, densest = 0;
    for (int i = 0; i < 64; ++i) border = std::max({border, alpha(i, 0), alpha(i, 63), alpha(0, i), alpha(63, i)});
    for (uint32_t t : texels) densest = std::max(densest, Alpha(t));
    EXPECT_EQ(border, 0.0f);
    EXPECT_GT(densest, 0.5f);
    EXPECT_LT(densest, 1.0f);  // translucent even at its heart
    // Irregular: at one distance from the centre some directions are inside, others outside.
    float least = 1, most = 0;
    for (int k = 0; k < 32; ++k) {
        const float a = 6.2831853f * float(k) / 32;
        const float value = alpha(int(32 + 17 * std::cos(a)), int(32 + 17 * std::sin(a)));
        least = std::min(least, value), most = std::max(most, value);
    }
    EXPECT_GT(most - least, 0.15f);
    texture->Release();
}

}  // namespace
}  // namespace pelagor::test
