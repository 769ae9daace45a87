// Images: every decoder (DDS, BMP, TGA, PNG, JPEG) on any bytes, then the pixel reader.
#include <cstdint>

#include "FuzzSupport.h"
#include "d3dx/image/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelagor::fuzz::UsePrivateFolders();
    platform::d3dx::Image image;
    if (!platform::d3dx::DecodeImage(data, size, image)) return 0;
    pelagor::fuzz::Require(image.surfaces.size() == size_t(image.faces) * image.levels, "surface count");
    const platform::d3dx::ImageSurface& top = image.Surface(0, 0);
    platform::d3dx::Bitmap bitmap;
    platform::d3dx::ReadPixels(image.format, top.bits.data(), top.pitch, top.width, top.height, bitmap);
    return 0;
}
