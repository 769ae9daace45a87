#pragma once
// Where each part of a creature lies on its skin textures. The skin painters paint into this
// layout and the creature pack generator gives its vertices texture coordinates from it, so the
// two cannot drift apart. Header only, no dependencies.
//
// The creature's frame: +x its left, +y backwards (towards the tail), +z up.
//
// The body takes the upper three quarters of the texture. Across it (u) runs the position along
// the body, from the snout (0) to the root of the tail fin (1); down it (v) runs the angle round
// the body, from the dorsal line (0) down the left flank to the belly line (half way) and up the
// right flank back to the dorsal line. The lower quarter holds the fins and the eye, each in its
// own box; both faces of a fin share its box.
#include <algorithm>
#include <cmath>

namespace creature_unwrap {

struct Uv {
    float u, v;
};

struct Box {
    float u0, v0, u1, v1;
};

inline constexpr float kPi = 3.14159265f;
inline constexpr float kBodyBand = 0.75f;  // v where the body ends and the fin boxes start

// The angle round the body in radians: 0 on the dorsal line, pi/2 the middle of the left flank
// (+x), pi the belly line, 3 pi/2 the right flank.
inline Uv BodyUv(float along, float angle) {
    constexpr float kTwoPi = 2 * kPi;
    float turns = std::fmod(angle, kTwoPi) / kTwoPi;
    if (turns < 0) turns += 1;
    return {std::clamp(along, 0.0f, 1.0f), turns * kBodyBand};
}

// The angle of a point of a cross-section: x to the creature's left, z up, both from its axis.
inline float BodyAngle(float x, float z) {
    const float angle = std::atan2(x, z);
    return angle < 0 ? angle + 2 * kPi : angle;
}

enum class Fin { kDorsal, kPectoral, kPelvic, kAnal, kTailUpper, kTailLower, kEye, kCount };

// Each fin's box in the lower quarter; a margin of a few texels stays free round every box so
// the mips of one part do not bleed into the next.
inline Box FinBox(Fin fin) {
    constexpr Box kBoxes[] = {
        {0.00f, kBodyBand, 0.20f, 1.0f},  // dorsal (and a shark's second dorsal)
        {0.20f, kBodyBand, 0.40f, 1.0f},  // pectorals
        {0.40f, kBodyBand, 0.52f, 1.0f},  // pelvics
        {0.52f, kBodyBand, 0.64f, 1.0f},  // anal
        {0.64f, kBodyBand, 0.80f, 1.0f},  // upper tail lobe
        {0.80f, kBodyBand, 0.93f, 1.0f},  // lower tail lobe
        {0.93f, kBodyBand, 1.00f, 1.0f},  // eye
    };
    return kBoxes[int(fin)];
}

inline constexpr float kFinMargin = 0.08f;  // of the box on each side

// A point of a fin's 2-D outline: chord from its leading edge (0) to its trailing edge (1), span
// from its root on the body (0) to its tip (1). For the eye, chord and span are its two axes,
// 0..1 across it.
inline Uv FinUv(Fin fin, float chord, float span) {
    const Box b = FinBox(fin);
    const float c = kFinMargin + (1 - 2 * kFinMargin) * std::clamp(chord, 0.0f, 1.0f);
    const float s = kFinMargin + (1 - 2 * kFinMargin) * std::clamp(span, 0.0f, 1.0f);
    // Root at the top of the box, the tip towards its bottom.
    return {b.u0 + (b.u1 - b.u0) * c, b.v0 + (b.v1 - b.v0) * s};
}

// The inverse, for painters: which part a texture coordinate shows and where on it.
struct SkinPoint {
    bool body;
    Fin fin;            // when not body
    float along, angle;  // body
    float chord, span;   // fin: may lie outside 0..1 in the box's margin
};

inline SkinPoint WhereOnSkin(float u, float v) {
    SkinPoint p{};
    if (v < kBodyBand) {
        p.body = true;
        p.along = u;
        p.angle = v / kBodyBand * 2 * kPi;
        return p;
    }
    p.body = false;
    for (int f = 0; f < int(Fin::kCount); ++f) {
        const Box b = FinBox(Fin(f));
        if (u >= b.u0 && u < b.u1) {
            p.fin = Fin(f);
            p.chord = ((u - b.u0) / (b.u1 - b.u0) - kFinMargin) / (1 - 2 * kFinMargin);
            p.span = ((v - b.v0) / (b.v1 - b.v0) - kFinMargin) / (1 - 2 * kFinMargin);
            return p;
        }
    }
    p.fin = Fin::kEye;
    return p;
}

}  // namespace creature_unwrap
