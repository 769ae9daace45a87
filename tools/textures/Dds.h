#pragma once
// DirectDraw surface files as the device's loaders read them: 2-D textures and cube maps, each
// face with its mip chain, uncompressed or block-compressed.
#include <cstdint>
#include <string>
#include <vector>

#include "Picture.h"

namespace textures {

enum class DdsFormat { kA8R8G8B8, kX8R8G8B8, kL8, kA8, kDxt1, kDxt5 };

struct DdsTexture {
    DdsFormat format = DdsFormat::kA8R8G8B8;
    bool cube = false;
    // One mip chain per face: one face for a 2-D texture, six (+X, -X, +Y, -Y, +Z, -Z) for a cube.
    std::vector<std::vector<Picture>> faces;
};

// Throws std::invalid_argument when the faces do not make one texture (wrong count, chains of
// different shape, a level that is not half the one above, a cube face that is not square).
std::vector<uint8_t> EncodeDds(const DdsTexture& texture);

// A channel value in 0..1 as a byte, rounded to nearest.
uint8_t ToByte(float value);

}  // namespace textures
