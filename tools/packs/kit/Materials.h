#pragma once
// Materials whose maps carry their textures inside the pack: each image the build painted is
// read from the textures folder once and embedded once per pack; a map records the authored
// width and height of its first image. A file that is not there is remembered, so the tool can
// name every missing one instead of writing a pack that draws nothing.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Packs/ScenePackWriter.h"

namespace pelagor::packs {

class TextureFolder {
public:
    explicit TextureFolder(std::string folder) : m_folder(std::move(folder)) {}
    // The file's bytes; null (and remembered) when it cannot be read.
    const std::string* Read(const std::string& name);
    const std::set<std::string>& Missing() const { return m_missing; }

private:
    std::string m_folder;
    std::map<std::string, std::string> m_files;
    std::set<std::string> m_missing;
};

// Authored size of a DDS file, from its header; {0, 0} when the bytes are not one.
struct ImageSize {
    int width = 0, height = 0;
};
ImageSize DdsSize(const std::string& bytes);

struct MapLayer {
    std::string role;                   // "Diffuse", "Alpha", ...
    std::vector<std::string> textures;  // two or more are the frames of an animated map
    int texCoordChannel = 0;
    // Clamped rather than wrapped at the edges: for a creature's unwrap, whose top row (the dorsal
    // line) would otherwise take in the fin tips of the bottom row, and its snout the tail's root.
    bool clamp = false;
};

class MaterialMaker {
public:
    MaterialMaker(ScenePackWriter& writer, TextureFolder& textures) : m_writer(writer), m_textures(textures) {}
    // A material lit by the ambient light (ambient = diffuse = `colour`), with the maps given.
    ScenePack::Material* Add(const std::string& name, const std::vector<MapLayer>& maps, float r = 1, float g = 1,
                             float b = 1);

private:
    void Embed(const std::string& name, const std::string& bytes);

    ScenePackWriter& m_writer;
    TextureFolder& m_textures;
    std::set<std::string> m_embedded;
};

}  // namespace pelagor::packs
