#pragma once
// The texture maps of a material: one slot's frames with frame animation, an animated texture
// transform, address modes and texture-coordinate channel, loaded from a scene pack.
//
// The maps do not know the scene model (the scene links the rendering core, not the other way
// round): what they need of the scene is the narrow IMapScene below, and of its cameras IMapCamera.
#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Utils/Timer.h"
#include "platform/D3DX9.h"

namespace ScenePack {
class TextureMap;
class TextureImage;
}  // namespace ScenePack

// The pack's texture images by name, built by the scene loader for each pack.
using PackImagesByName = std::map<std::string, const ScenePack::TextureImage*>;
// The scene's texture cache: (texture name, map type id) -> texture. The scene owns the textures
// (one reference each, released when the scene goes) and shares them between its materials.
using MapTextureCache = std::map<std::pair<std::string, int>, IDirect3DBaseTexture9*>;

// What a scene offers the maps it loads.
class IMapScene {
public:
    virtual ~IMapScene() = default;
    // The device the scene was created with; loaders check formats and the display mode on it.
    virtual IDirect3DDevice9* GetMapDevice() = 0;
    // The cache maps look in before loading; they insert what they create (handing over their
    // reference).
    virtual MapTextureCache& GetTextureCache() = 0;
};

// A camera as the environment and projection maps see it.
class IMapCamera {
public:
    virtual ~IMapCamera() = default;
    // Rebuilds the view matrix from the camera's current transform.
    virtual void UpdateView() = 0;
    virtual const D3DXMATRIX& GetViewMatrix() const = 0;
};

class Map {
public:
    // Lets the application shrink textures on weaker settings.
    class CTextureSizeModifier {
    public:
        virtual ~CTextureSizeModifier() = default;
        virtual void ModifySize(const std::string& textureName, UINT& width, UINT& height) = 0;
    };

    // What LoadFromPack tells Load about one texture.
    struct LoadInfo {
        UINT width = 0;
        UINT height = 0;
        std::string name;
        UINT count = 0;
        UINT index = 0;
        UINT skipLevels = 0;
    };

    // {rotationSpeed, rotationCentreU, rotationCentreV, scrollSpeedU, scrollSpeedV, scaleU, scaleV}
    using TransformAnimation = std::array<float, 7>;
    using SecondaryAnimation = std::array<float, 11>;
    static constexpr TransformAnimation kDefaultTransform = {0, 0, 0, 0, 0, 1, 1};

    Map();
    Map(const Map& other) = default;
    Map& operator=(const Map& other) = default;
    virtual ~Map();

    // Virtual operations, in the order of the family's table.
    virtual void UpdateTransform(int, int);
    virtual IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const void* data, UINT length,
                                        const LoadInfo& info) = 0;
    virtual int GetTypeId() const = 0;
    virtual int CurrentFrameIndex();
    virtual void SetFrameRate(float rate);
    virtual void SetFrameTime(float t);
    virtual void SetTransformAnimation(const TransformAnimation& animation, float startTime);
    virtual TransformAnimation GetTransformAnimation() const { return m_transformAnimation; }
    virtual void SetSecondaryAnimation(const SecondaryAnimation& animation);
    virtual void AddTexture(IDirect3DBaseTexture9* texture);
    virtual DWORD GetTexCoordIndex() const { return m_texCoordIndex; }
    virtual DWORD GetTransformFlags() const;
    virtual IDirect3DBaseTexture9* GetCurrentTexture();

    // Loads the frames the pack entry names (cache, pack images, main storage).
    void LoadFromPack(const ScenePack::TextureMap& packMap, const PackImagesByName& images, IMapScene* scene,
                      const std::string& prefix);
    // Loads under the other map's name and copies the other map's colours into fresh frames.
    void LoadCombined(const ScenePack::TextureMap& packMap, const PackImagesByName& images, IMapScene* scene,
                      Map* other);

    bool ConsumeChange();
    void SetTextureOffset(float u, float v);
    void SetTextureScale(float u, float v);
    void SetAddressModes(DWORD u, DWORD v);
    void SetTexCoordIndex(UINT index);
    void ClearTextures();
    void SetFixedFrame(int frame) { m_fixedFrame = frame; }

    WORD GetAddressModes() const { return m_addressModes; }
    DWORD GetAddressU() const { return m_addressU; }
    DWORD GetAddressV() const { return m_addressV; }
    const std::vector<IDirect3DBaseTexture9*>& GetTextures() const { return m_textures; }
    const D3DXMATRIX& GetMatrix() const { return m_matrix; }
    // The animation's own texture-coordinate shift (x, y, 0, 0): a projection map's matrix holds
    // the projector instead, so effects that scroll by it read this.
    D3DXVECTOR4 GetDrift() const { return D3DXVECTOR4(m_drift[0], m_drift[1], 0, 0); }
    std::string GetName() const { return m_name; }
    bool IsFreshlyLoaded() const { return m_freshlyLoaded; }
    const TransformAnimation& GetCurrentTransform() const { return m_currentTransform; }

    static TransformAnimation ScaleTransformAnimation(const TransformAnimation& animation, float factor);

    // Process-wide settings of the family.
    static void SetTextureSizeModifier(CTextureSizeModifier* modifier);
    static CTextureSizeModifier* GetTextureSizeModifier();
    static DWORD SetLoadFilter(DWORD filter);  // returns the previous filter
    static DWORD GetLoadFilter();
    static void SetDiffuseMipLevels(UINT levels);
    static void SetAlphaMipLevels(UINT levels);
    static void SetDiffuseAlphaMipLevels(UINT levels);
    static void SetLightMapMipLevels(UINT levels);
    // All four from the "MipMapNumber" setting.
    static void SetMipMapNumber(UINT levels);
    static UINT GetDiffuseMipLevels();
    static UINT GetAlphaMipLevels();
    static UINT GetDiffuseAlphaMipLevels();
    static UINT GetLightMapMipLevels();
    static void SetCurrentCamera(IMapCamera* camera);
    static IMapCamera* GetCurrentCamera();
    static void SetProjectorCamera(IMapCamera* camera);
    static IMapCamera* GetProjectorCamera();
    // The named cube registry (no references held; entries are never removed).
    static void RegisterCube(const std::string& name, IDirect3DCubeTexture9* cube);
    static IDirect3DCubeTexture9* FindCube(const std::string& name);

protected:
    // Takes a registered cube at the first frame (environment maps); false when none is taken.
    virtual bool TakeRegisteredCube(const std::string&) { return false; }
    IDirect3DBaseTexture9* LoadOne(const ScenePack::TextureMap& packMap, const PackImagesByName& images,
                                   IMapScene* scene, const std::string& prefix, int index);
    void CombineWith(Map* other);

    std::string m_name;
    UINT m_texCoordIndex = 0;
    std::vector<IDirect3DBaseTexture9*> m_textures;
    CLocalTimer m_frameClock;
    float m_frameRate = 0;
    WORD m_addressModes = 0;
    DWORD m_addressU = D3DTADDRESS_WRAP;
    DWORD m_addressV = D3DTADDRESS_WRAP;
    CLocalTimer m_transformClock;
    bool m_transformAnimated = false;
    bool m_secondaryAnimated = false;
    TransformAnimation m_transformAnimation = kDefaultTransform;
    SecondaryAnimation m_secondaryAnimation{};
    TransformAnimation m_currentTransform = kDefaultTransform;
    float m_textureOffset[2] = {0, 0};
    float m_textureScale[2] = {1, 1};
    D3DXMATRIX m_matrix;
    bool m_freshlyLoaded = false;
    bool m_changed = false;
    float m_frameTimeOffset = 0;
    int m_fixedFrame = -1;
    float m_drift[2] = {0, 0};
};

class DiffuseMap : public Map {
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const void* data, UINT length,
                                const LoadInfo& info) override;
    int GetTypeId() const override { return 0; }
    virtual void SetAlphaFactor(BYTE value) { m_alphaFactor = value; }
    virtual BYTE GetAlphaFactor() const { return m_alphaFactor; }

private:
    BYTE m_alphaFactor = 255;
};

class DiffuseAlphaMap : public DiffuseMap {
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const void* data, UINT length,
                                const LoadInfo& info) override;
    int GetTypeId() const override { return 7; }
};

class LightMap : public Map {
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const void* data, UINT length,
                                const LoadInfo& info) override;
    int GetTypeId() const override { return 6; }
};

class AlphaMap : public Map {
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const void* data, UINT length,
                                const LoadInfo& info) override;
    int GetTypeId() const override { return m_typeId; }
    void SetTypeId(int id) { m_typeId = id; }

private:
    int m_typeId = 5;
};

class EnvironmentMap : public Map {
public:
    EnvironmentMap() = default;
    EnvironmentMap(const EnvironmentMap& other);
    EnvironmentMap& operator=(const EnvironmentMap& other);
    ~EnvironmentMap() override;

    void UpdateTransform(int, int) override;
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const void* data, UINT length,
                                const LoadInfo& info) override;
    int GetTypeId() const override { return 4; }
    DWORD GetTexCoordIndex() const override;
    DWORD GetTransformFlags() const override;
    IDirect3DBaseTexture9* GetCurrentTexture() override;

    IDirect3DCubeTexture9* GetCube() const { return m_pCube; }
    bool IsCubeComplete() const { return m_cubeComplete; }

protected:
    bool TakeRegisteredCube(const std::string& keyName) override;

private:
    IDirect3DBaseTexture9* LoadFace(IDirect3DDevice9* device, const void* data, UINT length, const LoadInfo& info);

    IDirect3DCubeTexture9* m_pCube = nullptr;
    bool m_cubeComplete = false;
};

class ProjectionMap : public DiffuseMap {
public:
    void UpdateTransform(int, int) override;
    int GetTypeId() const override { return 9; }
    void SetProjectionSize(float width, float height) {
        m_projectionWidth = width;
        m_projectionHeight = height;
    }

private:
    float m_projectionWidth = 1024.0f;
    float m_projectionHeight = 768.0f;
};
