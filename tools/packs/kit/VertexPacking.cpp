/*
 * Converts kit meshes to the byte layouts of the three unskinned vertex formats and adds them to a
 * pack object. AddKitMesh checks the vertex count, narrows the indices to 16 bits and hands the
 * bytes from PackVertices to the writer.
 */
#include "VertexPacking.h"

#include <cstring>
#include <stdexcept>

namespace pelagor::packs {

std::string PackVertices(const MeshData& mesh, int32_t fvf) {
    int sets = 0;
    switch (fvf) {
        case kFvfPositionNormal: sets = 0; break;
        case kFvfPositionNormalTex1: sets = 1; break;
        case kFvfPositionNormalTex2: sets = 2; break;
        default: throw std::invalid_argument("no vertex packer for format " + std::to_string(fvf));
    }
    std::string bytes;
    bytes.reserve(mesh.vertices.size() * size_t(24 + 8 * sets));
    for (const Vertex& v : mesh.vertices) {
        const float values[10] = {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y,
                                  v.normal.z,   v.u0,         v.v0,         v.u1,       v.v1};
        // The array is in layout order, so a shorter format is just a prefix of it: one texture
        // set takes 8 floats, 32 bytes, and leaves out u1 and v1.
        bytes.append(reinterpret_cast<const char*>(values), size_t(6 + 2 * sets) * sizeof(float));
    }
    return bytes;
}

ScenePack::Mesh* AddKitMesh(ScenePackWriter& writer, ScenePack::GeomObject* object, const std::string& material,
                            int32_t fvf, const MeshData& mesh) {
    if (mesh.vertices.size() > 65535)
        throw std::length_error(object->object().name() + ": " + std::to_string(mesh.vertices.size()) +
                                " vertices are more than 16-bit indices reach");
    // The check above keeps the narrowing lossless for indices that name a vertex: 65535 vertices
    // end at index 65534.
    const std::vector<uint16_t> indices(mesh.indices.begin(), mesh.indices.end());
    return writer.AddMesh(object, material, fvf, int32_t(mesh.vertices.size()), PackVertices(mesh, fvf), indices);
}

}  // namespace pelagor::packs
