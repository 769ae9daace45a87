#include "Engine/SkinBounds.h"

#include <algorithm>
#include <cmath>

namespace {
// Rounding of the skinning (kernel or shader) against ours: a share of the largest magnitude a
// coordinate passes through, far above single precision's.
constexpr float kRoundingShare = 1e-4f;
}  // namespace

void SkinBounds::Box::Add(const float p[3]) {
    lo = D3DXVECTOR3(std::min(lo.x, p[0]), std::min(lo.y, p[1]), std::min(lo.z, p[2]));
    hi = D3DXVECTOR3(std::max(hi.x, p[0]), std::max(hi.y, p[1]), std::max(hi.z, p[2]));
}

void SkinBounds::Clear() {
    m_boxes.clear();
    m_fixed = Box();
    m_negative = 0.f;
    m_bounded = true;
}

void SkinBounds::AddVertex(const float position[3], const uint8_t* bones, const float* weights, int count) {
    if (!std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2])) {
        m_bounded = false;
        return;
    }
    float negative = 0.f;
    for (int b = 0; b < count; ++b) {
        // NaN fails this too.
        if (!(weights[b] >= -kWeightTolerance)) {
            m_bounded = false;
            return;
        }
        if (weights[b] < 0.f) negative -= weights[b];
    }
    if (negative > kWeightTolerance) {
        m_bounded = false;
        return;
    }
    m_negative = std::max(m_negative, negative);
    for (int b = 0; b < count; ++b) {
        if (bones[b] >= m_boxes.size()) m_boxes.resize(size_t(bones[b]) + 1);
        m_boxes[bones[b]].Add(position);
    }
}

void SkinBounds::AddFixedVertex(const float position[3]) {
    if (!std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2])) {
        m_bounded = false;
        return;
    }
    m_fixed.Add(position);
}

// Each bone's box goes through its matrix as centre and half extent (the extent through the
// matrix's absolute values), which holds the eight transformed corners.
bool SkinBounds::Compute(const D3DXMATRIX* matrices, unsigned matrixCount, D3DXVECTOR3* lo, D3DXVECTOR3* hi) const {
    if (!m_bounded) return false;
    float low[3], high[3], magnitude = 0.f;
    const Box& fixed = m_fixed;
    const float fixedLo[3] = {fixed.lo.x, fixed.lo.y, fixed.lo.z}, fixedHi[3] = {fixed.hi.x, fixed.hi.y, fixed.hi.z};
    for (int j = 0; j < 3; ++j) {
        low[j] = fixedLo[j];
        high[j] = fixedHi[j];
        if (!fixed.IsEmpty()) magnitude = std::max({magnitude, std::fabs(low[j]), std::fabs(high[j])});
    }
    for (unsigned b = 0; b < m_boxes.size(); ++b) {
        const Box& box = m_boxes[b];
        if (box.IsEmpty()) continue;
        if (b >= matrixCount) return false;
        const D3DXMATRIX& m = matrices[b];
        const float c[3] = {0.5f * (box.lo.x + box.hi.x), 0.5f * (box.lo.y + box.hi.y), 0.5f * (box.lo.z + box.hi.z)};
        const float e[3] = {0.5f * (box.hi.x - box.lo.x), 0.5f * (box.hi.y - box.lo.y), 0.5f * (box.hi.z - box.lo.z)};
        for (int j = 0; j < 3; ++j) {
            float centre = m.m[3][j], extent = 0.f, size = std::fabs(m.m[3][j]);
            for (int i = 0; i < 3; ++i) {
                const float a = std::fabs(m.m[i][j]);
                centre += c[i] * m.m[i][j];
                extent += e[i] * a;
                size += (std::fabs(c[i]) + e[i]) * a;
            }
            low[j] = std::min(low[j], centre - extent);
            high[j] = std::max(high[j], centre + extent);
            magnitude = std::max(magnitude, size);
        }
    }
    if (!(low[0] <= high[0])) return false;  // no vertex
    for (int j = 0; j < 3; ++j) {
        // Weights a little below zero reach past the bones' images by their share of the box.
        const float margin = m_negative * (high[j] - low[j]) + kRoundingShare * magnitude;
        low[j] -= margin;
        high[j] += margin;
        if (!std::isfinite(low[j]) || !std::isfinite(high[j])) return false;
    }
    *lo = D3DXVECTOR3(low[0], low[1], low[2]);
    *hi = D3DXVECTOR3(high[0], high[1], high[2]);
    return true;
}
