/*
 * Supplies what texture map and material tests need in place of a real scene: a scene and camera
 * double, pack entries, image bytes and texel readers. An entry from MakePackMap refers to its
 * textures by name, and CPackImages holds the bytes under the same names for lookup through
 * ByName. The scene double lends out the device and a texture cache. FirstTexel and FaceTexel read
 * back single texels for comparison.
 */
#pragma once
// Doubles of what the texture maps need of a scene (its texture cache and device) and of a camera.
#include <string>

#include "DeviceFixture.h"
#include "Engine/Map.h"
#include "ScenePack/Scene.pb.h"
#include "common/ImageFiles.h"

namespace pelagor::test {

class CTestMapScene : public IMapScene {
public:
    explicit CTestMapScene(IDirect3DDevice9* device) : m_pDevice(device) {}
    // Gives back one reference for each cache entry, so the scene must be destroyed while its
    // device still exists.
    ~CTestMapScene() override {
        for (auto& entry : m_cache) entry.second->Release();
    }
    IDirect3DDevice9* GetMapDevice() override { return m_pDevice; }
    MapTextureCache& GetTextureCache() override { return m_cache; }

    IDirect3DDevice9* m_pDevice;
    MapTextureCache m_cache;
};

class CTestMapCamera : public IMapCamera {
public:
    CTestMapCamera() { D3DXMatrixIdentity(&m_view); }
    void UpdateView() override { ++m_updates; }
    const D3DXMATRIX& GetViewMatrix() const override { return m_view; }
    D3DXMATRIX m_view;
    int m_updates = 0;
};

// A pack entry naming these textures.
inline ScenePack::TextureMap MakePackMap(std::initializer_list<const char*> textures, int addressModes = 0,
                                         int width = 0, int height = 0) {
    ScenePack::TextureMap map;
    map.set_typename_("Diffuse");
    map.set_texcoordchannel(1);
    // Zero leaves the optional field unset in the pack entry instead of storing a 0.
    if (addressModes) map.set_addressmodes(addressModes);
    if (width) map.set_width(width);
    if (height) map.set_height(height);
    for (const char* t : textures) map.add_texture(t);
    return map;
}

// Pack images held for the life of the test.
class CPackImages {
public:
    void Add(const std::string& name, const Bytes& data) {
        // Nodes of a std::map keep their address when others are added, so the pointers in
        // m_byName stay valid; adding a name again replaces its bytes in place.
        ScenePack::TextureImage& image = m_images[name];
        image.set_name(name);
        image.set_data(std::string(data.begin(), data.end()));
        m_byName[name] = &image;
    }
    const PackImagesByName& ByName() const { return m_byName; }

private:
    std::map<std::string, ScenePack::TextureImage> m_images;
    PackImagesByName m_byName;
};

inline Bytes FlatTga(uint32_t size, uint32_t argb, int bits = 32) {
    return MakeTga(size, size, bits, std::vector<uint32_t>(size * size, argb), false, true);
}
inline Bytes FlatBmp(uint32_t size, uint32_t rgb) { return MakeBmp24(size, size, std::vector<uint32_t>(size * size, rgb)); }

// The top-left texel of a 32-bit texture level or cube face.
inline DWORD FirstTexel(IDirect3DTexture9* texture, UINT level = 0) {
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
    const DWORD texel = *static_cast<const DWORD*>(locked.pBits);
    texture->UnlockRect(level);
    return texel;
}
inline DWORD FaceTexel(IDirect3DCubeTexture9* cube, UINT face, UINT row = 0, UINT column = 0) {
    D3DLOCKED_RECT locked{};
    if (FAILED(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
    // Rows are stepped in bytes by the pitch, which can exceed the width times four; columns are
    // stepped in whole DWORDs.
    const DWORD texel =
        reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + row * size_t(locked.Pitch))[column];
    cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    return texel;
}

}  // namespace pelagor::test
