#pragma once
// Kit meshes into pack meshes: the vertex formats 0x012 (position, normal), 0x112 (and set 0)
// and 0x212 (and both sets), with 16-bit indices.
#include <string>

#include "Geometry.h"
#include "Packs/ScenePackWriter.h"

namespace pelagor::packs {

// The vertices in the format's layout. Throws std::invalid_argument for another format.
std::string PackVertices(const MeshData& mesh, int32_t fvf);
// Adds the mesh to the object's frame 0. Throws std::length_error when it has more vertices
// than 16-bit indices reach.
ScenePack::Mesh* AddKitMesh(ScenePackWriter& writer, ScenePack::GeomObject* object, const std::string& material,
                            int32_t fvf, const MeshData& mesh);

}  // namespace pelagor::packs
