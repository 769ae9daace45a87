/*
 * Builds pack materials and embeds their textures. MaterialMaker asks TextureFolder for each
 * image, which reads it from disk or from memory, then hands the bytes to the writer and takes the
 * map's size from the header.
 */
#include "Materials.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace pelagor::packs {

const std::string* TextureFolder::Read(const std::string& name) {
    auto found = m_files.find(name);
    if (found != m_files.end()) return &found->second;
    // A name that failed once is not tried again, even if the file appears later.
    if (m_missing.count(name)) return nullptr;
    std::ifstream in(m_folder + "/" + name, std::ios::binary);
    if (!in) {
        m_missing.insert(name);
        return nullptr;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Elements of a std::map stay where they are, so pointers handed out earlier survive later
    // reads.
    return &m_files.emplace(name, std::move(bytes)).first->second;
}

ImageSize DdsSize(const std::string& bytes) {
    // "DDS ", then the header: size, flags, height, width.
    if (bytes.size() < 128 || bytes.compare(0, 4, "DDS ") != 0) return {};
    uint32_t height = 0, width = 0;
    std::memcpy(&height, bytes.data() + 12, 4);
    std::memcpy(&width, bytes.data() + 16, 4);
    return {int(width), int(height)};
}

void MaterialMaker::Embed(const std::string& name, const std::string& bytes) {
    // The name alone decides: a second use of it adds no image.
    if (m_embedded.insert(name).second) m_writer.AddTextureImage(name, bytes);
}

ScenePack::Material* MaterialMaker::Add(const std::string& name, const std::vector<MapLayer>& maps, float r, float g,
                                        float b) {
    ScenePack::Material* material = m_writer.AddMaterial(name);
    SetColor(material->mutable_diffuse(), r, g, b, 1);
    SetColor(material->mutable_ambient(), r, g, b, 1);
    for (const MapLayer& layer : maps) {
        ScenePack::TextureMap* map = material->add_texturemap();
        map->set_typename_(layer.role);
        map->set_texcoordchannel(layer.texCoordChannel);
        // Two bits each for u and v (address mode less one): 0 wraps, 2 clamps.
        map->set_addressmodes(layer.clamp ? (2 << 2) | (2 << 4) : 0);
        for (const std::string& texture : layer.textures) {
            map->add_texture(texture);
            const std::string* bytes = m_textures.Read(texture);
            // The map keeps the missing texture's name, and the size comes from the next image
            // that can be read.
            if (!bytes) continue;
            Embed(texture, *bytes);
            if (!map->has_width()) {
                const ImageSize size = DdsSize(*bytes);
                map->set_width(size.width);
                map->set_height(size.height);
            }
        }
    }
    return material;
}

}  // namespace pelagor::packs
