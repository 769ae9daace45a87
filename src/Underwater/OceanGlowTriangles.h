#pragma once
// The part of the glow pass's triangle list it must draw: the lit triangles, from the first to the
// last, widened to every dark triangle that may hide a lit pixel.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/D3DX9.h"

namespace ocean_glow {

// Clip-space points nearer the eye than this w are cut off, never divided by.
constexpr float kEyeW = 1e-5f;

// The triangle draws nothing: wholly outside one side of the view volume.
bool Outside(const D3DXVECTOR4& a, const D3DXVECTOR4& b, const D3DXVECTOR4& c);

// What is known of the lit triangles (those with a lit corner, in view): the first and last in
// the list, the deepest device depth (z / w) of their corners in front of the eye, and their box
// in device coordinates (left, bottom, right, top).
struct LitTriangles {
    size_t first = 0, last = 0;
    float deepest = 0.f;
    float box[4] = {};
};

// Widens `lit` to every dark triangle before or after it that may lie over the lit box nearer than
// the deepest lit corner: drawn after a lit pixel it would cover it, drawn before it would hide it.
// `triangles` holds three vertex numbers a triangle (the low 16 bits count), all below clip.size().
void WidenToHiders(const std::vector<D3DXVECTOR4>& clip, const std::vector<int32_t>& triangles, LitTriangles& lit);

}  // namespace ocean_glow
