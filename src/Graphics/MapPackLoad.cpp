// Loading a map's frames from a scene pack: the scene's cache first, then the pack's own images,
// then the main storage.
#include <cmath>

#include "Engine/Map.h"
#include "Engine/MapLoaders.h"
#include "ScenePack/Scene.pb.h"
#include "TexelFormat.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"

UINT ComputeSkipLevels(UINT packWidth, UINT width) {
    // A zero width or a pack no larger than the request skips nothing (no division by zero, no log 0).
    if (width == 0) return 0;
    // The whole-number quotient is turned into a base-2 logarithm, as 3.321928 is 1 / log10(2),
    // and rounded down. A pack width of 2048 and a request of 400 give 5, then 2.32, so two levels
    // are skipped.
    const UINT quotient = packWidth / width;
    if (quotient < 2) return 0;
    return UINT(std::log10(float(quotient)) * 3.321928f);
}

namespace {

// The bytes of one texture: the pack's image, else a file of the main storage (closed on exit).
class CTextureBytes {
public:
    CTextureBytes(const PackImagesByName& images, const std::string& name) {
        if (const auto it = images.find(name); it != images.end() && it->second) {
            // The bytes still belong to the pack image, which must outlive this object. m_pFile
            // stays null, so the destructor has nothing to close.
            m_pData = it->second->data().data();
            m_length = UINT(it->second->data().size());
            return;
        }
        m_pFile = GetMainStorage()->Open(name.c_str());
        if (!m_pFile) {
            LogMessage(GetMainLog(), "FAILED to find and load texture: %s\n", name.c_str());
            return;
        }
        m_length = m_pFile->GetSize();
        m_pData = m_length ? m_pFile->GetData(m_length) : nullptr;
        // A failed read also sets the length to 0, so callers need to test only Length().
        if (!m_pData) m_length = 0;
    }
    ~CTextureBytes() {
        if (!m_pFile) return;
        // The data is given back before the file it came from is closed.
        m_pFile->ReleaseData();
        GetMainStorage()->Close(m_pFile);
    }
    // A copy would close the same file a second time.
    CTextureBytes(const CTextureBytes&) = delete;
    CTextureBytes& operator=(const CTextureBytes&) = delete;
    const void* Data() const { return m_pData; }
    UINT Length() const { return m_length; }

private:
    Storage::IStorageFile* m_pFile = nullptr;
    const void* m_pData = nullptr;
    UINT m_length = 0;
};

// The type is checked before the cast because a base texture can also be a cube or volume texture.
IDirect3DTexture9* AsTexture(IDirect3DBaseTexture9* texture) {
    return texture && texture->GetType() == D3DRTYPE_TEXTURE ? static_cast<IDirect3DTexture9*>(texture) : nullptr;
}

// On failure the outputs keep their values, so the caller must set them beforehand.
void TopSize(IDirect3DTexture9* texture, UINT* width, UINT* height) {
    D3DSURFACE_DESC desc{};
    if (texture && SUCCEEDED(texture->GetLevelDesc(0, &desc))) *width = desc.Width, *height = desc.Height;
}

}  // namespace

IDirect3DBaseTexture9* Map::LoadOne(const ScenePack::TextureMap& packMap, const PackImagesByName& images,
                                    IMapScene* scene, const std::string& prefix, int index) {
    const std::string& name = packMap.texture(index);
    const std::string keyName = prefix + name;
    LoadInfo info;
    info.width = UINT(packMap.width());
    info.height = UINT(packMap.height());
    // Must run before the skip count is computed: a reduced width is what makes top levels of a
    // DDS file skippable.
    if (CTextureSizeModifier* modifier = GetTextureSizeModifier()) modifier->ModifySize(name, info.width, info.height);

    MapTextureCache& cache = scene->GetTextureCache();
    // The map kind is part of the key because the same image gets a different format or alpha in
    // each kind. The prefix keeps a combined texture apart from the plain one of the same name.
    const auto key = std::make_pair(keyName, GetTypeId());
    if (const auto it = cache.find(key); it != cache.end()) {
        // A cached texture was already combined when it was first loaded; the flag stops
        // LoadCombined from doing it again.
        m_freshlyLoaded = false;
        return it->second;
    }
    info.name = name;
    info.count = UINT(packMap.texture_size());
    info.index = UINT(index);
    info.skipLevels = ComputeSkipLevels(UINT(packMap.width()), info.width);
    IDirect3DBaseTexture9* texture = nullptr;
    const CTextureBytes bytes(images, name);
    if (bytes.Length() > 0) {
        texture = Load(scene->GetMapDevice(), bytes.Data(), bytes.Length(), info);
        // Failures are not cached, so the next map that uses the name tries again.
        if (texture) cache[key] = texture;
    }
    m_freshlyLoaded = true;
    return texture;
}

void Map::LoadFromPack(const ScenePack::TextureMap& packMap, const PackImagesByName& images, IMapScene* scene,
                       const std::string& prefix) {
    m_changed = true;
    m_name = packMap.texture_size() > 0 ? prefix + packMap.texture(0) : std::string("Unloaded");
    m_addressModes = WORD(packMap.addressmodes());
    // Two bits per direction, plus 1, give the Direct3D address modes 1 to 4. For 0x08, u is 2 + 1
    // = 3 (clamp) and v is 0 + 1 = 1 (wrap).
    m_addressU = ((m_addressModes >> 2) & 3) + 1;
    m_addressV = ((m_addressModes >> 4) & 3) + 1;
    m_texCoordIndex = UINT(packMap.texcoordchannel());
    const int typeId = GetTypeId();
    for (int i = 0; i < packMap.texture_size(); ++i) {
        // A frame that fails to load leaves no gap: later frames move down one index. Frames are
        // added to those already in the list.
        if (IDirect3DBaseTexture9* texture = LoadOne(packMap, images, scene, prefix, i)) m_textures.push_back(texture);
        // For these two kinds, once TakeRegisteredCube accepts the first name, the remaining
        // frames are not loaded.
        if (i == 0 && (typeId == 4 || typeId == 10) && TakeRegisteredCube(prefix + packMap.texture(0))) break;
    }
}

void Map::LoadCombined(const ScenePack::TextureMap& packMap, const PackImagesByName& images, IMapScene* scene,
                       Map* other) {
    if (!other) {
        LoadFromPack(packMap, images, scene, "");
        return;
    }
    // The other map's name becomes the prefix, so the result is cached per pair of maps. The other
    // map must be loaded before this call, since both its name and its textures are used.
    LoadFromPack(packMap, images, scene, other->GetName());
    // The flag tells about the last frame loaded, and that one decides for the whole map.
    if (m_freshlyLoaded) CombineWith(other);
}

void Map::CombineWith(Map* other) {
    // Frames are paired by index, so both maps need the same number of them.
    if (m_textures.empty() || m_textures.size() != other->m_textures.size()) return;
    for (size_t i = 0; i < m_textures.size(); ++i) {
        IDirect3DTexture9* mine = AsTexture(m_textures[i]);
        IDirect3DTexture9* theirs = AsTexture(other->m_textures[i]);
        const UINT myLevels = mine ? mine->GetLevelCount() : 0, theirLevels = theirs ? theirs->GetLevelCount() : 0;
        // TopSize leaves these at 0 for a missing texture, and the messages below then show that
        // size.
        UINT w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        TopSize(mine, &w1, &h1);
        TopSize(theirs, &w2, &h2);
        // Refused pairs keep their own colours: the texel copy alone would copy the common part.
        const bool matching = myLevels == theirLevels && w1 == w2 && h1 == h2;
        // The texel copy changes this map's texture in place, so the cached texture is the
        // combined one. A pair that fails is logged and the loop goes on with the next frame.
        if (mine && theirs && matching && CopyTextureTexels(mine, theirs)) continue;
        LogMessage(GetMainLog(), "Can't combine two textures: '%s' and '%s'. ", m_name.c_str(), other->m_name.c_str());
        if (myLevels != theirLevels)
            LogMessage(GetMainLog(), "There are have different mipmap levels: %u and %u. ", myLevels, theirLevels);
        if (w1 != w2 || h1 != h2)
            LogMessage(GetMainLog(), "There are have different sizes: (%u, %u) and (%u, %u).", w1, h1, w2, h2);
        LogMessage(GetMainLog(), "\n");
    }
}
