// The water's textures as the build paints them: their shapes and formats, and what the ocean
// shader needs of their pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "TextureChecks.h"
#include "TextureDevice.h"

namespace pelagor::test {
namespace {


// Sums in double and narrows to float only at the end, so rounding does not build up over the
// 16384 texels of a 128 x 128 face. An empty list would divide 0 by 0 and give NaN.
float MeanLuminance(const std::vector<uint32_t>& texels) {
    double sum = 0;
    for (uint32_t t : texels) sum += Luminance(t);
    return float(sum / double(texels.size()));
}

class WaterTexturesTest : public TextureDeviceTest {};

TEST_F(WaterTexturesTest, EnvironmentIsABrightSkyWindowAboveADarkDeep) {
    IDirect3DCubeTexture9* cube = LoadCube(TextureFile("Environment.dds"));
    ASSERT_NE(cube, nullptr);
    // A full chain from 128 down to 1 has 8 levels.
    EXPECT_EQ(cube->GetLevelCount(), 8u);
    D3DSURFACE_DESC desc{};
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    const std::vector<uint32_t> up = Texels(cube, D3DCUBEMAP_FACE_POSITIVE_Y, 0);
    const std::vector<uint32_t> down = Texels(cube, D3DCUBEMAP_FACE_NEGATIVE_Y, 0);
    const std::vector<uint32_t> side = Texels(cube, D3DCUBEMAP_FACE_POSITIVE_X, 0);
    // Texels are stored row by row, so row 64, column 64 is index 8256, next to the middle of the
    // face.
    EXPECT_GT(Luminance(up[64 * 128 + 64]), 0.75f);  // the zenith
    EXPECT_GT(MeanLuminance(up), 5 * MeanLuminance(down));
    EXPECT_LT(MeanLuminance(down), 0.1f);
    // Each side darkens from the horizon's blue-green into the deep.
    const uint32_t horizon = side[63 * 128 + 64], below = side[127 * 128 + 64];
    // Rows of a side face run downwards: row 63 of 0 to 127 lies just above the horizon and row
    // 127 at the bottom edge.
    EXPECT_GT(Luminance(horizon), Luminance(below));
    EXPECT_GT(Green(horizon), Red(horizon));
    EXPECT_GT(Blue(horizon), Red(horizon));
    cube->Release();
}

TEST_F(WaterTexturesTest, SpecularHoldsOnlyTheSunAndItsHalo) {
    IDirect3DCubeTexture9* cube = LoadCube(TextureFile("Specular.dds"));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetLevelCount(), 8u);
    float brightest = 0;
    // Stays -1 if no texel is brighter than 0, so an all-black cube also fails the face check
    // below.
    int brightestFace = -1;
    size_t dark = 0, all = 0;
    for (int f = 0; f < 6; ++f)
        for (uint32_t t : Texels(cube, D3DCUBEMAP_FACES(f), 0)) {
            // The strict comparison keeps the first face in face order when two are equally
            // bright.
            if (Luminance(t) > brightest) brightest = Luminance(t), brightestFace = f;
            dark += Luminance(t) < 0.02f;
            ++all;
        }
    EXPECT_GT(brightest, 0.95f);
    EXPECT_EQ(brightestFace, int(D3DCUBEMAP_FACE_POSITIVE_Y));
    // Whole-number arithmetic: six 128 x 128 faces give 98304 texels, so more than 73728 of them
    // must be dark.
    EXPECT_GT(dark, all * 3 / 4);
    cube->Release();
}

TEST_F(WaterTexturesTest, BumpMapsTileAndAverageAnUpwardNormal) {
    // Collects the mean colour of each map across the loop, because the shader's formula is
    // checked on the sum of all three.
    float summed[3] = {0, 0, 0};
    for (const char* name : {"Bump1.dds", "Bump2.dds", "Bump3.dds"}) {
        SCOPED_TRACE(name);
        IDirect3DTexture9* texture = Load2D(TextureFile(name));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetLevelCount(), 9u);
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(desc.Width, 256u);
        EXPECT_EQ(desc.Height, 256u);
        const std::vector<uint32_t> texels = Texels(texture, 0);
        double mean[3] = {0, 0, 0}, slope = 0;
        for (uint32_t t : texels) {
            mean[0] += Red(t), mean[1] += Green(t), mean[2] += Blue(t);
            // A red of 0.5 stands for no slope, so red x 2 - 1 unpacks it: 0.6 gives 0.2. The
            // absolute value keeps opposite slopes from cancelling.
            slope += std::fabs(Red(t) * 2 - 1);
        }
        for (int i = 0; i < 3; ++i) summed[i] += float(mean[i] / double(texels.size()));
        EXPECT_GT(slope / double(texels.size()), 0.05);  // ripples, not a flat sheet
        EXPECT_TRUE(Tiles(texels, 256));
        // The smallest levels still point up.
        const std::vector<uint32_t> last = Texels(texture, 8);
        // Level 8 of a 256-texel map is 1 x 1, so this is its only texel. A blue of 0.9 unpacks to
        // 0.8.
        EXPECT_GT(Blue(last[0]), 0.9f);
        texture->Release();
    }
    // What the shader makes of the three: sum x 0.666 - 1.
    EXPECT_NEAR(summed[0] * 0.666f - 1, 0.0f, 0.03f);
    // Three level means of 0.5 add up to 1.5, and 1.5 x 0.666 - 1 is -0.001, well within the
    // tolerance.
    EXPECT_NEAR(summed[1] * 0.666f - 1, 0.0f, 0.03f);
    EXPECT_GT(summed[2] * 0.666f - 1, 0.8f);
}

TEST_F(WaterTexturesTest, DiffuseTilesAsBlueGreenRipplesAThirdAsBright) {
    IDirect3DTexture9* texture = Load2D(TextureFile("Water_Diffuse.dds"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), 9u);
    const std::vector<uint32_t> texels = Texels(texture, 0);
    ASSERT_EQ(texels.size(), 256u * 256u);
    double r = 0, g = 0, b = 0, l2 = 0;
    for (uint32_t t : texels) r += Red(t), g += Green(t), b += Blue(t), l2 += double(Luminance(t)) * Luminance(t);
    // Uses the channel sums, so it must come before they are divided by n. The weights have to
    // agree with those of Luminance, or the spread computed below is wrong.
    const double n = double(texels.size()), mean = (0.3 * r + 0.59 * g + 0.11 * b) / n;
    r /= n, g /= n, b /= n;
    // Three samples add up to a clear blue-green.
    EXPECT_GT(g, 1.5 * r);
    EXPECT_GT(b, 1.5 * r);
    EXPECT_GT(3 * g, 0.3);
    EXPECT_LT(3 * g, 0.75);
    // The root of the mean square less the squared mean is the standard deviation of the
    // luminance; a flat colour would give about 0.
    EXPECT_GT(std::sqrt(l2 / n - mean * mean), 0.01);  // ripples show
    EXPECT_TRUE(Tiles(texels, 256));
    texture->Release();
}

}  // namespace
}  // namespace pelagor::test
