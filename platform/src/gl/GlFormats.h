#pragma once
// How each Direct3D format lives in OpenGL: internal format, upload format and type, and the
// swizzle that gives Direct3D's channel rules (BGRA orders, luminance, alpha-only, missing = 1).
#include <epoxy/gl.h>

#include "platform/Direct3D9.h"

namespace platform::gl {

struct GlFormat {
    D3DFORMAT d3d;
    GLenum internal;
    GLenum format;  // 0 for block-compressed formats
    GLenum type;
    GLint swizzle[4];
    bool depth;
};

// The format's GL form, or null when it has none (such textures are converted through ARGB).
const GlFormat* FindGlFormat(D3DFORMAT format);
// The form used for formats without one of their own: 8-bit BGRA.
const GlFormat& ConvertedFormat();

}  // namespace platform::gl
