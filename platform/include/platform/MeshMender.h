#pragma once
// Tangent frames per vertex for bump mapping. Vertices whose triangles cannot share one frame
// (a mirrored texture mapping, a hard crease) are split: the copies go after the existing vertices
// and the remap says which vertex each output vertex was made from.
#include <vector>

class MeshMender {
public:
    // The record exchanged with the caller: 15 floats.
    struct Vertex {
        float pos[3];
        float normal[3];
        float s, t;
        float tangent[3];
        float binormal[3];
        float extra;  // carried along unchanged, copies included
    };

    enum NormalCalcOption { DONT_CALCULATE_NORMALS, CALCULATE_NORMALS };
    enum ExistingSplitOption { DONT_RESPECT_SPLITS, RESPECT_SPLITS };
    enum CylindricalFixOption { DONT_FIX_CYLINDRICAL, FIX_CYLINDRICAL };

    // Fills tangent and binormal of every vertex (unit length, orthogonal to the normal). Triangles
    // around one corner share a frame while their face normals, tangents and binormals are no
    // further apart than the crease cosines. With DONT_RESPECT_SPLITS corners meet by position,
    // whatever their indices. The index list keeps its length and order; remap gets one entry per
    // output vertex (identity for the input vertices). False, with nothing changed, for an index
    // list that is not whole triangles or indexes past the vertices.
    bool Mend(std::vector<Vertex>& vertices, std::vector<unsigned>& indices, std::vector<unsigned>& remap,
              float minNormalsCreaseCosAngle, float minTangentsCreaseCosAngle, float minBinormalsCreaseCosAngle,
              float weightNormalsByArea, NormalCalcOption computeNormals = DONT_CALCULATE_NORMALS,
              ExistingSplitOption respectExistingSplits = DONT_RESPECT_SPLITS,
              CylindricalFixOption fixCylindricalWrapping = DONT_FIX_CYLINDRICAL);
};
