/*
 * Lets tests look at the water's mesh, crest maps, random order and buffers. The accessors are
 * static and take the water by const reference, so no instance is needed, but CFFTWater must name
 * the struct as a friend. Containers come back as references into the water, so they show later
 * updates and must not be used after it is gone; crest values are copies.
 */
#pragma once
// Tests only: read access to the water's private state.
#include <memory>
#include <utility>
#include <vector>

#include "Underwater/FFTWater.h"

struct FFTWaterTesting {
    static const std::vector<CFFTWater::Vertex>& Vertices(const CFFTWater& w) { return w.m_vertices; }
    static const std::vector<int32_t>& Triangles(const CFFTWater& w) { return w.m_triangles; }
    static const CFFTWater::CGridCorrespond& Correspond(const CFFTWater& w) { return w.m_correspond; }
    static const std::vector<int32_t>& Thicknesses(const CFFTWater& w) { return w.m_GridHoopThicks; }
    static int32_t IndexCount(const CFFTWater& w) { return w.m_indexCount; }
    static int32_t Cursor(const CFFTWater& w) { return w.m_cursor; }
    static const CFFTWater::CRandomOrderGenerator* Order(const CFFTWater& w) { return w.m_pRandomOrder.get(); }
    // Indexes are not checked: r and c must lie within the crest maps.
    static float Instant(const CFFTWater& w, int r, int c) { return w.m_instantCrests[size_t(r)][size_t(c)]; }
    static std::pair<float, float> Decaying(const CFFTWater& w, int r, int c) {
        return w.m_decayingCrests[size_t(r)][size_t(c)];
    }
    static float Stamp(const CFFTWater& w, int r, int c) { return w.m_crestStamps[size_t(r)][size_t(c)]; }
    static const std::shared_ptr<CManagedBuffer>& VertexBuffer(const CFFTWater& w) { return w.m_pVertexBuffer; }
    static bool OffscreenMarker(const CFFTWater& w, int32_t* side, float* x, float* y) {
        return w.FindOffscreenMarker(side, x, y);
    }
    static const std::shared_ptr<CManagedBuffer>& IndexBuffer(const CFFTWater& w) { return w.m_pIndexBuffer; }
};
