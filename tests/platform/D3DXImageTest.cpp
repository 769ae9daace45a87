/*
 * Tests the D3DX image functions from end to end: image files are built in memory, loaded into
 * textures, cube maps or surfaces on the reference device, and compared with the expected texels
 * after a lock. One table of small files serves both the reading test and the truncation test.
 * Other tests cover size, level and filter requests, block compression, saving and loading back,
 * and resources. Steps that restrict the device come last in their test, because they affect the
 * loads that follow.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ImageFiles.h"
#include "ReferenceDeviceTest.h"
#include "common/TempFolders.h"
#include "platform/D3DX9.h"
#include "platform/Paths.h"
#include "platform/Testing.h"

namespace t = platform::testing;
using namespace pelagor::test;

namespace {

// Uses libpng's simplified API, which is called twice: without a buffer it only reports the size
// needed, then it writes into a buffer of that size.
Bytes MakePng(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    // An ARGB value such as 0x80FF0000 lies in little-endian memory as 00 00 FF 80, which is blue,
    // green, red, alpha.
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, argb.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, argb.data(), 0, nullptr));
    // The second call sets size to the bytes really written. Spare bytes at the end would spoil
    // the truncation test, which expects every shorter prefix to fail.
    out.resize(size);
    return out;
}

// One DXT1 block of a single 5:6:5 colour.
void PutSolidDxt1(Bytes& b, uint16_t colour) {
    // The block is 8 bytes: two end colours, then 2-bit indexes for 16 texels. Index 0 picks the
    // first colour, so the second one is never used.
    Put16(b, colour), Put16(b, 0), Put32(b, 0);
}

// An 8x8 DXT1 file with its four levels: red, green, blue, white.
Bytes MakeDxt1Chain() {
    Bytes b = MakeDdsHeader(8, 8, 4, DdsFourCC("DXT1"), false);
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    // A block covers 4x4 texels, so 8x8 takes four. The 2x2 and 1x1 levels still take a whole
    // block each.
    const int blocks[4] = {4, 1, 1, 1};
    for (int level = 0; level < 4; ++level)
        for (int i = 0; i < blocks[level]; ++i) PutSolidDxt1(b, colours[level]);
    return b;
}

class D3DXImageTest : public pelagor::test::ReferenceDeviceTest {
protected:

    // The defaults keep the file's size, one level and no scaling, and convert to A8R8G8B8, so the
    // texels can be compared directly with the source. The filter argument governs scaling only;
    // the mip filter is D3DX_DEFAULT throughout.
    HRESULT Load(const Bytes& file, IDirect3DTexture9** texture, UINT width = D3DX_DEFAULT_NONPOW2,
                 UINT height = D3DX_DEFAULT_NONPOW2, UINT levels = 1, D3DFORMAT format = D3DFMT_A8R8G8B8,
                 DWORD filter = D3DX_FILTER_NONE, D3DXIMAGE_INFO* info = nullptr) {
        return D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), UINT(file.size()), width, height, levels, 0,
                                                   format, D3DPOOL_MANAGED, filter, D3DX_DEFAULT, 0, info, nullptr,
                                                   texture);
    }

    // The texels of an A8R8G8B8 level, row by row.
    static std::vector<uint32_t> Texels(IDirect3DTexture9* texture, UINT level = 0) {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> out;
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x) {
                uint32_t p;
                // Rows are Pitch bytes apart, which may be more than Width * 4, so the offset must
                // not be worked out from the width.
                std::memcpy(&p, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
                out.push_back(p);
            }
        texture->UnlockRect(level);
        return out;
    }

};

// The alpha is FF throughout because 24-bit files store none and load as opaque. The second set
// varies it for the formats that do keep alpha.
const std::vector<uint32_t> kSix = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
const std::vector<uint32_t> kSixAlpha = {0x80FF0000, 0xFF00FF00, 0x000000FF, 0x40FFFFFF, 0xFF000000, 0xC0808080};

// The format is the one reported for the file itself, while the texels are those expected after
// conversion to A8R8G8B8.
struct FileCase {
    const char* name;
    Bytes bytes;
    UINT width, height;
    D3DFORMAT format;
    D3DXIMAGE_FILEFORMAT kind;
    std::vector<uint32_t> texels;
};

std::vector<FileCase> FileCases() {
    // In bmp8 the palette is red, green, blue, so the indexes 2, 1, 0, 2 read as blue, green, red,
    // blue. The run-length cases hold a repeated texel followed by a single one in their first
    // row.
    return {
        {"bmp24", MakeBmp24(3, 2, kSix), 3, 2, D3DFMT_R8G8B8, D3DXIFF_BMP, kSix},
        {"bmp8", MakeBmp8(2, 2, {0xFF0000, 0x00FF00, 0x0000FF}, {2, 1, 0, 2}), 2, 2, D3DFMT_P8, D3DXIFF_BMP,
         {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF0000FF}},
        {"tga32", MakeTga(3, 2, 32, kSixAlpha, false, true), 3, 2, D3DFMT_A8R8G8B8, D3DXIFF_TGA, kSixAlpha},
        {"tga32rle", MakeTga(3, 2, 32, {1, 1, 2, 3, 3, 4}, true, false), 3, 2, D3DFMT_A8R8G8B8, D3DXIFF_TGA,
         {1, 1, 2, 3, 3, 4}},
        {"tga24rle", MakeTga(3, 2, 24, {0xFF102030, 0xFF102030, 0xFF405060, 0xFF000000, 0xFFFFFFFF, 0xFF0000FF},
                             true, false),
         3, 2, D3DFMT_R8G8B8, D3DXIFF_TGA,
         {0xFF102030, 0xFF102030, 0xFF405060, 0xFF000000, 0xFFFFFFFF, 0xFF0000FF}},
        {"png", MakePng(3, 2, kSixAlpha), 3, 2, D3DFMT_A8R8G8B8, D3DXIFF_PNG, kSixAlpha},
        {"dds", MakeDdsArgb(2, 1, {0x12345678}, false), 2, 2, D3DFMT_A8R8G8B8, D3DXIFF_DDS,
         {0x12345678, 0x12345678, 0x12345678, 0x12345678}},
    };
}

}  // namespace

TEST_F(D3DXImageTest, ReadsEveryFileKindWithItsFacts) {
    for (const FileCase& c : FileCases()) {
        SCOPED_TRACE(c.name);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.bytes.data(), UINT(c.bytes.size()), &info), D3D_OK);
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
        EXPECT_EQ(info.Format, c.format);
        EXPECT_EQ(info.ImageFileFormat, c.kind);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(Load(c.bytes, &texture), D3D_OK);
        // Comparing whole images also catches a wrong row order, since the rows of each 3x2 case
        // differ.
        EXPECT_EQ(Texels(texture), c.texels);
        texture->Release();
    }
}

TEST_F(D3DXImageTest, TruncatedOrDamagedFilesAreInvalidData) {
    std::vector<FileCase> cases = FileCases();
    cases.push_back({"dxt1", MakeDxt1Chain(), 8, 8, D3DFMT_DXT1, D3DXIFF_DDS, {}});
    // Twelve colours are six faces of two levels each. The texel list stays empty because this
    // test uses only the name and bytes.
    cases.push_back({"cube", MakeDdsArgb(2, 2, std::vector<uint32_t>(12, 1), true), 2, 2, D3DFMT_A8R8G8B8,
                     D3DXIFF_DDS, {}});
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every proper prefix is refused, whatever the format.
        for (size_t length = 1; length < c.bytes.size(); ++length) {
            IDirect3DTexture9* texture = nullptr;
            ASSERT_EQ(D3DXCreateTextureFromFileInMemory(m_device, c.bytes.data(), UINT(length), &texture),
                      D3DXERR_INVALIDDATA)
                << length;
            // A failed load must also leave the caller's pointer null, so that nobody releases a
            // texture that was never made.
            EXPECT_EQ(texture, nullptr);
        }
    }
    // Headers that claim more than any file holds.
    Bytes dds = MakeDdsArgb(2, 1, {0, 0, 0, 0}, false);
    Put32(dds, 0);
    // Byte 12 of a DDS file is the height, here 2147483647. Rows of 8 bytes then come to about 17
    // billion bytes, more than a 32-bit size can hold.
    std::memcpy(&dds[12], "\xFF\xFF\xFF\x7F", 4);
    Bytes bmp = MakeBmp24(3, 2, kSix);
    // Byte 18 of a BMP is the width, after the 14-byte file header and the 4-byte size of the info
    // header.
    std::memcpy(&bmp[18], "\xFF\xFF\xFF\x7F", 4);
    Bytes tga = MakeTga(3, 2, 32, kSix, false, true);
    tga[2] = 1;  // colour-mapped: not read
    Bytes junk(64, 0x5A);
    // A valid start marker and JFIF segment followed at once by the end marker: it is recognisable
    // as a JPEG but has no image in it.
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xD9};
    for (const Bytes* bad : {&dds, &bmp, &tga, &junk, &jpeg}) {
        D3DXIMAGE_INFO info;
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bad->data(), UINT(bad->size()), &info), D3DXERR_INVALIDDATA);
    }
}

TEST_F(D3DXImageTest, SizesLevelsAndFiltersFollowTheRequest) {
    const Bytes bmp = MakeBmp24(3, 2, kSix);
    struct Case {
        UINT width, height, levels;
        UINT outWidth, outHeight, outLevels;
    };
    // The source is 3x2. Rounded up it is 4x2, whose full chain is 4x2, 2x1 and 1x1, so three
    // levels. At its own size the chain is 3x2 and 1x1, so two. D3DX_FROM_FILE as the level count
    // gives the single level a BMP holds.
    const Case cases[] = {
        {D3DX_DEFAULT, D3DX_DEFAULT, 1, 4, 2, 1},           // rounded up to powers of two
        {0, 0, D3DX_DEFAULT, 4, 2, 3},                       // full chain
        {D3DX_DEFAULT_NONPOW2, D3DX_FROM_FILE, 0, 3, 2, 2},  // the file's own size
        {16, 8, 2, 16, 8, 2},                                // scaled
        {D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FROM_FILE, 4, 2, 1},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(Load(bmp, &texture, c.width, c.height, c.levels, D3DFMT_UNKNOWN, D3DX_DEFAULT), D3D_OK);
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.outWidth);
        EXPECT_EQ(desc.Height, c.outHeight);
        EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);  // 24-bit files load as 32-bit
        EXPECT_EQ(texture->GetLevelCount(), c.outLevels);
        texture->Release();
    }

    // Box-filtered mips: a 2x2 checker of black and white averages to mid grey.
    const Bytes checker = MakeBmp24(2, 2, {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000});
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(Load(checker, &texture, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT), D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 2u);
    // Two texels of 0 and two of 255 average 127.5, which rounds up to 128, or 0x80.
    EXPECT_EQ(Texels(texture, 1), std::vector<uint32_t>{0xFF808080});
    texture->Release();

    // Point scaling repeats texels; linear scaling blends them.
    const Bytes pair = MakeBmp24(2, 1, {0xFF000000, 0xFFFFFFFF});
    ASSERT_EQ(Load(pair, &texture, 4, 1, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_POINT), D3D_OK);
    EXPECT_EQ(Texels(texture), (std::vector<uint32_t>{0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF}));
    texture->Release();
    ASSERT_EQ(Load(pair, &texture, 4, 1, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_LINEAR), D3D_OK);
    // The four texel centres fall at -0.25, 0.25, 0.75 and 1.25 in the source. The outer two clamp
    // to the end texels; the inner two give 63.75 and 191.25, rounded to 0x40 and 0xBF.
    EXPECT_EQ(Texels(texture), (std::vector<uint32_t>{0xFF000000, 0xFF404040, 0xFFBFBFBF, 0xFFFFFFFF}));
    texture->Release();

    // A device that wants powers of two gets them even for a NONPOW2 request.
    t::SetTextureCaps(t::GetCaps().TextureCaps | D3DPTEXTURECAPS_POW2);
    // Load asks for D3DX_DEFAULT_NONPOW2 here, so it is the device's cap that turns the width of 3
    // into 4.
    ASSERT_EQ(Load(bmp, &texture), D3D_OK);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 4u);
    texture->Release();
}

TEST_F(D3DXImageTest, BlockCompressedFilesStayCompressed) {
    const Bytes dds = MakeDxt1Chain();
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    // D3DFMT_UNKNOWN takes the format from the file, so the blocks need no decoding.
    ASSERT_EQ(Load(dds, &texture, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DX_DEFAULT, &info), D3D_OK);
    EXPECT_EQ(info.MipLevels, 4u);
    EXPECT_EQ(info.Format, D3DFMT_DXT1);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    // Each level holds the file's blocks byte for byte.
    size_t offset = 128;
    for (UINT level = 0; level < 4; ++level) {
        const size_t bytes = level == 0 ? 32 : 8;
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // At most 16 bytes are compared. At level 0 that is the first row of two blocks; the
        // second row starts Pitch bytes in, which need not be right after the first.
        EXPECT_EQ(std::memcmp(locked.pBits, dds.data() + offset, std::min<size_t>(bytes, 16)), 0) << level;
        texture->UnlockRect(level);
        offset += bytes;
    }
    texture->Release();

    // Converted on request: level 1 is green, decoded from its own blocks.
    ASSERT_EQ(Load(dds, &texture, D3DX_DEFAULT, D3DX_DEFAULT, 2), D3D_OK);
    EXPECT_EQ(Texels(texture, 0)[0], 0xFFFF0000u);
    // The file's levels differ in colour on purpose: a level 1 filtered down from level 0 would be
    // red here.
    EXPECT_EQ(Texels(texture, 1)[0], 0xFF00FF00u);
    texture->Release();

    // And compressed on request, from an uncompressed file.
    ASSERT_EQ(Load(MakeBmp24(4, 4, std::vector<uint32_t>(16, 0xFF0000FF)), &texture, D3DX_DEFAULT, D3DX_DEFAULT, 1,
                   D3DFMT_DXT5),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // A DXT5 block is 16 bytes: 8 for alpha, starting with its first end point, then 8 for colour,
    // starting with a little-endian 5:6:5 value.
    const uint8_t* block = static_cast<uint8_t*>(locked.pBits);
    EXPECT_EQ(block[0], 255);                     // alpha end point
    EXPECT_EQ(block[8] | block[9] << 8, 0x001F);  // blue
    texture->UnlockRect(0);
    texture->Release();

    // Without DXT support the loader falls back to a format the device takes.
    t::RefuseFormat(D3DFMT_DXT1);
    // The same file that loaded as DXT1 above must now be decoded, so its first texel is checked
    // as well as its format.
    ASSERT_EQ(Load(dds, &texture, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN), D3D_OK);
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Texels(texture)[0], 0xFFFF0000u);
    texture->Release();
}

TEST_F(D3DXImageTest, CubeMapsFromDdsAndSurfacesFromFiles) {
    std::vector<uint32_t> colours;
    // The list runs face by face with both levels together, so a texel's colour names its place:
    // face 3, level 1 is entry 7, 0xFF000013.
    for (uint32_t face = 0; face < 6; ++face) colours.insert(colours.end(), {0xFF000000 | face, 0xFF000010 | face});
    const Bytes dds = MakeDdsArgb(2, 2, colours, true);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemory(m_device, dds.data(), UINT(dds.size()), &cube), D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 2u);
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < 2; ++level) {
            D3DLOCKED_RECT locked;
            ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            EXPECT_EQ(*static_cast<uint32_t*>(locked.pBits), colours[face * 2 + level]);
            cube->UnlockRect(D3DCUBEMAP_FACES(face), level);
        }
    // A plain image is no cube.
    const Bytes flat = MakeDdsArgb(2, 1, {0}, false);
    IDirect3DCubeTexture9* none = nullptr;
    // The file is a valid DDS, so the refusal comes from its missing faces and not from damage.
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(m_device, flat.data(), UINT(flat.size()), &none),
              D3DXERR_INVALIDDATA);

    // A face image scaled into one cube face; the other faces keep what they had.
    const Bytes tga = MakeTga(1, 1, 32, {0x80402010}, false, true);
    IDirect3DSurface9* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &face), D3D_OK);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(face, nullptr, nullptr, tga.data(), UINT(tga.size()), nullptr,
                                              D3DX_DEFAULT, 0, &info),
              D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(face->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* texels = static_cast<uint32_t*>(locked.pBits);
    EXPECT_EQ(texels[0], 0x80402010u);
    // Pitch is in bytes and the texels are 4 bytes wide, so this is the second texel of the second
    // row. The 1x1 image has filled the 2x2 face to its far corner.
    EXPECT_EQ(texels[locked.Pitch / 4 + 1], 0x80402010u);
    face->UnlockRect();
    // Ten bytes are fewer than the 18 of a TGA header.
    EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(face, nullptr, nullptr, tga.data(), 10, nullptr, D3DX_DEFAULT, 0,
                                              nullptr),
              D3DXERR_INVALIDDATA);
    face->Release();

    // From memory: a rectangle of R5G6B5 pixels into a rectangle of a surface.
    const uint16_t pixels[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    // Right and bottom are exclusive. The source is the right-hand column, green above white, and
    // the target is column 2 in rows 2 and 3. Both are 1x2, so D3DX_FILTER_NONE has nothing to
    // scale.
    const RECT source{1, 0, 2, 2}, target{2, 2, 3, 4};
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(surface, nullptr, &target, pixels, D3DFMT_R5G6B5, 4, nullptr, &source,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    texels = static_cast<uint32_t*>(locked.pBits);
    EXPECT_EQ(texels[2 * locked.Pitch / 4 + 2], 0xFF00FF00u);
    EXPECT_EQ(texels[3 * locked.Pitch / 4 + 2], 0xFFFFFFFFu);
    surface->UnlockRect();
    surface->Release();
    cube->Release();
}

TEST_F(D3DXImageTest, SavedBitmapsAndJpegsLoadBack) {
    IDirect3DTexture9* source = nullptr;
    ASSERT_EQ(Load(MakeTga(4, 4, 32, std::vector<uint32_t>(16, 0x80C08040), false, true), &source), D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    // The surface is a reference of its own and is released separately from the texture at the
    // end.
    ASSERT_EQ(source->GetSurfaceLevel(0, &surface), D3D_OK);

    ASSERT_EQ(D3DXSaveSurfaceToFileA("C:\\shot.bmp", D3DXIFF_BMP, surface, nullptr, nullptr), D3D_OK);
    const std::string mapped = platform::MapPath("C:\\shot.bmp");
    // Opening the mapped path with plain fopen shows that the save reached the real file system,
    // independently of the loader's own path handling.
    FILE* file = std::fopen(mapped.c_str(), "rb");
    ASSERT_NE(file, nullptr) << mapped;
    std::fclose(file);
    IDirect3DTexture9* loaded = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateTextureFromFileExA(m_device, "C:\\shot.bmp", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                           D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &loaded),
              D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);  // the alpha survives the bitmap
    EXPECT_EQ(Texels(loaded), std::vector<uint32_t>(16, 0x80C08040));
    loaded->Release();

    // Two wide and three high, as the info below must report for the saved file.
    const RECT part{1, 1, 3, 4};
    ASSERT_EQ(D3DXSaveSurfaceToFileA("C:\\shot.jpg", D3DXIFF_JPG, surface, nullptr, &part), D3D_OK);
    // The path differs from the saved one in case, and must still find the same file.
    ASSERT_EQ(D3DXCreateTextureFromFileExA(m_device, "c:\\SHOT.JPG", D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                           D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info,
                                           nullptr, &loaded),
              D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(info.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(info.Width, 2u);
    EXPECT_EQ(info.Height, 3u);
    for (uint32_t p : Texels(loaded)) {
        // JPEG is lossy, so each channel may be off by 3. Alpha is not compared because the format
        // stores none.
        EXPECT_NEAR(int((p >> 16) & 255), 0xC0, 3);
        EXPECT_NEAR(int((p >> 8) & 255), 0x80, 3);
        EXPECT_NEAR(int(p & 255), 0x40, 3);
    }
    loaded->Release();

    ASSERT_EQ(D3DXSaveTextureToFileA("C:\\texture.bmp", D3DXIFF_BMP, source, nullptr), D3D_OK);
    ASSERT_EQ(D3DXCreateTextureFromFileA(m_device, "C:\\texture.bmp", &loaded), D3D_OK);
    loaded->Release();

    // PNG keeps the alpha and every bit of the colour.
    ASSERT_EQ(D3DXSaveSurfaceToFileA("C:\\shot.png", D3DXIFF_PNG, surface, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(D3DXCreateTextureFromFileExA(m_device, "C:\\shot.png", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                           D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &loaded),
              D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    EXPECT_EQ(Texels(loaded), std::vector<uint32_t>(16, 0x80C08040));
    loaded->Release();
    // Saving as DDS is refused here, although DDS files can be loaded.
    EXPECT_EQ(D3DXSaveSurfaceToFileA("C:\\shot.dds", D3DXIFF_DDS, surface, nullptr, nullptr), D3DERR_INVALIDCALL);
    // The surface is 4x4, so a rectangle reaching to 5 lies partly outside and is refused, not
    // clipped.
    const RECT outside{0, 0, 5, 5};
    EXPECT_EQ(D3DXSaveSurfaceToFileA("C:\\shot.bmp", D3DXIFF_BMP, surface, nullptr, &outside), D3DERR_INVALIDCALL);
    // A missing file gives the same error as a damaged one.
    EXPECT_EQ(D3DXCreateTextureFromFileA(m_device, "C:\\missing.bmp", &loaded), D3DXERR_INVALIDDATA);
    surface->Release();
    source->Release();
}

TEST_F(D3DXImageTest, TexturesFromResources) {
    // The resource must be added before the loads below can find number 104.
    AddImageResource104();
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateTextureFromResourceExA(m_device, nullptr, MAKEINTRESOURCEA(104), D3DX_DEFAULT, D3DX_DEFAULT, 1,
                                               0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               &info, nullptr, &texture),
              D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    EXPECT_EQ(info.Width, 4u);
    texture->Release();
    ASSERT_EQ(D3DXCreateTextureFromResourceA(m_device, nullptr, MAKEINTRESOURCEA(104), &texture), D3D_OK);
    texture->Release();
    // A resource that is not an image, and one that does not exist.
    EXPECT_EQ(D3DXCreateTextureFromResourceA(m_device, nullptr, MAKEINTRESOURCEA(111), &texture), D3DXERR_INVALIDDATA);
    // This one is looked up by name, where the calls above pass a number through MAKEINTRESOURCEA.
    EXPECT_EQ(D3DXCreateTextureFromResourceA(m_device, nullptr, "NOSUCH.TGA", &texture), D3DXERR_INVALIDDATA);
}
