/*
 * Loads small images from files, resources and memory through the device cache and checks how many
 * bytes each adds to the video memory tallies. Such textures must count as loaded, not as created,
 * and at the size of the texture made rather than of the source image. Each check takes a
 * snapshot, loads, compares while the texture is still held, and then releases it. A new snapshot
 * before the next load keeps the checks independent of what the release did.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "DeviceFixture.h"
#include "Engine/VideoMemory.h"
#include "common/ImageFiles.h"
#include "platform/Paths.h"

using namespace pelagor::test;
namespace t = platform::testing;

namespace {

class TextureLoadingTest : public DeviceTest {
protected:
    // Byte counts at one moment, kept as the base for later differences.
    struct Tallies {
        UINT total, loaded, created;
    };
    Tallies Now() const {
        const CVideoMemory& memory = m_cache->GetVideoMemory();
        return {memory.GetTotal(), memory.GetLoadedTextureBytes(), memory.GetCreatedTextureBytes()};
    }
    // Checks that only the loaded tally (and the total) grew, by `bytes`.
    void ExpectLoaded(const Tallies& before, UINT bytes) const {
        // The subtraction is unsigned, so a tally that shrank would wrap to a huge number and fail
        // the comparison too.
        EXPECT_EQ(m_cache->GetVideoMemoryTotal() - before.total, bytes);
        EXPECT_EQ(m_cache->GetVideoMemory().GetLoadedTextureBytes() - before.loaded, bytes);
        EXPECT_EQ(m_cache->GetVideoMemory().GetCreatedTextureBytes(), before.created);
    }
};

}  // namespace

TEST_F(TextureLoadingTest, FileAndResourceLoadsCountAsLoadedTextures) {
    // A 3x2 bitmap loads as a 4x2 X8R8G8B8 texture of one level: 32 bytes.
    const Bytes bmp = MakeBmp24(3, 2, std::vector<uint32_t>(6, 0xFF336699));
    // The file is written to the mapped host path but loaded by its Windows name, so the loader
    // has to map the name to the same place.
    const std::string path = platform::MapPath("C:\\logo.bmp");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bmp.data(), 1, bmp.size(), file);
    // Closing flushes the data; the load below opens the file by itself.
    std::fclose(file);

    Tallies before = Now();
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(m_cache->CreateTextureFromFileEx("C:\\logo.bmp", &info, &texture), D3D_OK);
    // The info describes the file, 3 wide, while the texture is rounded up to 4, and the tally
    // follows the texture.
    EXPECT_EQ(info.Width, 3u);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    ExpectLoaded(before, 32);
    texture->Release();

    // Resource 104 is a 4x4 32-bit TGA: 64 bytes.
    AddImageResource104();
    before = Now();
    ASSERT_EQ(m_cache->CreateTextureFromResourceEx(MAKEINTRESOURCEA(104), &info, &texture), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    ExpectLoaded(before, 64);
    texture->Release();

    // The plain forms load a full chain: 4x2 + 2x1 + 1x1 texels.
    before = Now();
    ASSERT_EQ(m_cache->CreateTextureFromFile("C:\\logo.bmp", &texture), D3D_OK);
    ExpectLoaded(before, (8 + 2 + 1) * 4);
    texture->Release();
    before = Now();
    ASSERT_EQ(m_cache->CreateTextureFromResource(MAKEINTRESOURCEA(104), &texture), D3D_OK);
    // Levels of 4x4, 2x2 and 1x1 make 21 texels, or 84 bytes.
    ExpectLoaded(before, (16 + 4 + 1) * 4);
    texture->Release();

    // Failures add nothing and pass the code through.
    before = Now();
    EXPECT_EQ(m_cache->CreateTextureFromFileEx("C:\\missing.jpg", &info, &texture), D3DXERR_INVALIDDATA);
    EXPECT_EQ(m_cache->CreateTextureFromResourceEx(MAKEINTRESOURCEA(105), nullptr, &texture), D3DXERR_INVALIDDATA);
    // The bitmap exists and loaded before, so the error returned below comes from texture
    // creation, not from reading the file.
    t::FailCall(t::D3DCall::CreateTexture, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(m_cache->CreateTextureFromFile("C:\\logo.bmp", &texture), D3DERR_OUTOFVIDEOMEMORY);
    // One snapshot covers all three failures, so none of them may leave bytes behind.
    ExpectLoaded(before, 0);
}

TEST_F(TextureLoadingTest, MemoryLoadsCountTheirTextureAndCubeSizes) {
    const Bytes bmp = MakeBmp24(3, 2, std::vector<uint32_t>(6, 0xFF336699));
    Tallies before = Now();
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    // The size and format asked for replace the file's own: 8x8 at two bytes a texel is 128 bytes,
    // while the info still reports the 24-bit source.
    ASSERT_EQ(m_cache->CreateTextureFromFileInMemoryEx(bmp.data(), UINT(bmp.size()), 8, 8, 1, D3DFMT_R5G6B5,
                                                       D3DX_FILTER_TRIANGLE, D3DX_DEFAULT, &info, &texture),
              D3D_OK);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    ExpectLoaded(before, 8 * 8 * 2);
    texture->Release();

    before = Now();
    ASSERT_EQ(m_cache->CreateTextureFromFileInMemory(bmp.data(), UINT(bmp.size()), &texture), D3D_OK);
    // The 3x2 image becomes a 4x2 texture with its full chain: 11 texels of four bytes, 44 in all.
    ExpectLoaded(before, (8 + 2 + 1) * 4);
    texture->Release();

    // A 4x4 DDS cube of one level counts six faces.
    before = Now();
    const Bytes cube = MakeDdsArgb(4, 1, std::vector<uint32_t>(6, 0xFF00FF00), true);
    IDirect3DCubeTexture9* cubeTexture = nullptr;
    ASSERT_EQ(m_cache->CreateCubeTextureFromFileInMemory(cube.data(), UINT(cube.size()), &cubeTexture), D3D_OK);
    ExpectLoaded(before, 6 * (16 + 4 + 1) * 4);  // a full chain is made below the file's level
    cubeTexture->Release();

    before = Now();
    // Twenty bytes end inside the bitmap's headers, so there is no complete image to read.
    EXPECT_EQ(m_cache->CreateTextureFromFileInMemory(bmp.data(), 20, &texture), D3DXERR_INVALIDDATA);
    // The bitmap is complete here, but it is not a cube map, so the cube loader must refuse it.
    EXPECT_EQ(m_cache->CreateCubeTextureFromFileInMemory(bmp.data(), UINT(bmp.size()), &cubeTexture),
              D3DXERR_INVALIDDATA);
    ExpectLoaded(before, 0);
}
