#pragma once
// The parts creatures are made of, in the creature's frame (+x its left, +y backwards, +z up),
// with texture coordinates from the shared skin unwrap: a body of revolution with elliptic,
// flattened cross-sections, fins extruded from 2-D outlines with tapering thickness, eyes; and
// weights along a chain of bones.
#include <functional>
#include <utility>
#include <vector>

#include "CreatureUnwrap.h"
#include "Geometry.h"
#include "Skinning.h"

namespace pelagor::packs {

// A cross-section of the body at a fraction f of its length (0 snout, 1 the tail fin's root).
struct Section {
    float halfWidth = 0, halfHeight = 0, centre = 0;
};

struct BodyShape {
    float snout = 0, tailRoot = 1;  // y of both ends; the body closes to a point at each
    int rings = 64, segments = 24;
    std::function<Section(float f)> section;
    float belly = 1;  // below the centre the half height is multiplied by this
    // Rings this many times closer together between these fractions (for fine relief there).
    float denseFrom = 0, denseTo = 0, denseFactor = 1;
    // Relief: how far (in units, inwards positive) the surface is pressed in at (f, angle).
    std::function<float(float f, float angle)> dent;
    // The second texture set tiles the scale layer this many times along and round the body.
    float scalesAlong = 8, scalesAround = 4;

    Section At(float f) const;
    // The surface point at fraction f and body angle a (0 dorsal, pi/2 left flank, pi belly).
    Vec3 Point(float f, float angle) const;
    float Fraction(float y) const { return (y - snout) / (tailRoot - snout); }
};
MeshData Body(const BodyShape& shape);

// A fin: its outline in (chord, span) units is the leading and trailing edge as chord offsets
// at each span fraction; it stands on `root` (the leading edge's root) along `chord` and
// `spanDirection`, as thick as `thickness` at the root's middle, thinning to nothing at its free
// edges. Both faces share the fin's box of the unwrap.
struct FinShape {
    Vec3 root, chord{0, 1, 0}, spanDirection{0, 0, 1};
    float span = 1;
    std::function<float(float s)> leading, trailing;  // chord offsets at span fraction s
    float thickness = 0.5f;
    int chords = 6, spans = 6;
    creature_unwrap::Fin box = creature_unwrap::Fin::kDorsal;

    Vec3 Point(float c, float s) const;
};
MeshData Fin(const FinShape& shape);
// The span fraction of a point of the fin (its distance from the root along the span).
float SpanFraction(const FinShape& shape, Vec3 p);

// An eye: a sphere of `radius` at `centre` showing the eye box from either side.
MeshData Eye(Vec3 centre, float radius);

// A chain of bones at positions along some measure (y along a body, a fin's span fraction):
// between two members the weight passes smoothly from one to the next across each joint, so a
// point has at most two members.
struct ChainWeights {
    std::vector<std::pair<int, float>> members;  // bone index, position, ascending
    float blend = 0.45f;                         // half width of each joint's blend, of the shorter neighbour segment

    Influences At(float position) const;
};

// Mixes two sets of influences: (1 - t) of `a` and t of `b`.
Influences Mix(const Influences& a, const Influences& b, float t);

float SmoothStep01(float t);

}  // namespace pelagor::packs
