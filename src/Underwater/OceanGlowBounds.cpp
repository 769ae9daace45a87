// Where the ocean's glow pass can light the glow source: the triangles in view whose fog leaves
// the highlight at least a quarter of an 8-bit step, bounded in device coordinates.
#include <algorithm>
#include <cmath>

#include "Underwater/UnderwaterOceanWater.h"

namespace {

// The technique the glow pass draws with: the highlight alone, fading into black fog.
constexpr uint32_t kHighlightTechnique = 2;
// Points nearer the eye than this clip-space w are cut off, never divided by.
constexpr float kEyeW = 1e-5f;
// Below a quarter of an 8-bit step a colour stores as 0 whichever way the target rounds.
constexpr double kDarkest = 0.25 / 255.0;

D3DXVECTOR4 ClipOf(const float p[3], const D3DXMATRIX& m) {
    const D3DXVECTOR3 point(p[0], p[1], p[2]);
    D3DXVECTOR4 out;
    D3DXVec3Transform(&out, &point, &m);
    return out;
}

// The triangle's part in front of the eye, projected into `box` (left, bottom, right, top).
void AddInFront(const D3DXVECTOR4* corners[3], float box[4]) {
    const auto add = [box](const D3DXVECTOR4& p) {
        const float x = p.x / p.w, y = p.y / p.w;
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
    };
    for (int i = 0; i < 3; ++i) {
        const D3DXVECTOR4 &a = *corners[i], &b = *corners[(i + 1) % 3];
        const bool aIn = a.w >= kEyeW, bIn = b.w >= kEyeW;
        if (aIn) add(a);
        if (aIn != bIn) {
            const float t = (kEyeW - a.w) / (b.w - a.w);
            D3DXVECTOR4 p = a + (b - a) * t;
            p.w = kEyeW;
            add(p);
        }
    }
}

}  // namespace

GlowSourceBounds UnderwaterOceanWater::GlowBounds() {
    GlowSourceBounds bounds;  // anywhere, unless shown otherwise
    if (!m_pMesh || !m_water) {
        bounds.kind = GlowSourceBounds::Nowhere;  // the pass draws nothing
        return bounds;
    }
    // Another technique draws more than the highlight.
    if (m_material.GetTechniqueCount() <= kHighlightTechnique) return bounds;
    const std::vector<CFFTWater::Vertex>& vertices = m_water->GetVertices();
    const std::vector<int32_t>& triangles = m_water->GetTriangles();
    const D3DXMATRIX& wvp = m_material.GetWorldViewProjection();
    const D3DXMATRIX& world = m_material.GetWorldMatrix();
    const D3DXVECTOR3& eye = m_material.GetEyePosition();
    const double density2 = double(m_material.GetFogDensity2());
    // The brightest highlight texel is 1: the fog factor, times the level, decides.
    const double level = std::fabs(double(m_material.GetSpecularLevel()));

    m_glowClip.resize(vertices.size());
    m_glowLit.resize(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        const float* p = vertices[i].position;
        m_glowClip[i] = ClipOf(p, wvp);
        const D3DXVECTOR4 w = ClipOf(p, world);
        const double dx = double(w.x) - eye.x, dy = double(w.y) - eye.y, dz = double(w.z) - eye.z;
        const double fog = 1.0 / std::exp((dx * dx + dy * dy + dz * dz) * density2);
        // NaN counts as lit.
        m_glowLit[i] = !(fog * level < kDarkest);
    }

    float box[4] = {1.f, 1.f, -1.f, -1.f};
    bool any = false;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        // The index buffer keeps the low 16 bits of each vertex number.
        const size_t a = size_t(triangles[t] & 0xFFFF), b = size_t(triangles[t + 1] & 0xFFFF),
                     c = size_t(triangles[t + 2] & 0xFFFF);
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) return bounds;
        if (!m_glowLit[a] && !m_glowLit[b] && !m_glowLit[c]) continue;
        const D3DXVECTOR4 &pa = m_glowClip[a], &pb = m_glowClip[b], &pc = m_glowClip[c];
        // Wholly outside one side of the view volume: not drawn.
        if ((pa.x > pa.w && pb.x > pb.w && pc.x > pc.w) || (pa.x < -pa.w && pb.x < -pb.w && pc.x < -pc.w) ||
            (pa.y > pa.w && pb.y > pb.w && pc.y > pc.w) || (pa.y < -pa.w && pb.y < -pb.w && pc.y < -pc.w) ||
            (pa.z > pa.w && pb.z > pb.w && pc.z > pc.w) || (pa.w < kEyeW && pb.w < kEyeW && pc.w < kEyeW))
            continue;
        const D3DXVECTOR4* corners[3] = {&pa, &pb, &pc};
        AddInFront(corners, box);
        any = true;
    }
    if (!any) {
        bounds.kind = GlowSourceBounds::Nowhere;
        return bounds;
    }
    // NaN in a corner: anywhere.
    if (!(box[0] <= box[2] && box[1] <= box[3])) return bounds;
    bounds.kind = GlowSourceBounds::Within;
    bounds.left = std::max(box[0], -1.f);
    bounds.bottom = std::max(box[1], -1.f);
    bounds.right = std::min(box[2], 1.f);
    bounds.top = std::min(box[3], 1.f);
    if (bounds.left > bounds.right || bounds.bottom > bounds.top) bounds.kind = GlowSourceBounds::Nowhere;
    return bounds;
}
