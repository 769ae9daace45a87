// make_textures: paints the product's textures into a folder of the build tree.
//
//   make_textures [--sheet <png>] <folder> <file>...   writes exactly the listed files
//   make_textures --list                                names every file a painter makes
//
// The listed files must be exactly those the painters make, so the build's list and the painters
// cannot drift apart. A file whose bytes are unchanged is not rewritten (the build restats it).
// --sheet also writes one PNG that shows every texture, for people to look at.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Painter.h"
#include "stb_image_write.h"

namespace fs = std::filesystem;
using textures::Painting;
using textures::Picture;

namespace {

bool SameBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<char> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return old.size() == bytes.size() && std::equal(old.begin(), old.end(), bytes.begin(),
                                                    [](char a, uint8_t b) { return uint8_t(a) == b; });
}

bool WriteIfChanged(const fs::path& path, const std::vector<uint8_t>& bytes) {
    if (SameBytes(path, bytes)) return true;
    const fs::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush()) return false;
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
}

// Every preview in rows of three on a dark ground.
bool WriteSheet(const std::string& path, const std::vector<Painting>& paintings) {
    constexpr int kColumns = 3, kGap = 16;
    int cellWidth = 0, cellHeight = 0;
    for (const Painting& p : paintings) cellWidth = std::max(cellWidth, p.preview.width), cellHeight = std::max(cellHeight, p.preview.height);
    const int rows = (int(paintings.size()) + kColumns - 1) / kColumns;
    const int width = kColumns * (cellWidth + kGap) + kGap, height = rows * (cellHeight + kGap) + kGap;
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3, 40);
    for (size_t i = 0; i < paintings.size(); ++i) {
        const Picture& p = paintings[i].preview;
        const int x0 = kGap + int(i % kColumns) * (cellWidth + kGap), y0 = kGap + int(i / kColumns) * (cellHeight + kGap);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                uint8_t* t = &rgb[(size_t(y0 + y) * size_t(width) + size_t(x0 + x)) * 3];
                const textures::Rgba& c = p.at(x, y);
                t[0] = textures::ToByte(c.r), t[1] = textures::ToByte(c.g), t[2] = textures::ToByte(c.b);
            }
    }
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

int Usage() {
    std::cerr << "usage: make_textures [--sheet <png>] <folder> <file>...\n       make_textures --list\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const textures::PainterTable& table = textures::Painters();
    for (const std::string& name : table.duplicates) std::cerr << "make_textures: two painters make " << name << "\n";
    if (!table.duplicates.empty()) return 1;

    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--list") {
        for (const auto& [name, paint] : table.painters) std::cout << name << "\n";
        return 0;
    }
    std::string sheet;
    if (args.size() >= 2 && args[0] == "--sheet") {
        sheet = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return Usage();
    const fs::path folder = args[0];
    const std::set<std::string> listed(args.begin() + 1, args.end());

    bool ok = true;
    for (const std::string& name : listed)
        if (!table.painters.count(name)) std::cerr << "make_textures: no painter makes " << name << "\n", ok = false;
    for (const auto& [name, paint] : table.painters)
        if (!listed.count(name)) std::cerr << "make_textures: " << name << " is painted but not listed by the build\n", ok = false;
    if (!ok) return 1;

    std::error_code error;
    fs::create_directories(folder, error);
    std::vector<Painting> paintings;
    for (const auto& [name, paint] : table.painters) {
        paintings.push_back(paint());
        if (!WriteIfChanged(folder / name, paintings.back().bytes)) {
            std::cerr << "make_textures: cannot write " << (folder / name).string() << "\n";
            return 1;
        }
    }
    if (!sheet.empty() && !WriteSheet(sheet, paintings)) {
        std::cerr << "make_textures: cannot write " << sheet << "\n";
        return 1;
    }
    return 0;
}
