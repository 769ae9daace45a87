/*
 * These tests build small picture files in memory, pass them to the map loaders and check the
 * size, format, texels and log text that come back. Direct3D runs under platform::testing, which
 * can make a chosen call fail or refuse a format, so fallback paths are reached on purpose.
 * CreateMapTexture and the format pickers are called directly, while the map classes are driven
 * through Load for one picture or through LoadFromPack for a whole pack entry. Map settings and
 * the remembered desktop format outlive a test, so the fixture resets them before a test's own
 * code runs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/MapLoaders.h"
#include "Graphics/MapSettings.h"
#include "MapTestSupport.h"
#include "Utils/ProcessWideTesting.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

using namespace pelagor::test;
namespace t = platform::testing;

namespace {

// stb may deliver one image in several calls, so each piece is appended rather than assigned. The
// context must be the Bytes object handed to the stb writer.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
}

// RGB(A) images written by stb: PNG with alpha, JPEG without.
Bytes MakePng(int size, const uint8_t rgba[4]) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < size * size; ++i) pixels.insert(pixels.end(), rgba, rgba + 4);
    Bytes out;
    // The last argument is the row stride in bytes: rows are packed, so it is four bytes per pixel
    // times the width.
    stbi_write_png_to_func(AppendBytes, &out, size, size, 4, pixels.data(), size * 4);
    return out;
}
// Three channels and no alpha, which is what makes the diffuse map choose a format without alpha.
// The last stb argument, 100, is the highest JPEG quality.
Bytes MakeJpeg(int size, uint8_t grey) {
    std::vector<uint8_t> pixels(size_t(size * size * 3), grey);
    Bytes out;
    stbi_write_jpg_to_func(AppendBytes, &out, size, size, 3, pixels.data(), 100);
    return out;
}
// A DXT file of `mips` levels with zeroed blocks.
Bytes MakeDxt(const char* code, UINT size, UINT mips) {
    Bytes b = MakeDdsHeader(size, size, mips, DdsFourCC(code), false);
    const bool dxt1 = std::strcmp(code, "DXT1") == 0;
    for (UINT level = 0, edge = size; level < mips; ++level, edge = edge > 1 ? edge / 2 : 1) {
        // DXT stores 4 x 4 texel blocks of 8 bytes (DXT1) or 16 bytes (DXT5), and a level smaller
        // than a block still takes a whole one. A 512 DXT1 level has 128 x 128 blocks, 131072
        // bytes. The division rounds down, so edges above 4 have to be multiples of 4.
        const UINT blocks = std::max(1u, edge / 4) * std::max(1u, edge / 4);
        b.resize(b.size() + blocks * (dxt1 ? 8 : 16), 0);
    }
    return b;
}

// Assembles a little-endian value byte by byte, so the pointer needs no alignment.
UINT ReadU32(const BYTE* p) { return UINT(p[0]) | UINT(p[1]) << 8 | UINT(p[2]) << 16 | UINT(p[3]) << 24; }

class MapLoadersTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ResetProcessWide<CMapSettings>();
        // Runs after the base SetUp because it needs the device. Without it the pickers could
        // still judge by the 16-bit desktop that one of the tests sets up.
        IsTextureFormatSupported(m_device, D3DFMT_A8R8G8B8, true);  // forget an earlier test's desktop
    }
    void TearDown() override {
        ResetProcessWide<CMapSettings>();
        DeviceTest::TearDown();
    }
    // The cast is valid only for two-dimensional textures. Cube faces are read through FaceTexel
    // instead.
    D3DSURFACE_DESC Desc(IDirect3DBaseTexture9* texture) {
        D3DSURFACE_DESC desc{};
        static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
        return desc;
    }
    // Loads one picture through the map's own Load, without a scene or a pack entry. Size 0
    // requests no particular size. The caller releases the returned texture.
    template <class M>
    IDirect3DBaseTexture9* LoadOne(M& map, const std::string& name, const Bytes& bytes, UINT size = 0) {
        Map::LoadInfo info;
        info.name = name;
        info.width = info.height = size;
        info.count = 1;
        return map.Load(m_device, bytes.data(), UINT(bytes.size()), info);
    }
};

}  // namespace

TEST_F(MapLoadersTest, DdsSkipDropsTopLevelsOnlyWhenTheDataHoldsThem) {
    // Ten levels are the full chain from 512 down to 1.
    const Bytes dxt1 = MakeDxt("DXT1", 512, 10);
    std::vector<BYTE> out;
    ASSERT_TRUE(SkipDdsTopLevels(dxt1.data(), UINT(dxt1.size()), 1, &out));
    EXPECT_EQ(dxt1.size() - out.size(), 131072u);
    // Offsets count from the start of the file, including the four-byte magic: height is at 12,
    // width at 16 and the level count at 28. All three must shrink along with the data, or the
    // header would describe levels that are gone.
    EXPECT_EQ(ReadU32(out.data() + 16), 256u);
    EXPECT_EQ(ReadU32(out.data() + 12), 256u);
    EXPECT_EQ(ReadU32(out.data() + 28), 9u);
    // The level data starts after the 128-byte header, so the output continues with what used to
    // be the second level.
    EXPECT_EQ(std::memcmp(out.data() + 128, dxt1.data() + 128 + 131072, out.size() - 128), 0);

    const Bytes dxt5 = MakeDxt("DXT5", 64, 7);
    ASSERT_TRUE(SkipDdsTopLevels(dxt5.data(), UINT(dxt5.size()), 2, &out));
    // DXT5 spends 16 bytes on 16 texels, so a level's byte count equals its texel count: 4096 for
    // the 64 level plus 1024 for the 32 level.
    EXPECT_EQ(dxt5.size() - out.size(), 64u * 64 + 32 * 32);

    // Left unchanged: shorter than the header, header only, data too short for the skip,
    // uncompressed, nothing to skip.
    const Bytes headerOnly = MakeDdsHeader(512, 512, 10, DdsFourCC("DXT1"), false);
    Bytes truncated = headerOnly;
    // The header announces ten levels but only the first one's 131072 bytes follow, so nothing
    // would be left after skipping it.
    truncated.resize(128 + 131072, 0);
    const Bytes argb = MakeDdsArgb(8, 2, {0, 0}, false);
    const Bytes* unchanged[] = {&headerOnly, &truncated, &argb};
    for (const Bytes* input : unchanged) EXPECT_FALSE(SkipDdsTopLevels(input->data(), UINT(input->size()), 1, &out));
    // A length of 100 is below the 128 bytes of a DDS header, so the fields can't all be read.
    EXPECT_FALSE(SkipDdsTopLevels(headerOnly.data(), 100, 1, &out));
    EXPECT_FALSE(SkipDdsTopLevels(dxt1.data(), UINT(dxt1.size()), 0, &out));
    const Bytes single = MakeDxt("DXT1", 512, 1);
    EXPECT_FALSE(SkipDdsTopLevels(single.data(), UINT(single.size()), 3, &out));
}

// A map is never larger than its picture: a tiny picture asking for 8192 x 8192 gets its own
// size (a power of two where the device needs one); a smaller request still shrinks it.
TEST_F(MapLoadersTest, TextureIsNeverLargerThanItsPicture) {
    const Bytes odd = MakeTga(3, 5, 32, std::vector<uint32_t>(15, 0xFF102030), false, true);
    const Bytes square = FlatTga(64, 0xFF102030);
    struct Case {
        const Bytes* picture;
        UINT requested;
        UINT width, height;
    } cases[] = {{&odd, 8192, 3, 5}, {&odd, 0, 3, 5}, {&square, 8192, 64, 64}, {&square, 64, 64, 64},
                 {&square, 16, 16, 16}};  // this device takes any size
    // Each picture is paired with a requested edge. 8192 and 0 both end at the picture's own 3 x
    // 5, while 16 against a 64 picture is below the limit and is honoured.
    for (const Case& c : cases) {
        Map::LoadInfo info;
        info.name = "tiny.tga";
        info.width = info.height = c.requested;
        IDirect3DTexture9* texture =
            CreateMapTexture(c.picture->data(), UINT(c.picture->size()), info, 0, D3DFMT_A8R8G8B8);
        ASSERT_NE(texture, nullptr) << c.requested;
        EXPECT_EQ(Desc(texture).Width, c.width) << c.requested;
        EXPECT_EQ(Desc(texture).Height, c.height) << c.requested;
        texture->Release();
    }
}

TEST_F(MapLoadersTest, HalfSizeRetryOnlyAtTwoThousandAndFortyEight) {
    // One edge of 2048 is enough for a retry, and the bound is inclusive: 1024 x 2048 qualifies by
    // its height alone and comes back 512 wide. At 1024 x 1024 the first failure is final.
    struct Case {
        UINT width, height;
        bool retried;
        UINT resultWidth;
    } cases[] = {{4096, 1024, true, 2048}, {1024, 2048, true, 512}, {1024, 1024, false, 0}};
    for (const Case& c : cases) {
        const Bytes tga = MakeTga(c.width, c.height, 32, std::vector<uint32_t>(c.width * c.height, 0xFF102030), false,
                                  true);
        // Only the first creation fails, so a retry, where there is one, succeeds.
        t::FailCall(t::D3DCall::CreateTexture, E_OUTOFMEMORY, 1);
        // NewLog returns everything since the test began. Remembering its length keeps an earlier
        // case's retry message from counting for this one.
        const size_t logStart = NewLog().size();
        Map::LoadInfo info;
        info.name = "big.tga";
        info.width = c.width;
        info.height = c.height;
        IDirect3DTexture9* texture = CreateMapTexture(tga.data(), UINT(tga.size()), info, 1, D3DFMT_A8R8G8B8);
        const std::string log = NewLog().substr(logStart);
        EXPECT_NE(log.find("Error loading texture big.tga: E_OUTOFMEMORY\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Trying to load half sized texture: SUCCEEDED\n") != std::string::npos, c.retried) << log;
        if (!c.retried) {
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(Desc(texture).Width, c.resultWidth);
        texture->Release();
    }
    // A retry that fails too says so and gives the code.
    const Bytes tga = FlatTga(2048, 0xFF102030);
    // Two failures cover both the first attempt and the half-sized retry.
    t::FailCall(t::D3DCall::CreateTexture, E_OUTOFMEMORY, 2);
    Map::LoadInfo info;
    info.name = "big.tga";
    info.width = info.height = 2048;
    EXPECT_EQ(CreateMapTexture(tga.data(), UINT(tga.size()), info, 1, D3DFMT_A8R8G8B8), nullptr);
    const std::string log = NewLog();
    const size_t failed = log.find("Trying to load half sized texture: FAILED\n");
    ASSERT_NE(failed, std::string::npos) << log;
    // The search starts at the retry message, so the code must be reported after it and not merely
    // somewhere in the log.
    EXPECT_NE(log.find("Error: E_OUTOFMEMORY\n", failed), std::string::npos) << log;
}

TEST_F(MapLoadersTest, PickersFollowTheDesktopAndTheDevicesFormats) {
    // These first answers are for the default desktop. Once A8R8G8B8 is refused, the alpha picker
    // falls back to a smaller format with alpha, whereas the light map picker gives up alpha and
    // keeps eight bits per colour.
    EXPECT_EQ(PickAlphaFormat(m_device), D3DFMT_A8R8G8B8);
    EXPECT_EQ(PickDiffuseAlphaFormat(m_device), D3DFMT_A8R8G8B8);
    EXPECT_EQ(PickColorFormat(m_device), D3DFMT_X8R8G8B8);
    EXPECT_EQ(PickLightMapFormat(m_device), D3DFMT_A8R8G8B8);
    t::RefuseFormat(D3DFMT_A8R8G8B8);
    EXPECT_EQ(PickAlphaFormat(m_device), D3DFMT_A8R3G3B2);
    EXPECT_EQ(PickLightMapFormat(m_device), D3DFMT_X8R8G8B8);

    // A 16-bit desktop prefers small formats; without A4R4G4B4 and A8R3G3B2 the diffuse-alpha
    // picker finds none, and the texture keeps the file's own format.
    t::ResetDirect3D();
    ASSERT_TRUE(t::SetDisplays("1920x1080x16"));
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // CreateDevice may write to the parameters it is given, so it gets a copy and the fixture's
    // own stay as they were.
    D3DPRESENT_PARAMETERS present = m_present;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &present, &device),
              D3D_OK);
    EXPECT_EQ(PickColorFormat(device), D3DFMT_X8R8G8B8);  // refreshes the kept desktop
    // These two depend on the PickColorFormat call before them, which makes the new 16-bit desktop
    // known.
    EXPECT_EQ(PickAlphaFormat(device), D3DFMT_A4R4G4B4);
    EXPECT_EQ(PickDiffuseAlphaFormat(device), D3DFMT_A4R4G4B4);
    t::RefuseFormat(D3DFMT_A4R4G4B4);
    t::RefuseFormat(D3DFMT_A8R3G3B2);
    // The two pickers part ways here: the diffuse-alpha one reports D3DFMT_UNKNOWN, while the
    // plain alpha one still falls back to A8R8G8B8.
    EXPECT_EQ(PickDiffuseAlphaFormat(device), D3DFMT_UNKNOWN);
    EXPECT_EQ(PickAlphaFormat(device), D3DFMT_A8R8G8B8);

    DiffuseAlphaMap map;
    Map::LoadInfo info;
    info.name = "leaf.tga";
    const Bytes tga = FlatTga(4, 0x80FF0000);
    IDirect3DBaseTexture9* texture = map.Load(device, tga.data(), UINT(tga.size()), info);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Format, D3DFMT_A8R8G8B8);
    texture->Release();
    // The texture goes first, then the device, then the Direct3D object, the reverse of their
    // creation.
    device->Release();
    d3d->Release();
}

TEST_F(MapLoadersTest, FormatsByExtension) {
    const uint8_t rgba[4] = {10, 20, 30, 40};
    // The diffuse map asks for alpha only for the PNG and TGA pictures, while the light map takes
    // A8R8G8B8 for each uncompressed one. DDS files keep their own compression in both.
    struct Case {
        std::string name;
        Bytes bytes;
        D3DFORMAT diffuse, light;
    } cases[] = {
        {"a.png", MakePng(4, rgba), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
        {"a.tga", FlatTga(4, 0x80102030), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
        {"a.jpg", MakeJpeg(4, 100), D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
        {"a.bmp", FlatBmp(4, 0x102030), D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
        {"a.dds", MakeDxt("DXT1", 8, 4), D3DFMT_DXT1, D3DFMT_DXT1},
        {"b.dds", MakeDxt("DXT5", 8, 4), D3DFMT_DXT5, D3DFMT_DXT5},
    };
    for (const Case& c : cases) {
        DiffuseMap diffuse;
        LightMap light;
        IDirect3DBaseTexture9* d = LoadOne(diffuse, c.name, c.bytes);
        IDirect3DBaseTexture9* l = LoadOne(light, c.name, c.bytes);
        ASSERT_NE(d, nullptr) << c.name;
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(Desc(d).Format, c.diffuse) << c.name;
        EXPECT_EQ(Desc(l).Format, c.light) << c.name;
        d->Release();
        l->Release();
    }
}

TEST_F(MapLoadersTest, AlphaFromBrightness) {
    // A bitmap has no alpha: the alpha map makes it from (r + g + b) / 3.
    AlphaMap alpha;
    // 0x30 + 0x60 + 0x90 is 288, and a third of that is 96, or 0x60, which becomes the alpha byte.
    IDirect3DBaseTexture9* texture = LoadOne(alpha, "mask.bmp", FlatBmp(4, 0x306090));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(FirstTexel(static_cast<IDirect3DTexture9*>(texture)), 0x60306090u);
    texture->Release();

    // Binary (address-mode bit 0): a mean below 5 is transparent, anything else opaque.
    struct Case {
        // The cases sit on both sides of the threshold: 0x0C is 12 and gives a mean of 4, 0x0F is
        // 15 and gives 5. The colour itself stays unchanged.
        DWORD rgb, expected;
    } cases[] = {{0x040404, 0x00040404}, {0x050505, 0xFF050505}, {0x000C00, 0x00000C00}, {0x000F00, 0xFF000F00}};
    for (const Case& c : cases) {
        // A new scene for each colour matters: the cache belongs to the scene and goes by name, so
        // a shared one would return the first "mask.bmp" again.
        CTestMapScene scene(m_device);
        CPackImages images;
        images.Add("mask.bmp", FlatBmp(4, c.rgb));
        DiffuseAlphaMap map;
        map.LoadFromPack(MakePackMap({"mask.bmp"}, 1), images.ByName(), &scene, "");
        ASSERT_EQ(map.GetTextures().size(), 1u);
        EXPECT_EQ(FirstTexel(static_cast<IDirect3DTexture9*>(map.GetTextures()[0])), c.expected) << std::hex << c.rgb;
    }

    // An upper-case .DDS keeps the file's format but still meets the brightness step, which
    // cannot read a compressed layout: it says so and changes nothing.
    AlphaMap upper;
    texture = LoadOne(upper, "MASK.DDS", MakeDxt("DXT5", 8, 1));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Desc(texture).Format, D3DFMT_DXT5);
    // The search text stops before the line number, so edits to the source don't break the test.
    EXPECT_NE(NewLog().find("Error in src/Graphics/TexMap, line "), std::string::npos);
    texture->Release();
}

TEST_F(MapLoadersTest, EnvironmentCubesFromSixOrSevenImagesAndFromDds) {
    // Seven distinct colours, so that a face filled from the wrong image shows up.
    const DWORD colours[7] = {0x111111, 0x220000, 0x002200, 0x000022, 0x330000, 0x003300, 0x000033};
    for (int count : {6, 7}) {
        CTestMapScene scene(m_device);
        CPackImages images;
        std::vector<std::string> names;
        ScenePack::TextureMap pack = MakePackMap({}, 0, 8, 8);
        for (int i = 0; i < count; ++i) {
            // The count is part of the name because cubes are registered under the first image's
            // name. With equal names the second round would pick up the first round's cube.
            names.push_back("sky" + std::to_string(count) + "_" + std::to_string(i) + ".bmp");
            images.Add(names.back(), FlatBmp(8, colours[i]));
            pack.add_texture(names.back());
        }
        EnvironmentMap map;
        map.LoadFromPack(pack, images.ByName(), &scene, "");
        ASSERT_EQ(map.GetTextures().size(), 1u) << count;
        // The mask drops alpha, since only the bitmap's colour is being compared.
        EXPECT_EQ(FirstTexel(static_cast<IDirect3DTexture9*>(map.GetTextures()[0])) & 0xFFFFFF, colours[0]);
        ASSERT_NE(map.GetCube(), nullptr);
        EXPECT_TRUE(map.IsCubeComplete());
        EXPECT_EQ(map.GetCurrentTexture(), map.GetCube());
        EXPECT_EQ(map.GetTexCoordIndex(), DWORD(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR));
        EXPECT_EQ(map.GetTransformFlags(), DWORD(D3DTTFF_COUNT3));
        // With six images the first serves both as the frame and as face 0. With seven the first
        // is only the frame, and the faces are images 1 to 6.
        const int first = count > 6 ? 1 : 0;
        for (UINT face = 0; face < 6; ++face)
            EXPECT_EQ(FaceTexel(map.GetCube(), face) & 0xFFFFFF, colours[first + face]) << count << " " << face;
        EXPECT_EQ(Map::FindCube(names[0]), map.GetCube());

        // Another map of the same name takes the registered cube and loads nothing more.
        EnvironmentMap again;
        again.LoadFromPack(pack, images.ByName(), &scene, "");
        EXPECT_EQ(again.GetCube(), map.GetCube());
        EXPECT_EQ(again.GetTextures().size(), 1u);
    }

    // A DDS cube: no frame, the cube itself.
    CTestMapScene scene(m_device);
    CPackImages images;
    // Each of the six values fills one face, so face 5 must read 6 and face 0 must read 1.
    images.Add("sea.dds", MakeDdsArgb(4, 1, {1, 2, 3, 4, 5, 6}, true));
    EnvironmentMap dds;
    dds.LoadFromPack(MakePackMap({"sea.dds"}), images.ByName(), &scene, "");
    EXPECT_TRUE(dds.GetTextures().empty());
    ASSERT_NE(dds.GetCube(), nullptr);
    EXPECT_TRUE(dds.IsCubeComplete());
    EXPECT_EQ(FaceTexel(dds.GetCube(), 5), 6u);
    EXPECT_EQ(Map::FindCube("sea.dds"), dds.GetCube());
    {
        EnvironmentMap copy(dds);  // shares the cube with a reference of its own
        EXPECT_EQ(copy.GetCube(), dds.GetCube());
    }
    // Read after the copy is destroyed: the copy must have given up only its own reference,
    // leaving the original's cube alive.
    EXPECT_EQ(FaceTexel(dds.GetCube(), 0), 1u);

    // Failing cube creation stops the assembly.
    t::FailCall(t::D3DCall::CreateCubeTexture, E_OUTOFMEMORY, -1);
    EnvironmentMap failed;
    CPackImages faces;
    ScenePack::TextureMap pack = MakePackMap({}, 0, 8, 8);
    for (int i = 0; i < 6; ++i) {
        // These names were not used before, so no registered cube can stand in and creation is
        // really attempted.
        faces.Add("f" + std::to_string(i) + ".bmp", FlatBmp(8, 0x404040));
        pack.add_texture("f" + std::to_string(i) + ".bmp");
    }
    failed.LoadFromPack(pack, faces.ByName(), &scene, "");
    EXPECT_EQ(failed.GetCube(), nullptr);
    // IsCubeComplete is true even without a cube, so it doesn't show that one exists. Check
    // GetCube for null as well.
    EXPECT_TRUE(failed.IsCubeComplete());
    EXPECT_TRUE(failed.GetTextures().empty());
    EXPECT_NE(NewLog().find("Warning: Can't create cube environment map!\n"), std::string::npos);
}
