// make_packs: builds the scene packs from the painted textures.
//
//   make_packs <textures folder> <out folder> [pack ...]
//
// Writes the packs named, or all of them: "Ocean.SSS" and "Ocean_floor.SSS" (the main scene),
// "Pelagor_Shark.SSS" and "Units.SSS" (the creatures). When a texture a pack embeds is missing,
// it names every missing file and writes nothing. A pack whose bytes are unchanged is not
// rewritten.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Creatures.h"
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

struct PackMaker {
    const char* name;
    ScenePackWriter (*make)(TextureFolder&);
};

const PackMaker kPacks[] = {
    {"Ocean.SSS", layout::OceanPack},
    {"Ocean_floor.SSS", layout::FloorPack},
    {"Pelagor_Shark.SSS", creatures::SharkPack},
    {"Units.SSS", creatures::UnitsPack},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: make_packs <textures folder> <out folder> [pack ...]\n";
        return 2;
    }
    const fs::path out = argv[2];
    std::vector<const PackMaker*> chosen;
    for (int i = 3; i < argc; ++i) {
        const PackMaker* found = nullptr;
        for (const PackMaker& pack : kPacks)
            if (argv[i] == std::string(pack.name)) found = &pack;
        if (!found) {
            std::cerr << "make_packs: no pack named " << argv[i] << "\n";
            return 2;
        }
        chosen.push_back(found);
    }
    if (chosen.empty())
        for (const PackMaker& pack : kPacks) chosen.push_back(&pack);

    TextureFolder textures(argv[1]);
    std::vector<std::string> bytes;
    try {
        for (const PackMaker* pack : chosen) bytes.push_back(pack->make(textures).Bytes());
    } catch (const std::exception& e) {
        std::cerr << "make_packs: " << e.what() << "\n";
        return 1;
    }
    for (const std::string& name : textures.Missing())
        std::cerr << "make_packs: missing texture " << (fs::path(argv[1]) / name).string() << "\n";
    if (!textures.Missing().empty()) return 1;
    std::error_code error;
    fs::create_directories(out, error);
    for (size_t i = 0; i < chosen.size(); ++i)
        if (!WriteIfChanged(out / chosen[i]->name, bytes[i])) {
            std::cerr << "make_packs: cannot write " << (out / chosen[i]->name).string() << "\n";
            return 1;
        }
    return 0;
}
