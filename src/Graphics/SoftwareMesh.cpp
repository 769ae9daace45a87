#include "Engine/SoftwareMesh.h"

#include <algorithm>
#include <cstring>

#include "ScenePack/Scene.pb.h"
#include "platform/D3DX9.h"

SoftwareMesh::SoftwareMesh(const ScenePack::Mesh& packMesh) {
    const UINT stride = D3DXGetFVFVertexSize(DWORD(packMesh.vertexformat()));
    if (stride == 0) return;
    // A vertex without a normal gives a zero one: nothing is read past a vertex.
    const size_t bytes = std::min<size_t>(stride, sizeof(Record));
    const size_t count = std::min<size_t>(size_t(std::max(packMesh.numvertices(), 0)), packMesh.vertices().size() / stride);
    m_records.resize(count);
    for (size_t v = 0; v < count; ++v) std::memcpy(&m_records[v], packMesh.vertices().data() + v * stride, bytes);
}
