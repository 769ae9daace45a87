#pragma once
// The painters: one file each under painters/, each registering the file it writes with a
// PainterRegistration at namespace scope. make_textures runs every registered painter.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Dds.h"
#include "Picture.h"

namespace textures {

struct Painting {
    std::vector<uint8_t> bytes;  // the file as written
    Picture preview;             // what the contact sheet shows of it
};

using PaintFunction = Painting (*)();

// Registers a painter for the named output file; a second painter for the same name is a fault
// that make_textures reports.
struct PainterRegistration {
    PainterRegistration(const char* fileName, PaintFunction paint);
};

struct PainterTable {
    std::map<std::string, PaintFunction> painters;
    std::vector<std::string> duplicates;
};
PainterTable& Painters();

// A DDS file and its preview: a 2-D texture tiled 2 x 2 (seams show), a cube unfolded as a cross.
Painting DdsPainting(const DdsTexture& texture);

}  // namespace textures
