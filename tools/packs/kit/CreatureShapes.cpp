/*
 * Turns outline functions into creature meshes, and positions along a chain of bones into skin
 * weights. The body goes through Tube, which samples the surface and makes triangles and normals;
 * its texture coordinates are then replaced by those of the unwrap. A fin is two mirrored sheets
 * that meet where the thickness runs out, and an eye is a sphere mapped by direction. The
 * functions section, leading and trailing are called without a check, so they must be set first;
 * dent may stay empty.
 */
#include "CreatureShapes.h"

#include <algorithm>
#include <cmath>

#include "Shapes.h"

namespace pelagor::packs {

namespace cu = creature_unwrap;

float SmoothStep01(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    // The slope is zero at 0 and at 1, so a blend starts and ends without a kink: 0.25 gives
    // 0.0625 * 2.5 = 0.156.
    return t * t * (3 - 2 * t);
}

Section BodyShape::At(float f) const {
    Section s = section(std::clamp(f, 0.0f, 1.0f));
    // Whatever section returns, both ends shrink to a point. Tube then sees a pole there and gives
    // the whole ring one normal.
    if (f <= 0 || f >= 1) s.halfWidth = s.halfHeight = 0;
    return s;
}

Vec3 BodyShape::Point(float f, float angle) const {
    const Section s = At(f);
    const float c = std::cos(angle);
    // Where c is 0 the height term is 0 too, so the two halves meet at the flanks without a step.
    const float down = c < 0 ? belly : 1;
    Vec3 p{s.halfWidth * std::sin(angle), snout + f * (tailRoot - snout), s.centre + s.halfHeight * c * down};
    if (dent && s.halfHeight > 0) {
        // Pressed in towards the axis.
        const Vec3 out{p.x, 0, p.z - s.centre};
        const float length = Length(out);
        // Limited to half the distance to the axis, so a deep dent cannot turn the surface inside
        // out: at distance 2 a dent of 5 moves the point by 1. Points nearly on the axis are left
        // alone, which also avoids dividing by zero.
        if (length > 1e-4f) p = p - out * (std::min(dent(f, angle), 0.5f * length) / length);
    }
    return p;
}

MeshData Body(const BodyShape& shape) {
    TubeShape tube;
    tube.rings = shape.rings;
    tube.segments = shape.segments;
    // Rings closer together at both ends, where the outline curves most, and in the dense
    // stretch: the fraction at each ring from the running sum of the wanted density.
    constexpr int kSteps = 2000;
    std::vector<float> cumulative(kSteps + 1, 0.0f);
    for (int i = 1; i <= kSteps; ++i) {
        // The middle of the step stands for the whole step.
        const float f = (float(i) - 0.5f) / kSteps;
        float density = 1 + 1.2f * std::exp(-f * 12) + 1.2f * std::exp(-(1 - f) * 12);
        // The factor must be above 0, or the running sum would stop rising and warp could not
        // invert it.
        if (f >= shape.denseFrom && f <= shape.denseTo) density *= shape.denseFactor;
        cumulative[size_t(i)] = cumulative[size_t(i - 1)] + density;
    }
    auto warp = [&](float t) {
        // Inverts the running sum: where the density is high, an equal step of t covers less of
        // the body, so rings crowd together. 0 and 1 map exactly to 0 and 1, which keeps both ends
        // closed.
        const float target = t * cumulative.back();
        const auto at = std::lower_bound(cumulative.begin(), cumulative.end(), target);
        if (at == cumulative.begin()) return 0.0f;
        if (at == cumulative.end()) return 1.0f;
        const size_t i = size_t(at - cumulative.begin());
        const float within = (target - cumulative[i - 1]) / (cumulative[i] - cumulative[i - 1]);
        return (float(i - 1) + within) / kSteps;
    };
    // The tube's angles turn counter-clockwise seen from its top; seen from behind (+y) that is
    // from the dorsal line (+z) to the left flank (+x), the body angle of the unwrap.
    tube.surface = [&](float t, float angle) { return shape.Point(warp(t), angle); };
    MeshData mesh = Tube(tube);
    const int columns = shape.segments + 1;
    for (int r = 0; r <= shape.rings; ++r)
        for (int s = 0; s <= shape.segments; ++s) {
            Vertex& v = mesh.vertices[size_t(r * columns + s)];
            // Uses the same warp and the same row order as Tube, so f matches the ring's position.
            // The last column gets the full band width, not 0, although it lies on the first;
            // otherwise the texture would run backwards across the last strip.
            const float f = warp(float(r) / float(shape.rings)), around = float(s) / float(shape.segments);
            v.u0 = f;
            v.v0 = around * cu::kBodyBand;
            v.u1 = f * shape.scalesAlong;
            v.v1 = around * shape.scalesAround;
        }
    return mesh;
}

Vec3 FinShape::Point(float c, float s) const {
    const float offset = leading(s) + (trailing(s) - leading(s)) * c;
    return root + chord * offset + spanDirection * (s * span);
}

float SpanFraction(const FinShape& shape, Vec3 p) {
    // Undoes Point only while spanDirection has length 1 and stands square to the chord.
    return std::clamp(Dot(p - shape.root, shape.spanDirection) / shape.span, 0.0f, 1.0f);
}

MeshData Fin(const FinShape& shape) {
    const Vec3 side = Normalized(Cross(shape.chord, shape.spanDirection));
    MeshData faces[2];
    for (int face = 0; face < 2; ++face) {
        MeshData& mesh = faces[face];
        const float sign = face == 0 ? 1.0f : -1.0f;
        for (int j = 0; j <= shape.spans; ++j)
            for (int i = 0; i <= shape.chords; ++i) {
                const float c = float(i) / float(shape.chords), s = float(j) / float(shape.spans);
                // Thickest a third back from the leading edge, nothing at the free edges.
                const float across = std::pow(std::max(0.0f, std::sin(cu::kPi * std::pow(c, 0.75f))), 0.7f);
                // Halfway up the span this leaves 0.65 * 0.9375, about 0.61 of the root's
                // thickness; at the tip it is 0, so both faces meet.
                const float thick = shape.thickness * (1 - 0.7f * s) * (1 - std::pow(s, 4.0f)) * across;
                Vertex v;
                v.position = shape.Point(c, s) + side * (sign * thick / 2);
                const cu::Uv uv = cu::FinUv(shape.box, c, s);
                v.u0 = uv.u, v.v0 = uv.v;
                v.u1 = c * 2, v.v1 = s * 2;
                mesh.vertices.push_back(v);
            }
        const uint32_t stride = uint32_t(shape.chords + 1);
        for (int j = 0; j < shape.spans; ++j)
            for (int i = 0; i < shape.chords; ++i) {
                const uint32_t a = uint32_t(j) * stride + uint32_t(i), b = a + 1, c = a + stride, d = c + 1;
                // Seen from its own side each face turns clockwise.
                if (face == 0) mesh.Triangle(a, c, d), mesh.Triangle(a, d, b);
                else mesh.Triangle(a, d, c), mesh.Triangle(a, b, d);
            }
        mesh.SmoothNormals();
    }
    faces[0].Append(faces[1]);
    return faces[0];
}

MeshData Eye(Vec3 centre, float radius) {
    MeshData mesh = Sphere(radius, 8, 12);
    for (Vertex& v : mesh.vertices) {
        const Vec3 d = Normalized(v.position);
        // Across the eye: along the body (y) and up (z).
        const cu::Uv uv = cu::FinUv(cu::Fin::kEye, 0.5f + 0.5f * d.y, 0.5f - 0.5f * d.z);
        v.u0 = uv.u, v.v0 = uv.v;
        v.u1 = v.v1 = 0;
        // Moved only now, because the direction above is measured from the sphere's own centre at
        // the origin.
        v.position = centre + v.position;
    }
    return mesh;
}

Influences ChainWeights::At(float position) const {
    // There must be at least one member: front() is read next.
    const size_t n = members.size();
    if (n == 1 || position <= members.front().second) return Blend({{members.front().first, 1}});
    if (position >= members.back().second) {
        // Still blending across the last joint just behind it.
        const float before = members[n - 1].second - members[n - 2].second;
        // The last joint has a segment on one side only, so that one sets the width. With members
        // at 0 and 10 and blend 0.45, h is 4.5, and position 12 still gives the last bone only
        // 0.81.
        const float h = blend * before, y = members[n - 1].second;
        if (position < y + h) {
            const float s = SmoothStep01((position - (y - h)) / (2 * h));
            return Blend({{members[n - 2].first, 1 - s}, {members[n - 1].first, s}});
        }
        return Blend({{members.back().first, 1}});
    }
    size_t j = 0;
    while (members[j + 1].second <= position) ++j;
    auto halfWidth = [&](size_t k) {
        // 1e30 stands for a side without a segment, so the minimum picks the other one.
        const float before = k > 0 ? members[k].second - members[k - 1].second : 1e30f;
        const float after = k + 1 < n ? members[k + 1].second - members[k].second : 1e30f;
        return blend * std::min(before, after);
    };
    // Across joint j (behind bone j - 1) or joint j + 1 (ahead of bone j + 1).
    if (j > 0) {
        // A joint at 10 with neighbours at 0 and 30 blends from 5.5 to 14.5, half and half at 10.
        // While blend is at most 0.5, the stretches of neighbouring joints do not overlap. Two
        // members at one position give h = 0, and the range test then keeps the division from
        // being reached.
        const float h = halfWidth(j), y = members[j].second;
        if (position < y + h) {
            const float s = SmoothStep01((position - (y - h)) / (2 * h));
            return Blend({{members[j - 1].first, 1 - s}, {members[j].first, s}});
        }
    }
    const float h = halfWidth(j + 1), y = members[j + 1].second;
    if (position > y - h) {
        const float s = SmoothStep01((position - (y - h)) / (2 * h));
        return Blend({{members[j].first, 1 - s}, {members[j + 1].first, s}});
    }
    return Blend({{members[j].first, 1}});
}

Influences Mix(const Influences& a, const Influences& b, float t) {
    Influences parts[2] = {a, b};
    std::vector<Influence> all;
    for (int k = 0; k < 2; ++k)
        for (const Influence& i : parts[k])
            if (i.bone >= 0) all.push_back({i.bone, i.weight * (k == 0 ? 1 - t : t)});
    while (all.size() < 8) all.push_back({});
    return Blend({all[0], all[1], all[2], all[3], all[4], all[5], all[6], all[7]});
}

}  // namespace pelagor::packs
