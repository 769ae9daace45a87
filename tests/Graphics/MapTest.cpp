/*
 * These tests cover what a map does around its textures: choosing the current frame, reading pack
 * entries, sharing textures through the scene's cache, shrinking requested sizes and building the
 * texture matrix. Frames come either from AddFrames, which needs no picture data, or from
 * LoadFromPack and LoadCombined with pictures made in memory. The cameras, the size modifier and
 * the level count are set through static functions of Map and so apply to maps in general, not to
 * a single object. UpdateTransform must run before a matrix, drift or transform flag is read, as
 * it computes them from the animation and the cameras.
 */
#include <gtest/gtest.h>

#include "Engine/Map.h"
#include "Engine/MapLoaders.h"
#include "Engine/TextureSizeModifier.h"
#include "Graphics/MapSettings.h"
#include "MapTestSupport.h"
#include "Utils/ProcessWideTesting.h"

using namespace pelagor::test;

namespace {

class MapTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ResetProcessWide<CMapSettings>();
    }
    void TearDown() override {
        // The fixture still owns the reference that CreateTexture returned for each frame. It
        // gives these up before the base class takes down the device.
        for (IDirect3DTexture9* t : m_frames) t->Release();
        ResetProcessWide<CMapSettings>();
        DeviceTest::TearDown();
    }
    // Three small textures as frames.
    void AddFrames(Map& map, int count) {
        // ASSERT_EQ leaves only this helper when it fails, so the calling test goes on with fewer
        // frames.
        for (int i = 0; i < count; ++i) {
            IDirect3DTexture9* t = nullptr;
            ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
            m_frames.push_back(t);
            map.AddTexture(t);
        }
    }
    // Kept in the order added, so m_frames[i] is the map's frame i when a test fills one map.
    std::vector<IDirect3DTexture9*> m_frames;
};

}  // namespace

TEST_F(MapTest, FrameIndexFollowsRateClockAndFixedFrame) {
    DiffuseMap map;
    AddFrames(map, 3);
    EXPECT_EQ(map.CurrentFrameIndex(), 0);  // no frame rate

    map.SetFrameRate(2);
    map.SetFrameTime(-1.6f);  // the clock reads 1.6 s: int(3.2) mod 3
    EXPECT_EQ(map.CurrentFrameIndex(), 0);
    map.SetFixedFrame(1);
    // A fixed frame takes precedence over the clock, which would still give frame 0 here.
    EXPECT_EQ(map.CurrentFrameIndex(), 1);
    EXPECT_EQ(map.GetCurrentTexture(), m_frames[1]);

    // A negative frame is taken as unsigned: 4294967295 mod 3 = 0, 4294967294 mod 3 = 2.
    map.SetFixedFrame(-1);
    // Setting -1 removes the fixed frame and the clock decides again. A frame time of 1.5 makes
    // the clock read -1.5, which truncates to -1 before the unsigned modulo.
    map.SetFrameRate(1);
    map.SetFrameTime(1.5f);
    EXPECT_EQ(map.CurrentFrameIndex(), 0);
    map.SetFrameTime(2.5f);
    EXPECT_EQ(map.CurrentFrameIndex(), 2);

    // A fixed frame past the list: no texture.
    map.SetFixedFrame(5);
    // Unlike the clock's frame, a fixed one is not wrapped to the number of frames, so the index
    // can lie outside the list and GetCurrentTexture has to cope with it.
    EXPECT_EQ(map.CurrentFrameIndex(), 5);
    EXPECT_EQ(map.GetCurrentTexture(), nullptr);
    EXPECT_TRUE(map.ConsumeChange());  // animated maps always report a change
}

TEST_F(MapTest, PackEntrySetsAddressModesNameAndChannel) {
    struct Case {
        // The cases fit a layout with u in bits 2-3 and v in bits 4-5, each one less than the
        // Direct3D constant. 0x24 holds 1 and 2, giving MIRROR (2) and CLAMP (3); 0x3C holds 3
        // twice, giving BORDER (4).
        int addressModes;
        DWORD u, v;
    } cases[] = {{0x24, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP}, {0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
                 {0x3C, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER}};
    CTestMapScene scene(m_device);
    for (const Case& c : cases) {
        DiffuseMap map;
        map.LoadFromPack(MakePackMap({}, c.addressModes), {}, &scene, "prefix");
        EXPECT_EQ(map.GetAddressU(), c.u) << c.addressModes;
        EXPECT_EQ(map.GetAddressV(), c.v) << c.addressModes;
        // With no picture names in the entry, the map is called "Unloaded" and the prefix does not
        // show up.
        EXPECT_EQ(map.GetName(), "Unloaded");
        EXPECT_EQ(map.GetTexCoordIndex(), 1u);
        EXPECT_TRUE(map.GetTextures().empty());
        EXPECT_EQ(map.GetTransformFlags(), DWORD(D3DTTFF_DISABLE));
        EXPECT_TRUE(map.ConsumeChange());
        // Reading the change clears it, so the second call finds none. This holds for a map that
        // isn't animated.
        EXPECT_FALSE(map.ConsumeChange());
    }
}

TEST_F(MapTest, LoadsFromPackImagesThenStorageAndSharesThroughTheCache) {
    CTestMapScene scene(m_device);
    CPackImages images;
    // The three names take different routes: sand.tga is among the pack's images, rock.bmp exists
    // only as a resource, and missing.png is in neither.
    images.Add("sand.tga", FlatTga(4, 0xFF804020));
    platform::testing::AddResource("#10", "rock.bmp", [] {
        const Bytes b = FlatBmp(4, 0x112233);
        return std::string(b.begin(), b.end());
    }());

    DiffuseMap first;
    first.LoadFromPack(MakePackMap({"sand.tga", "rock.bmp", "missing.png"}), images.ByName(), &scene, "");
    EXPECT_EQ(first.GetName(), "sand.tga");
    ASSERT_EQ(first.GetTextures().size(), 2u);  // the missing frame is left out
    EXPECT_TRUE(first.IsFreshlyLoaded());
    EXPECT_NE(NewLog().find("FAILED to find and load texture: missing.png\n"), std::string::npos);
    EXPECT_EQ(scene.m_cache.size(), 2u);
    // The key pairs the picture's name with a number for the map type, 0 for a diffuse map. This
    // is why a light map of the same name gets a texture of its own.
    EXPECT_EQ(scene.m_cache.count({"sand.tga", 0}), 1u);

    // The same names and type come from the cache; another type loads its own.
    DiffuseMap second;
    second.LoadFromPack(MakePackMap({"sand.tga"}), images.ByName(), &scene, "");
    EXPECT_FALSE(second.IsFreshlyLoaded());
    EXPECT_EQ(second.GetTextures()[0], first.GetTextures()[0]);
    LightMap light;
    light.LoadFromPack(MakePackMap({"sand.tga"}), images.ByName(), &scene, "");
    EXPECT_NE(light.GetTextures()[0], first.GetTextures()[0]);
    // Two diffuse entries and one for the light map. The missing picture left no entry behind.
    EXPECT_EQ(scene.m_cache.size(), 3u);
}

TEST_F(MapTest, SkipLevelsNeverDivideByZero) {
    struct Case {
        // The result is how often the width can be halved to get from the pack's to the requested
        // one: 4096 / 256 is 16, so 4. A ratio below 2, such as 300 / 256, skips nothing, and a
        // zero on either side gives 0.
        UINT packWidth, width, skip;
    } cases[] = {{512, 256, 1}, {1024, 256, 2}, {2048, 256, 3}, {4096, 256, 4}, {256, 256, 0},
                 {128, 256, 0}, {0, 256, 0},    {256, 0, 0},    {0, 0, 0},     {300, 256, 0}};
    for (const Case& c : cases) EXPECT_EQ(ComputeSkipLevels(c.packWidth, c.width), c.skip) << c.packWidth << "/" << c.width;
}

TEST_F(MapTest, HalvingModifierKeepsNonZeroSizes) {
    struct Case {
        // Halving rounds down but doesn't turn a 1 into 0, so 3 x 1 becomes 1 x 1. A 0 stays 0 and
        // is not raised to 1.
        UINT w, h, halfW, halfH;
    } cases[] = {{1024, 512, 512, 256}, {1, 1, 1, 1}, {3, 1, 1, 1}, {0, 8, 0, 4}};
    CHalvingTextureSizeModifier modifier;
    for (const Case& c : cases) {
        UINT w = c.w, h = c.h;
        modifier.ModifySize("any.tga", w, h);
        EXPECT_EQ(w, c.halfW);
        EXPECT_EQ(h, c.halfH);
    }
    // Full size switches the halving off, and the sizes passed by reference come back untouched.
    modifier.SetFullSize(true);
    UINT w = 1024, h = 512;
    modifier.ModifySize("any.tga", w, h);
    EXPECT_EQ(w, 1024u);
    EXPECT_EQ(h, 512u);
}

TEST_F(MapTest, SizeModifierShrinksTheRequestAndTheDdsSkipsItsTopLevel) {
    // A 16x16 DXT1 file with 5 levels in a pack entry of width 16, halved to 8: one level skipped.
    Bytes dds = MakeDdsHeader(16, 16, 5, DdsFourCC("DXT1"), false);
    // DXT1 blocks take 8 bytes: the 16 level has 16 blocks (128 bytes), the 8 level has 4 (32
    // bytes), and the 4, 2 and 1 levels take one block each.
    dds.resize(dds.size() + 128 + 32 + 8 + 8 + 8, 0);
    CTestMapScene scene(m_device);
    CPackImages images;
    images.Add("tiles.dds", dds);
    CHalvingTextureSizeModifier modifier;
    // Map is given the address of a local object, so the modifier has to stay alive while maps
    // load.
    Map::SetTextureSizeModifier(&modifier);
    Map::SetMipMapNumber(0);  // the whole chain
    DiffuseMap map;
    map.LoadFromPack(MakePackMap({"tiles.dds"}, 0, 16, 16), images.ByName(), &scene, "");
    ASSERT_EQ(map.GetTextures().size(), 1u);
    auto* texture = static_cast<IDirect3DTexture9*>(map.GetTextures()[0]);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    // Of the five levels 16, 8, 4, 2 and 1, the first is gone.
    EXPECT_EQ(texture->GetLevelCount(), 4u);
}

TEST_F(MapTest, CombinedMapTakesColourFromTheOtherAndKeepsItsAlpha) {
    CTestMapScene scene(m_device);
    CPackImages images;
    images.Add("colour.tga", FlatTga(4, 0xFF204080));
    images.Add("mask.tga", FlatTga(4, 0x7F000000));
    images.Add("small.tga", FlatTga(2, 0x7F000000));
    DiffuseMap diffuse;
    // The colour map has to be loaded first, because LoadCombined takes its name and its texels
    // from it.
    diffuse.LoadFromPack(MakePackMap({"colour.tga"}), images.ByName(), &scene, "");

    DiffuseAlphaMap combined;
    combined.LoadCombined(MakePackMap({"mask.tga"}), images.ByName(), &scene, &diffuse);
    EXPECT_EQ(combined.GetName(), "colour.tgamask.tga");
    // The combined texture is cached under both names joined, colour first, so it can't be
    // mistaken for the plain mask. The type number is 7 for this kind of map.
    EXPECT_EQ(scene.m_cache.count({"colour.tgamask.tga", 7}), 1u);
    ASSERT_EQ(combined.GetTextures().size(), 1u);
    // Alpha 0x7F comes from mask.tga and the colour 0x204080 from colour.tga.
    EXPECT_EQ(FirstTexel(static_cast<IDirect3DTexture9*>(combined.GetTextures()[0])), 0x7F204080u);

    // Differing sizes: the messages, and the frame keeps its colours.
    DiffuseAlphaMap refused;
    refused.LoadCombined(MakePackMap({"small.tga"}), images.ByName(), &scene, &diffuse);
    const std::string log = NewLog();
    EXPECT_NE(log.find("Can't combine two textures: 'colour.tgasmall.tga' and 'colour.tga'. "
                       "There are have different sizes: (2, 2) and (4, 4).\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(FirstTexel(static_cast<IDirect3DTexture9*>(refused.GetTextures()[0])), 0x7F000000u);

    // Without another map the entry loads under its own name.
    DiffuseAlphaMap alone;
    alone.LoadCombined(MakePackMap({"mask.tga"}), images.ByName(), &scene, nullptr);
    EXPECT_EQ(alone.GetName(), "mask.tga");
}

// The drift the caustic effects scroll by stays the animation's once a projector camera is set:
// they read it from the matrix's third row, which the projection then overwrote, and a
// projection without animation fed its own last third row back in as the drift every step.
TEST_F(MapTest, ProjectionKeepsItsDriftApartFromTheProjector) {
    CTestMapCamera camera, projector;
    D3DXMATRIX turn, shift;
    D3DXMatrixRotationX(&turn, float(D3DX_PI / 2));
    D3DXMatrixTranslation(&shift, 3, -7, 11);
    // The quarter turn makes the projector's third row (0, -1, 0), which differs clearly from the
    // drift (1, 0.5). An unturned view could not tell the two apart as plainly.
    D3DXMatrixMultiply(&projector.m_view, &turn, &shift);
    Map::SetCurrentCamera(&camera);
    Map::SetProjectorCamera(&projector);

    ProjectionMap drifting;
    drifting.SetProjectionSize(10, 10);
    // The animation needs a frame, since without a texture the drift would not advance.
    AddFrames(drifting, 1);
    drifting.SetTransformAnimation({0, 0, 0, 0.5f, 0.25f, 1, 1}, 2.0f);
    // Two steps, because a drift fed back from the previous matrix would only show from the second
    // one on.
    for (int step = 0; step < 2; ++step) {
        drifting.UpdateTransform(0, 0);
        EXPECT_NEAR(drifting.GetDrift().x, 1.0f, 1e-3);
        EXPECT_NEAR(drifting.GetDrift().y, 0.5f, 1e-3);
        // The scale is 0.5 / 10 = 0.05, applied to the projector's shift of 3. The bias is 0.5
        // plus the drift of 2 s x 0.5 = 1, so the sum is 1.65.
        EXPECT_NEAR(drifting.GetMatrix().m[3][0], 3 * 0.05f + 1.5f, 1e-3);  // the bias carries the drift
        EXPECT_NEAR(drifting.GetMatrix().m[2][1], 0.05f, 1e-5);              // the projector's row, not the drift
    }

    ProjectionMap still;
    still.SetProjectionSize(10, 10);
    AddFrames(still, 1);
    still.UpdateTransform(0, 0);
    const D3DXMATRIX first = still.GetMatrix();
    still.UpdateTransform(0, 0);
    EXPECT_EQ(D3DXVECTOR4(0, 0, 0, 0), still.GetDrift());
    // Nothing changed between the two updates, so the matrix must not either.
    EXPECT_EQ(first, still.GetMatrix());
}

TEST_F(MapTest, TransformAnimationScrollsAndRotates) {
    DiffuseMap map;
    map.SetTransformAnimation({0, 0, 0, 0.5f, 0.25f, 1, 1}, 2.0f);
    map.UpdateTransform(0, 0);
    EXPECT_FLOAT_EQ(map.GetMatrix().m[3][0], 0.0f);  // no texture: nothing moves
    AddFrames(map, 1);
    map.SetTextureOffset(1, 0);
    map.UpdateTransform(0, 0);
    EXPECT_NEAR(map.GetMatrix().m[2][0], 2.0f, 1e-3);  // offset 1 + 2 s x 0.5
    EXPECT_NEAR(map.GetMatrix().m[2][1], 0.5f, 1e-3);
    // The offset is held in both rows: Direct3D takes the third as the translation for
    // two-component coordinates, while a full 3D point such as the one transformed below uses the
    // fourth.
    EXPECT_FLOAT_EQ(map.GetMatrix().m[2][0], map.GetMatrix().m[3][0]);
    EXPECT_EQ(map.GetTransformFlags(), DWORD(D3DTTFF_COUNT2));

    // A quarter turn about (0.5, 0.5) takes u = 1 (at v = 0.5) to v = 1.
    DiffuseMap turning;
    AddFrames(turning, 1);
    turning.SetTransformAnimation({float(D3DX_PI / 2), 0.5f, 0.5f, 0, 0, 1, 1}, 1.0f);
    turning.UpdateTransform(0, 0);
    D3DXVECTOR3 out;
    const D3DXVECTOR3 in(1, 0.5f, 0);
    // Relative to the centre the point is (0.5, 0), which turns to (0, 0.5) and lands at (0.5, 1).
    // Its z is 0, so the offset in the third row adds nothing.
    D3DXVec3TransformCoord(&out, &in, &turning.GetMatrix());
    EXPECT_NEAR(out.x, 0.5f, 1e-2);
    EXPECT_NEAR(out.y, 1.0f, 1e-2);
}

TEST_F(MapTest, ProjectionAndEnvironmentMatrices) {
    CTestMapCamera camera, projector;
    ProjectionMap projection;
    projection.SetProjectionSize(100, 50);
    projection.UpdateTransform(0, 0);  // no cameras: identity
    EXPECT_FLOAT_EQ(projection.GetMatrix().m[0][0], 1.0f);
    Map::SetCurrentCamera(&camera);
    Map::SetProjectorCamera(&projector);
    projection.UpdateTransform(0, 0);
    // Each UpdateTransform updates both cameras once. The earlier call came before they were set,
    // so it doesn't count.
    EXPECT_EQ(camera.m_updates, 1);
    EXPECT_EQ(projector.m_updates, 1);
    // The scales are 0.5 / 100 and -0.5 / 50, and the bias of 0.5 puts the projector's axis at the
    // middle of the texture.
    EXPECT_FLOAT_EQ(projection.GetMatrix().m[0][0], 0.005f);
    EXPECT_FLOAT_EQ(projection.GetMatrix().m[1][1], -0.01f);
    EXPECT_FLOAT_EQ(projection.GetMatrix().m[3][0], 0.5f);

    // Without a cube the environment map uses the scale-bias matrix.
    EnvironmentMap environment;
    environment.UpdateTransform(0, 0);
    // Maps a normal's y from -1..1 to 0..1 with the direction reversed, as v runs downwards: y = 1
    // gives 0 and y = -1 gives 1.
    EXPECT_FLOAT_EQ(environment.GetMatrix().m[1][1], -0.5f);
    EXPECT_FLOAT_EQ(environment.GetMatrix().m[3][1], 0.5f);
    // Without a cube the lookup uses the normal and two coordinates; with one it uses the
    // reflection vector and three.
    EXPECT_EQ(environment.GetTexCoordIndex(), DWORD(D3DTSS_TCI_CAMERASPACENORMAL));
    EXPECT_EQ(environment.GetTransformFlags(), DWORD(D3DTTFF_COUNT2));
}
