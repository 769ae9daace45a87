#pragma once
// A box around a linear-blend skinned mesh in any pose, without touching its vertices: per bone,
// the bind-space box of the vertices it moves; per pose, the union of those boxes carried by the
// bones' matrices. A skinned vertex is a convex combination of its bones' images of it, so it lies
// in that union; where a vertex's weights are not convex, nothing is bounded.
#include <cstdint>
#include <vector>

#include "platform/D3DX9.h"

class SkinBounds {
public:
    // How far below zero a weight may fall (rounding in the exporter) and still count as convex.
    static constexpr float kWeightTolerance = 1e-3f;

    // Forgets every vertex; the next ones start a new mesh.
    void Clear();
    // One vertex moved by `count` bones with these weights (each as the skinning applies it; their
    // sum is 1). Weights of 0 still place the vertex in the bone's box: a shader that follows
    // one named bone stays inside too.
    void AddVertex(const float position[3], const uint8_t* bones, const float* weights, int count);
    // A vertex that stays where it is in every pose.
    void AddFixedVertex(const float position[3]);
    // A vertex that cannot be bounded (weights far from convex, not finite): nothing is.
    void MarkUnbounded() { m_bounded = false; }

    bool IsBounded() const { return m_bounded; }
    // The box of every vertex under these bone matrices (row vectors; the affine part is used).
    // False, and nothing written, when the mesh is unbounded or uses a bone past `matrixCount`.
    bool Compute(const D3DXMATRIX* matrices, unsigned matrixCount, D3DXVECTOR3* lo, D3DXVECTOR3* hi) const;

private:
    struct Box {
        D3DXVECTOR3 lo{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        D3DXVECTOR3 hi{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
        bool IsEmpty() const { return lo.x > hi.x; }
        void Add(const float p[3]);
    };
    std::vector<Box> m_boxes;  // by bone index
    Box m_fixed;
    float m_negative = 0.f;  // the largest sum of negative weights of one vertex
    bool m_bounded = true;
};
