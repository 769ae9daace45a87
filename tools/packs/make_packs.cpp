// make_packs: builds the main scene's packs from the painted textures.
//
//   make_packs <textures folder> <out folder>
//
// Writes "Ocean.SSS" and "Ocean_floor.SSS". When a texture a pack embeds is missing, it names
// every missing file and writes nothing. A pack whose bytes are unchanged is not rewritten.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "Layout.h"

namespace fs = std::filesystem;
using namespace pelagor::packs;

namespace {

bool WriteIfChanged(const fs::path& path, const std::string& bytes) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in && std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == bytes) return true;
    }
    const fs::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out.flush()) return false;
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_packs <textures folder> <out folder>\n";
        return 2;
    }
    const fs::path out = argv[2];
    TextureFolder textures(argv[1]);
    std::string ocean, floor;
    try {
        ocean = layout::OceanPack(textures).Bytes();
        floor = layout::FloorPack(textures).Bytes();
    } catch (const std::exception& e) {
        std::cerr << "make_packs: " << e.what() << "\n";
        return 1;
    }
    for (const std::string& name : textures.Missing())
        std::cerr << "make_packs: missing texture " << (fs::path(argv[1]) / name).string() << "\n";
    if (!textures.Missing().empty()) return 1;
    std::error_code error;
    fs::create_directories(out, error);
    for (const auto& [name, bytes] : {std::pair{"Ocean.SSS", &ocean}, std::pair{"Ocean_floor.SSS", &floor}})
        if (!WriteIfChanged(out / name, *bytes)) {
            std::cerr << "make_packs: cannot write " << (out / name).string() << "\n";
            return 1;
        }
    return 0;
}
