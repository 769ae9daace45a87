#pragma once
// The benchmarks' large mesh: a rippled sheet of 158 x 158 quads (49,928 triangles, 25,281
// vertices) with positions, normals and one texture coordinate, whose mapping is mirrored on
// every other column so that a tangent mender has seams to split.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ScenePack/Scene.pb.h"
#include "platform/Direct3D9.h"

constexpr DWORD kSheetFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr unsigned kSheetSide = 158;
constexpr unsigned kSheetFloatsPerVertex = 8;

inline ScenePack::Mesh RippledSheet() {
    std::vector<float> floats;
    for (unsigned y = 0; y <= kSheetSide; ++y)
        for (unsigned x = 0; x <= kSheetSide; ++x) {
            const float z = 0.2f * std::sin(0.3f * float(x)) * std::cos(0.2f * float(y));
            const float s = (x / 8) % 2 ? float(8 - x % 8) : float(x % 8);
            floats.insert(floats.end(), {float(x), float(y), z, 0, 0, 1, s / 8, float(y) / 8});
        }
    std::vector<uint16_t> indices;
    for (unsigned y = 0; y < kSheetSide; ++y)
        for (unsigned x = 0; x < kSheetSide; ++x) {
            const uint16_t a = uint16_t(y * (kSheetSide + 1) + x), b = uint16_t(a + 1),
                           c = uint16_t(a + kSheetSide + 1), d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, c, c, b, d});
        }
    ScenePack::Mesh mesh;
    mesh.set_vertexformat(int32_t(kSheetFvf));
    mesh.set_numvertices(int32_t((kSheetSide + 1) * (kSheetSide + 1)));
    mesh.set_vertices(std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * 4));
    mesh.set_numindices(int32_t(indices.size()));
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return mesh;
}
