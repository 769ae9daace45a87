// The windows' frames as cairo pictures.
#include "FramePicture.h"

#include <cstring>

#include "platform/WindowFrames.h"

namespace platform::gtk {

// The caller keeps picture and number between calls; together they tell what was copied last. A
// window without a usable frame returns false and leaves both untouched.
bool TakeNewestFrame(HWND hwnd, cairo_surface_t*& picture, uint64_t& number) {
    WindowFrame frame;
    if (!ReadWindowFrame(hwnd, &frame) || frame.width <= 0 || frame.height <= 0) return false;
    if (picture && frame.number == number && cairo_image_surface_get_width(picture) == frame.width &&
        cairo_image_surface_get_height(picture) == frame.height)
        return false;
    if (picture && (cairo_image_surface_get_width(picture) != frame.width ||
                    cairo_image_surface_get_height(picture) != frame.height)) {
        cairo_surface_destroy(picture);
        picture = nullptr;
    }
    if (!picture) picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame.width, frame.height);
    // Cairo reports a failed creation through the status, not a null pointer. With picture null
    // again, the next call starts afresh even for the same frame number.
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(picture);
        picture = nullptr;
        return false;
    }
    // Cairo's RGB24 is the frame's own layout: a native-endian 0xXXRRGGBB word per pixel.
    cairo_surface_flush(picture);
    unsigned char* rows = cairo_image_surface_get_data(picture);
    const size_t pitch = size_t(cairo_image_surface_get_stride(picture));
    // Copied by rows because cairo's stride may be longer than the frame's packed rows: at width
    // 101, each row copies 404 bytes, and row 1 starts at pixel 101.
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(rows + size_t(y) * pitch, frame.pixels.data() + size_t(y) * size_t(frame.width),
                    size_t(frame.width) * 4u);
    cairo_surface_mark_dirty(picture);
    number = frame.number;
    return true;
}


}  // namespace platform::gtk
