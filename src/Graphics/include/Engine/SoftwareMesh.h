#pragma once
// The CPU-only positions and normals of one mesh frame, blended by the mesh of a morphing object.
#include <vector>

#include "Engine/RefCounter.h"

namespace ScenePack {
class Mesh;
}

class SoftwareMesh : public RefCounter {
public:
    struct Record {
        float position[3];
        float normal[3];
    };

    explicit SoftwareMesh(const ScenePack::Mesh& packMesh);

    const Record* GetRecords() const { return m_records.data(); }
    unsigned GetCount() const { return unsigned(m_records.size()); }

private:
    std::vector<Record> m_records;
};
