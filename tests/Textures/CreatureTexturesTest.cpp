// The creatures' skins, their scale layer and reflection, and the help panel's pictures, as the
// build paints them: formats, sizes and mip chains as the loaders see them, and what a viewer
// must see in them.
#include <gtest/gtest.h>

#include <cmath>

#include "../../tools/common/CreatureUnwrap.h"
#include "TextureChecks.h"
#include "TextureDevice.h"

namespace pelagor::test {
namespace {

namespace unwrap = creature_unwrap;


// The texels of one level as the file holds it, after checking format, size and levels.
struct Level {
    std::vector<uint32_t> texels;
    int width = 0, height = 0;
    uint32_t at(float u, float v) const {
        return texels[size_t(std::min(height - 1, int(v * float(height)))) * size_t(width) + size_t(std::min(width - 1, int(u * float(width))))];
    }
    // Body texel at a place along the body and an angle round it.
    uint32_t body(float along, float angle) const {
        const unwrap::Uv uv = unwrap::BodyUv(along, angle);
        return at(uv.u, uv.v);
    }
};

class CreatureTexturesTest : public TextureDeviceTest {
protected:
    Level Load(const std::string& name, D3DFORMAT format, UINT width, UINT height) {
        SCOPED_TRACE(name);
        Level level;
        IDirect3DTexture9* texture = Load2D(TextureFile(name));
        EXPECT_NE(texture, nullptr);
        if (!texture) return level;
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, format);
        EXPECT_EQ(desc.Width, width);
        EXPECT_EQ(desc.Height, height);
        UINT levels = 1;
        for (UINT edge = std::max(width, height); edge > 1; edge /= 2) ++levels;
        EXPECT_EQ(texture->GetLevelCount(), levels);
        level.texels = Texels(texture, 0);
        level.width = int(desc.Width), level.height = int(desc.Height);
        texture->Release();
        return level;
    }
};

struct Creature {
    const char* name;
    UINT width, height;
    bool normals;
};
constexpr Creature kCreatures[] = {
    {"Shark01", 512, 256, true},    {"Shark02", 512, 256, true},     {"Shark03", 512, 256, true},
    {"Scomber01", 256, 128, true}, {"Herring01", 256, 128, false}, {"Pilotfish01", 256, 128, false},
    {"Remora01", 256, 128, false},
};

TEST_F(CreatureTexturesTest, EverySkinLoadsWithUnitNormalsAndAGreyMask) {
    for (const Creature& c : kCreatures) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        EXPECT_FALSE(Load(name + "Skin.dds", D3DFMT_DXT1, c.width, c.height).texels.empty());
        const Level mask = Load(name + "SkinMask.dds", D3DFMT_X8R8G8B8, c.width, c.height);
        for (uint32_t t : mask.texels) ASSERT_TRUE(Red(t) == Green(t) && Green(t) == Blue(t)) << "the mask is grey";
        if (!c.normals) {
            EXPECT_TRUE(TextureFile(name + "SkinNormal.dds").empty());
            continue;
        }
        const Level normals = Load(name + "SkinNormal.dds", D3DFMT_DXT1, c.width, c.height);
        float worst = 0, slope = 0;
        double off = 0;
        for (uint32_t t : normals.texels) {
            const float x = Red(t) * 2 - 1, y = Green(t) * 2 - 1, z = Blue(t) * 2 - 1;
            const float length = std::sqrt(x * x + y * y + z * z);
            worst = std::max(worst, std::fabs(length - 1));
            off += std::fabs(length - 1);
            slope = std::max(slope, std::hypot(x, y));
            ASSERT_GT(z, 0) << "normals face out of the skin";
        }
        // Block compression shortens a few where the relief is sharp; the skin effect renormalises.
        EXPECT_LT(off / double(normals.texels.size()), 0.03);
        EXPECT_LT(worst, 0.3f);
        EXPECT_GT(slope, 0.3f) << "the relief shows";
    }
}

TEST_F(CreatureTexturesTest, SharksAreDarkAboveAndPaleBelowAndMirrorMostOnTheirFlanks) {
    for (const char* shark : {"Shark01", "Shark02", "Shark03"}) {
        SCOPED_TRACE(shark);
        const Level skin = Load(std::string(shark) + "Skin.dds", D3DFMT_DXT1, 512, 256);
        const Level mask = Load(std::string(shark) + "SkinMask.dds", D3DFMT_X8R8G8B8, 512, 256);
        ASSERT_FALSE(skin.texels.empty());
        ASSERT_FALSE(mask.texels.empty());
        for (float along : {0.1f, 0.4f, 0.7f, 0.95f}) {
            EXPECT_LT(Luminance(skin.body(along, 0)), Luminance(skin.body(along, unwrap::kPi)) - 0.3f) << along;
            for (float flank : {unwrap::kPi / 2, 3 * unwrap::kPi / 2}) {
                EXPECT_GT(Red(mask.body(along, flank)), Red(mask.body(along, 0)) + 0.2f) << along;
                EXPECT_GT(Red(mask.body(along, flank)), Red(mask.body(along, unwrap::kPi)) + 0.2f) << along;
            }
        }
    }
}

// The span of brightness along one line of the body, between two places along it.
float Contrast(const Level& skin, float angle, float from, float to) {
    float lo = 1, hi = 0;
    for (int x = 0; x < skin.width; ++x) {
        const float along = (float(x) + 0.5f) / float(skin.width);
        if (along < from || along > to) continue;
        lo = std::min(lo, Luminance(skin.body(along, angle))), hi = std::max(hi, Luminance(skin.body(along, angle)));
    }
    return hi - lo;
}

// Dark runs along one line of the body, from the snout to the tail.
int DarkRuns(const Level& skin, float angle, float from, float to) {
    int runs = 0;
    bool dark = false;
    float lo = 1, hi = 0;
    for (int x = 0; x < skin.width; ++x) {
        const float along = (float(x) + 0.5f) / float(skin.width);
        if (along < from || along > to) continue;
        lo = std::min(lo, Luminance(skin.body(along, angle))), hi = std::max(hi, Luminance(skin.body(along, angle)));
    }
    const float threshold = (lo + hi) / 2;
    for (int x = 0; x < skin.width; ++x) {
        const float along = (float(x) + 0.5f) / float(skin.width);
        if (along < from || along > to) continue;
        const bool now = Luminance(skin.body(along, angle)) < threshold;
        runs += now && !dark;
        dark = now;
    }
    return runs;
}

TEST_F(CreatureTexturesTest, EachFishShowsItsMarkings) {
    const Level mackerel = Load("Scomber01Skin.dds", D3DFMT_DXT1, 256, 128);
    const Level herring = Load("Herring01Skin.dds", D3DFMT_DXT1, 256, 128);
    const Level pilot = Load("Pilotfish01Skin.dds", D3DFMT_DXT1, 256, 128);
    const Level remora = Load("Remora01Skin.dds", D3DFMT_DXT1, 256, 128);
    const float flank = unwrap::kPi / 2;
    // Mackerel: many dark bars across a green-blue back over a silver belly.
    EXPECT_GE(DarkRuns(mackerel, 0.6f, 0.25f, 1.0f), 12);
    const uint32_t back = mackerel.body(0.5f, 0.3f);
    EXPECT_GT(Green(back), Red(back));
    EXPECT_GT(Luminance(mackerel.body(0.5f, unwrap::kPi * 0.8f)), 0.7f);
    // Herring: blue back, bright silver flanks.
    const uint32_t herringBack = herring.body(0.5f, 0);
    EXPECT_GT(Blue(herringBack), Red(herringBack) + 0.15f);
    EXPECT_GT(Luminance(herring.body(0.5f, flank * 1.2f)), 0.65f);
    // Pilot fish: exactly five dark bands down the flank.
    EXPECT_EQ(DarkRuns(pilot, flank, 0.05f, 1.0f), 5);
    // Sharksucker: the disc's crosswise ridges on top of the head, a plain back behind it.
    // Beside the disc's mid line, which is plain.
    const float besideMidLine = 0.15f;
    EXPECT_GE(DarkRuns(remora, besideMidLine, 0.05f, 0.26f), 10);
    EXPECT_GT(Contrast(remora, besideMidLine, 0.05f, 0.26f), 0.3f);
    EXPECT_LT(Contrast(remora, 0, 0.4f, 0.9f), 0.1f);
}

TEST_F(CreatureTexturesTest, ScaleLayerTilesWithPartialAlpha) {
    const Level scales = Load("FishScales01.dds", D3DFMT_A8R8G8B8, 128, 128);
    ASSERT_FALSE(scales.texels.empty());
    EXPECT_TRUE(Tiles(scales.texels, 128));
    float lo = 1, hi = 0;
    for (uint32_t t : scales.texels) lo = std::min(lo, Alpha(t)), hi = std::max(hi, Alpha(t));
    EXPECT_GT(lo, 0.05f) << "the layer always adds a little sheen";
    EXPECT_LT(hi, 0.7f) << "the skin's own colour always shows";
    EXPECT_GT(hi - lo, 0.25f) << "the rims stand out";
}

TEST_F(CreatureTexturesTest, SkinReflectionIsBrightAboveAndBlueGreenBelow) {
    IDirect3DCubeTexture9* cube = LoadCube(TextureFile("SkinEnv01.dds"));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetLevelCount(), 6u);
    D3DSURFACE_DESC desc{};
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 32u);
    const std::vector<uint32_t> up = Texels(cube, D3DCUBEMAP_FACE_POSITIVE_Y, 0);
    const std::vector<uint32_t> down = Texels(cube, D3DCUBEMAP_FACE_NEGATIVE_Y, 0);
    const std::vector<uint32_t> side = Texels(cube, D3DCUBEMAP_FACE_POSITIVE_Z, 0);
    EXPECT_GT(Luminance(up[16 * 32 + 16]), 0.9f);
    EXPECT_GT(Luminance(side[8 * 32 + 16]), Luminance(side[24 * 32 + 16]));
    const uint32_t deep = down[16 * 32 + 16];
    EXPECT_LT(Luminance(deep), 0.25f);
    EXPECT_GT(Green(deep), 2 * Red(deep));
    EXPECT_GT(Blue(deep), 2 * Red(deep));
    cube->Release();
}

TEST_F(CreatureTexturesTest, HelpPicturesLoadFromTheirResources) {
    struct Picture {
        int id;
        UINT width, height;
        bool alpha;
    };
    for (const Picture& p : {Picture{209, 64, 80, false}, Picture{211, 64, 80, true}, Picture{210, 48, 80, false},
                             Picture{212, 48, 80, true}}) {
        SCOPED_TRACE(p.id);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromResourceA(m_device, nullptr, MAKEINTRESOURCEA(p.id), &texture), D3D_OK);
        texture->Release();
        // Again at the file's own size, to read it back texel for texel.
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXCreateTextureFromResourceExA(m_device, nullptr, MAKEINTRESOURCEA(p.id), D3DX_DEFAULT_NONPOW2,
                                                   D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                   D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, &info, nullptr, &texture),
                  D3D_OK);
        EXPECT_EQ(info.Width, p.width);
        EXPECT_EQ(info.Height, p.height);
        EXPECT_EQ(info.ImageFileFormat, p.alpha ? D3DXIFF_TGA : D3DXIFF_JPG);
        const std::vector<uint32_t> texels = Texels(texture, 0);
        texture->Release();
        ASSERT_EQ(texels.size(), size_t(p.width) * p.height);
        // The top left corner lies outside both shapes; the middle of the lower half is on the key
        // or the mouse's body, light and opaque. The TGA's picture stands up the right way.
        const uint32_t corner = texels[0], inside = texels[size_t(p.height * 3 / 4) * p.width + p.width * 3 / 5];
        EXPECT_GT(Luminance(inside), Luminance(corner) + 0.3f);
        if (p.alpha) {
            EXPECT_EQ(Alpha(corner), 0.0f);
            EXPECT_EQ(Alpha(inside), 1.0f);
        } else {
            EXPECT_NEAR(Luminance(corner), 0.36f, 0.03f);
        }
    }
}

}  // namespace
}  // namespace pelagor::test
