/*
 * Gives a test a Direct3D 9 device and turns the bytes of a texture file into plain 32-bit texels.
 * The usual path runs from TextureFile to Load2D or LoadCube, then to Texels, whose words the
 * channel helpers split into values from 0 to 1. Loading and reading go through m_device, so they
 * work only between SetUp and TearDown. A loaded texture belongs to the test, which releases it
 * before the device goes.
 */
#pragma once
// A reference device for reading texture files back the way the renderer loads them.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/SuiteFolders.h"
#include "common/TempFolders.h"
#include "platform/D3DX9.h"
#include "platform/Direct3D9.h"
#include "platform/Testing.h"

namespace pelagor::test {

class TextureDeviceTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        platform::testing::ResetDirect3D();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p{};
        p.Windowed = TRUE;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        // A failure here skips the test's body, but TearDown still runs, which is why it checks
        // both pointers for null.
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &m_device), D3D_OK);
    }
    void TearDown() override {
        if (m_device) m_device->Release();
        if (m_d3d) m_d3d->Release();
        platform::testing::ResetDirect3D();
        PelagorTest::TearDown();
    }

    // The 2-D texture as the file holds it (format, size and levels), null when it does not load.
    IDirect3DTexture9* Load2D(const std::vector<uint8_t>& file) const {
        IDirect3DTexture9* texture = nullptr;
        // D3DX_FROM_FILE and D3DFMT_UNKNOWN keep the file's own level count and format, and the
        // NONPOW2 sizes stop D3DX from rounding up to a power of two. Without them a test would
        // measure D3DX's choices, not the file. The managed pool lets Texels lock the levels.
        D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), UINT(file.size()), D3DX_DEFAULT_NONPOW2,
                                            D3DX_DEFAULT_NONPOW2, D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                            D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &texture);
        return texture;
    }
    IDirect3DCubeTexture9* LoadCube(const std::vector<uint8_t>& file) const {
        IDirect3DCubeTexture9* cube = nullptr;
        // The short call uses D3DX's defaults for size, levels and filters, where Load2D asks for
        // the file's own.
        D3DXCreateCubeTextureFromFileInMemory(m_device, file.data(), UINT(file.size()), &cube);
        return cube;
    }

    // A level's texels as A8R8G8B8 words, row by row; compressed levels are decoded first.
    std::vector<uint32_t> Texels(IDirect3DSurface9* surface) const {
        // Failure at any step gives an empty vector, so callers check the size before they index.
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        IDirect3DSurface9* plain = nullptr;
        m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr);
        std::vector<uint32_t> texels;
        if (!plain) return texels;
        D3DLOCKED_RECT source{};
        bool loaded = false;
        if (surface->LockRect(&source, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            // Raw memory carries no size, so the rectangle supplies it in texels, even for DXT,
            // where the pitch counts bytes per row of 4x4 blocks.
            const RECT all{0, 0, LONG(desc.Width), LONG(desc.Height)};
            loaded = D3DXLoadSurfaceFromMemory(plain, nullptr, nullptr, source.pBits, desc.Format, UINT(source.Pitch),
                                               nullptr, &all, D3DX_FILTER_NONE, 0) == D3D_OK;
            surface->UnlockRect();
        }
        if (loaded) {
            D3DLOCKED_RECT locked{};
            if (plain->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
                for (UINT y = 0; y < desc.Height; ++y) {
                    // Rows are stepped by the pitch in bytes, since it may be wider than the
                    // texels; only Width words of each are copied.
                    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
                    texels.insert(texels.end(), row, row + desc.Width);
                }
                plain->UnlockRect();
            }
        }
        plain->Release();
        return texels;
    }
    std::vector<uint32_t> Texels(IDirect3DTexture9* texture, UINT level) const {
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(level, &surface);
        std::vector<uint32_t> texels = Texels(surface);
        // Getting a level adds a reference, which is given back here; the texture itself stays
        // with the caller.
        surface->Release();
        return texels;
    }
    std::vector<uint32_t> Texels(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT level) const {
        IDirect3DSurface9* surface = nullptr;
        cube->GetCubeMapSurface(face, level, &surface);
        std::vector<uint32_t> texels = Texels(surface);
        surface->Release();
        return texels;
    }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};

// For example, 0x808080 with shift 16 gives 128/255, about 0.502, so a mid grey is not exactly
// 0.5.
inline float Channel(uint32_t argb, int shift) { return float((argb >> shift) & 0xFF) / 255.0f; }
inline float Red(uint32_t argb) { return Channel(argb, 16); }
inline float Green(uint32_t argb) { return Channel(argb, 8); }
inline float Blue(uint32_t argb) { return Channel(argb, 0); }
inline float Alpha(uint32_t argb) { return Channel(argb, 24); }
// The weights add up to 1, so white gives 1 and pure green 0.59; alpha plays no part.
inline float Luminance(uint32_t argb) { return 0.3f * Red(argb) + 0.59f * Green(argb) + 0.11f * Blue(argb); }

// A file the build painted, empty when missing.
inline std::vector<uint8_t> TextureFile(const std::string& name) {
    const std::string bytes = PaintedTextureText(name);
    // Copying by iterators keeps zero bytes, which a C string would stop at.
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace pelagor::test
