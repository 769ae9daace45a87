/*
 * Encodes a finished float picture to JPEG bytes in memory and keeps the unquantised picture as
 * the preview.
 */
#pragma once
// A painting written as a baseline JPEG: the picture's colours clamped and rounded to 8 bits.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Painter.h"
#include "stb_image_write.h"

namespace textures {

inline Painting JpegPainting(Picture picture, int quality) {
    Painting painting;
    std::vector<uint8_t> rgb;
    rgb.reserve(picture.pixels.size() * 3);
    // Alpha is dropped; a channel of 0.5 gives 127.5 and is stored as 128.
    for (const Rgba& c : picture.pixels)
        for (float channel : {c.r, c.g, c.b}) rgb.push_back(uint8_t(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255.0f)));
    // Captures nothing, so it converts to the plain function pointer stb takes; it appends because
    // stb delivers the file in pieces.
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(context);
        bytes->insert(bytes->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    };
    stbi_write_jpg_to_func(append, &painting.bytes, picture.width, picture.height, 3, rgb.data(), quality);
    // Moved only now, since the encoder call still reads the picture's width and height.
    painting.preview = std::move(picture);
    return painting;
}

}  // namespace textures
