/*
 * Checks how many bytes are charged for graphics resources, first as pure arithmetic on size and
 * format, then on real device objects. The per-level rule feeds the expected sizes of whole
 * textures and cubes, and those sizes reappear in the tallies that the creation wrappers and the
 * resource registry keep. The device tests compare differences from a starting reading, so bytes
 * already counted before a test do not matter.
 */
#include <gtest/gtest.h>

#include "DeviceFixture.h"
#include "Engine/VideoMemory.h"
#include "Graphics/ResourceManager.h"

using pelagor::test::DeviceTest;
namespace t = platform::testing;

TEST(VideoMemory, LevelSizeRule) {
    struct Case {
        UINT width, height;
        D3DFORMAT format;
        UINT bytes;
    };
    // Compressed formats count whole 4x4 blocks: 8x8 DXT5 is 4 blocks of 16 bytes, 64, while 2x2
    // DXT1 holds no whole block and gives 0. Formats outside the rule, here L8 and A16B16G16R16F,
    // also give 0 instead of an error.
    const Case cases[] = {{4, 4, D3DFMT_DXT1, 8},           {2, 2, D3DFMT_DXT1, 0},     {8, 8, D3DFMT_DXT5, 64},
                          {16, 16, D3DFMT_R5G6B5, 512},      {16, 16, D3DFMT_D24S8, 1024}, {16, 16, D3DFMT_L8, 0},
                          {16, 16, D3DFMT_A16B16G16R16F, 0}, {16, 16, D3DFMT_R16F, 512}};
    for (const Case& c : cases) EXPECT_EQ(GetLevelMemorySize(c.width, c.height, c.format), c.bytes) << c.format;
}

TEST(VideoMemory, FormatNames) {
    EXPECT_STREQ(GetFormatName(D3DFMT_DXT3), "D3DFMT_DXT3");
    EXPECT_STREQ(GetFormatName(D3DFMT_A16B16G16R16F), "D3DFMT_A16B16G16R16F");
    EXPECT_STREQ(GetFormatName(D3DFORMAT(1)), "UNKNOWN FORMAT");
}

// A separate suite name is needed because GoogleTest does not let TEST and TEST_F share one; the
// arithmetic tests above run without a device.
class VideoMemoryTest : public DeviceTest {};

TEST_F(VideoMemoryTest, TextureAndCubeSizes) {
    IDirect3DTexture9* chain = nullptr;
    // Zero levels asks for the full chain, 256 down to 1, nine levels: 4 * (65536 + 16384 + ... +
    // 1) = 349524.
    ASSERT_EQ(m_device->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &chain, nullptr), D3D_OK);
    EXPECT_EQ(GetTextureMemorySize(chain), 349524u);
    chain->Release();
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    // Six faces of one level: 6 * 64 * 64 * 4.
    EXPECT_EQ(GetCubeTextureMemorySize(cube), 98304u);
    cube->Release();
    EXPECT_EQ(GetTextureMemorySize(nullptr), 0u);
}

TEST_F(VideoMemoryTest, WrappersAddToTheirTallyOnlyOnSuccess) {
    const UINT total = m_cache->GetVideoMemoryTotal(), created = m_cache->GetVideoMemory().GetCreatedTextureBytes();
    const UINT vertex = m_cache->GetVideoMemory().GetVertexBufferBytes();

    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(m_cache->CreateRenderTargetTexture(64, 32, D3DFMT_A8R8G8B8, &target), D3D_OK);
    EXPECT_EQ(m_cache->GetVideoMemory().GetCreatedTextureBytes() - created, 64u * 32 * 4);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(m_cache->CreateDepthStencilSurface(64, 32, D3DFMT_D16, &depth), D3D_OK);
    EXPECT_EQ(m_cache->GetVideoMemory().GetCreatedTextureBytes() - created, 64u * 32 * 4);  // D16 counts 0 by the rule
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(m_cache->CreateCubeTexture(16, D3DFMT_X8R8G8B8, &cube), D3D_OK);
    EXPECT_EQ(m_cache->GetVideoMemory().GetCreatedTextureBytes() - created, 64u * 32 * 4 + 6 * 16 * 16 * 4);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(m_cache->CreateVertexBuffer(1000, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    EXPECT_EQ(m_cache->GetVideoMemory().GetVertexBufferBytes() - vertex, 1000u);
    EXPECT_EQ(m_cache->GetVideoMemoryTotal() - total, 64u * 32 * 4 + 6 * 16 * 16 * 4 + 1000);
    // The subtraction comes out of the vertex tally alone, so the total falls from 15336 above its
    // start to the textures' 8192 + 6144 = 14336, which the check after the refused creation
    // relies on.
    m_cache->SubtractVideoMemory(1000);
    EXPECT_EQ(m_cache->GetVideoMemory().GetVertexBufferBytes(), vertex);

    // Set only after the creations that must succeed. The wrapper has to pass the device's error
    // code back and leave the total unchanged.
    t::FailCall(t::D3DCall::CreateTexture, D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DTexture9* refused = nullptr;
    EXPECT_EQ(m_cache->CreateRenderTargetTextureD3DX(64, 64, D3DFMT_A8R8G8B8, &refused), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(m_cache->GetVideoMemoryTotal() - total, 64u * 32 * 4 + 6 * 16 * 16 * 4);

    m_cache->LogVideoMemory();
    EXPECT_NE(NewLog().find("Total video memory used: "), std::string::npos);
    EXPECT_NE(NewLog().find(" loaded textures: "), std::string::npos);
    for (IUnknown* object : std::initializer_list<IUnknown*>{target, depth, cube, vb}) object->Release();
}

TEST_F(VideoMemoryTest, ResourceRegistrySkipsUnknownTextureKinds) {
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(m_device->CreateVolumeTexture(8, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    const UINT before = GetResourceManager()->GetTotalBytes();
    GetResourceManager()->AddTexture("volume", volume);
    EXPECT_EQ(GetResourceManager()->GetTotalBytes(), before);
    // 4 is D3DRTYPE_VOLUMETEXTURE. The volume is logged and adds nothing, whereas the plain 8x8
    // texture after it adds 8 * 8 * 4 = 256.
    EXPECT_NE(NewLog().find("CResourceManager: unknown texture type: 4\n"), std::string::npos);
    GetResourceManager()->AddTexture("plain", texture);
    EXPECT_EQ(GetResourceManager()->GetTotalBytes() - before, 256u);
    volume->Release();
    texture->Release();
}
