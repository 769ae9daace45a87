#pragma once
// Seaweed for packs: clusters of kelp or sea-grass blades as one pack mesh, standing up z (packs
// are z up) from roots round the object's origin. Each blade is a strip of quads whose texture v
// is 1 at the root and 0 at the tip, as "Kelp01.dds" is painted and as the seaweed programs
// weight their sway by (1 - v)^2: the root stays put, the tip moves most.
#include <cstdint>
#include <string>

#include "Packs/ScenePackWriter.h"
#include "ScenePack/Scene.pb.h"

namespace pelagor::packs {

enum class BladeKind {
    kKelp,      // few broad blades, as wide all the way up: the texture's alpha shapes them
    kSeaGrass,  // many narrow blades tapering to their tips
};

struct BladeCluster {
    BladeKind kind = BladeKind::kKelp;
    int blades = 5;
    float height = 60.0f;  // of the tallest blade; the others are 60..100% of it
    float spread = 8.0f;   // radius of the disc the roots stand in
    int segments = 8;      // quads up each blade
    uint32_t seed = 1;     // same seed, same cluster
};

// Vertices of one blade, of a whole cluster.
constexpr int32_t BladeVertexCount(const BladeCluster& c) { return 2 * (c.segments + 1); }
constexpr int32_t ClusterVertexCount(const BladeCluster& c) { return c.blades * BladeVertexCount(c); }

// Fills `mesh` (any earlier content replaced) with the cluster: format 0x212, a triangle list,
// u running 0..1 across each blade. Faces are wound clockwise seen from the side the normals
// point to; the other side shows only through a two-sided material, which seaweed wants.
void FillBladeCluster(ScenePack::Mesh* mesh, const std::string& material, const BladeCluster& cluster);

}  // namespace pelagor::packs
