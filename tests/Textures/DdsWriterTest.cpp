// The texture generator's DDS files as the device's loaders read them, and its noise tiling.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "Dds.h"
#include "Noise.h"
#include "TextureDevice.h"

namespace pelagor::test {
namespace {

using textures::DdsFormat;
using textures::DdsTexture;
using textures::Picture;
using textures::Rgba;

// Left half red, right half blue over a green ramp; alpha rises with the row.
Picture DdsWriterPicture(int w, int h) {
    // A texel's v is taken at its centre, so row 7 of 8 gets 7.5/8 = 15/16. Green and alpha share
    // that v, so one bottom-row texel checks both ramps against the same number.
    return textures::PaintPicture(w, h, [](float u, float v) {
        return u < 0.5f ? Rgba{1, v, 0, v} : Rgba{0, v, 1, v};
    });
}

class DdsWriterTest : public TextureDeviceTest {};

TEST_F(DdsWriterTest, EveryFormatLoadsWithItsSizeLevelsAndTexels) {
    struct Case {
        DdsFormat format;
        D3DFORMAT loaded;
        float tolerance;  // block compression loses some colour
        bool colour, alpha;
    };
    // The 0.003 tolerance is less than one 8-bit step (1/255, about 0.0039). 15/16 is stored as
    // 239, which reads back as 0.9373; 240 would read as 0.9412 and fail. kL8 has both flags off
    // because its grey gets a check of its own below.
    const Case cases[] = {
        {DdsFormat::kA8R8G8B8, D3DFMT_A8R8G8B8, 0.003f, true, true},
        {DdsFormat::kX8R8G8B8, D3DFMT_X8R8G8B8, 0.003f, true, false},
        {DdsFormat::kL8, D3DFMT_L8, 0.003f, false, false},
        {DdsFormat::kA8, D3DFMT_A8, 0.003f, false, true},
        {DdsFormat::kDxt1, D3DFMT_DXT1, 0.08f, true, false},
        {DdsFormat::kDxt5, D3DFMT_DXT5, 0.08f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        DdsTexture t;
        t.format = c.format;
        t.faces.push_back(textures::MipChain(DdsWriterPicture(16, 8)));
        const std::vector<uint8_t> file = textures::EncodeDds(t);
        IDirect3DTexture9* texture = Load2D(file);
        // A null texture ends the whole test, not just this case, so the formats further down the
        // table are not tried.
        ASSERT_NE(texture, nullptr);
        // The chain is 16x8, 8x4, 4x2, 2x1 and 1x1: the short side stays at 1 while the long side
        // goes on halving.
        EXPECT_EQ(texture->GetLevelCount(), 5u);  // 16x8 down to 1x1
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, c.loaded);
        EXPECT_EQ(desc.Width, 16u);
        EXPECT_EQ(desc.Height, 8u);
        texture->GetLevelDesc(4, &desc);
        EXPECT_EQ(desc.Width, 1u);
        const std::vector<uint32_t> texels = Texels(texture, 0);
        ASSERT_EQ(texels.size(), 128u);
        // Columns 1 and 14 lie well away from the change of colour at column 8. In the DXT formats
        // their 4x4 blocks (columns 0 to 3 and 12 to 15) hold a single red or blue half, so
        // compression has only the green ramp to approximate.
        const uint32_t left = texels[7 * 16 + 1], right = texels[7 * 16 + 14];  // bottom row: v = 15/16
        if (c.colour) {
            EXPECT_NEAR(Red(left), 1.0f, c.tolerance);
            EXPECT_NEAR(Blue(right), 1.0f, c.tolerance);
            EXPECT_NEAR(Green(left), 15.0f / 16, c.tolerance);
            EXPECT_NEAR(Red(right), 0.0f, c.tolerance);
        }
        // A luminance texel reads back with red, green and blue equal. Expecting 1.0 on the left
        // half means the grey is the picture's red channel: a weighted brightness of red 1 and
        // green 15/16 would come to about 0.85.
        if (c.format == DdsFormat::kL8) {
            EXPECT_NEAR(Red(left), 1.0f, c.tolerance);
        }
        if (c.alpha) {
            EXPECT_NEAR(Alpha(left), 15.0f / 16, c.tolerance);
        }
        texture->Release();
    }
}

// Six different plain colours make a swapped face show. Reading the last level also shows that a
// face's chain is stored whole, since a wrong offset between faces would bring in a neighbour's
// colour.
TEST_F(DdsWriterTest, CubeFacesKeepTheirOrderAndChains) {
    const Rgba colours[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    DdsTexture t;
    t.cube = true;
    for (const Rgba& c : colours) t.faces.push_back(textures::MipChain(textures::PaintPicture(8, 8, [&](float, float) { return c; })));
    IDirect3DCubeTexture9* cube = LoadCube(textures::EncodeDds(t));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetLevelCount(), 4u);
    for (int f = 0; f < 6; ++f) {
        // Face numbers 0 to 5 are Direct3D's +X, -X, +Y, -Y, +Z, -Z, so the order of `faces` must
        // be the same. Level 3 of an 8x8 face is its single 1x1 texel.
        const std::vector<uint32_t> texels = Texels(cube, D3DCUBEMAP_FACES(f), 3);
        ASSERT_EQ(texels.size(), 1u);
        // Channels are exactly 0 or 1, so the product with 255 needs no rounding and the match can
        // be exact: face 3, {1, 1, 0}, gives 0xFFFF00. The mask leaves alpha out.
        EXPECT_EQ(texels[0] & 0xFFFFFF, (uint32_t(colours[f].r * 255) << 16) | (uint32_t(colours[f].g * 255) << 8) |
                                            uint32_t(colours[f].b * 255)) << f;
    }
    cube->Release();
}

// Needs no device, as the encoder must throw before there is a file to load. Each texture breaks
// one rule and is otherwise well formed, so no refusal can hide behind another.
TEST(DdsWriterShapeTest, FacesThatMakeNoTextureAreRefused) {
    const auto chain = [](int w, int h) { return textures::MipChain(Picture(w, h)); };
    DdsTexture twoFaces;
    twoFaces.faces = {chain(4, 4), chain(4, 4)};
    DdsTexture oblongCube;
    oblongCube.cube = true;
    oblongCube.faces.assign(6, chain(8, 4));
    DdsTexture unevenCube;
    unevenCube.cube = true;
    unevenCube.faces.assign(6, chain(8, 8));
    // Five faces keep four levels and the last has three.
    unevenCube.faces[5].pop_back();
    DdsTexture badLevel;
    badLevel.faces = {chain(8, 8)};
    // Level 1 of an 8x8 picture must be 4x4.
    badLevel.faces[0][1] = Picture(3, 3);
    DdsTexture empty;
    empty.faces = {{}};
    for (const DdsTexture* t : {&twoFaces, &oblongCube, &unevenCube, &badLevel, &empty})
        EXPECT_THROW(textures::EncodeDds(*t), std::invalid_argument);
}

TEST(TextureNoiseTest, TileableHelpersMeetThemselvesAcrossTheEdges) {
    const std::vector<textures::Wave> waves = textures::WaveSpectrum(20, 0.5f, 1.0f, 2, 12, 9);
    ASSERT_EQ(waves.size(), 20u);
    // The helpers repeat over the unit square, so coordinates 0 and 1 are the same place. Each is
    // tried across one axis only, with t as the place along that edge.
    for (float t : {0.0f, 0.13f, 0.5f, 0.77f}) {
        EXPECT_NEAR(textures::TileNoise(0, t, 5, 3), textures::TileNoise(1, t, 5, 3), 1e-5f);
        EXPECT_NEAR(textures::TileFbm(t, 0, 3, 5, 0.5f, 1), textures::TileFbm(t, 1, 3, 5, 0.5f, 1), 1e-5f);
        EXPECT_NEAR(textures::TileRidged(0, t, 7, 3, 0.5f, 2), textures::TileRidged(1, t, 7, 3, 0.5f, 2), 1e-5f);
        const textures::CellDistances a = textures::TileCells(0, t, 6, 4), b = textures::TileCells(1, t, 6, 4);
        EXPECT_NEAR(a.nearest, b.nearest, 1e-4f);
        EXPECT_NEAR(a.second, b.second, 1e-4f);
        EXPECT_NEAR(textures::WaveHeight(waves, t, 0), textures::WaveHeight(waves, t, 1), 1e-3f);
    }
    // Different seeds paint different noise.
    EXPECT_NE(textures::TileNoise(0.3f, 0.6f, 5, 3), textures::TileNoise(0.3f, 0.6f, 5, 4));
}

}  // namespace
}  // namespace pelagor::test
