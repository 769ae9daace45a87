// Where the ocean's glow pass can light the glow source: the triangles in view whose fog leaves
// the highlight at least a quarter of an 8-bit step, bounded in device coordinates, and the part of
// the triangle list the pass must draw for them.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "OceanGlowTriangles.h"
#include "Underwater/UnderwaterOceanWater.h"

using ocean_glow::kEyeW;

namespace {

// The technique the glow pass draws with: the highlight alone, fading into black fog.
constexpr uint32_t kHighlightTechnique = 2;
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

    // fog * level < kDarkest, with fog = exp(-distance² * density2): the exponent against one
    // logarithm instead of an exponential a vertex.
    const double darkBeyond = std::log(level / kDarkest);
    m_glowClip.resize(vertices.size());
    m_glowLit.resize(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        const float* p = vertices[i].position;
        m_glowClip[i] = ClipOf(p, wvp);
        const D3DXVECTOR4 w = ClipOf(p, world);
        const double dx = double(w.x) - eye.x, dy = double(w.y) - eye.y, dz = double(w.z) - eye.z;
        // NaN counts as lit.
        m_glowLit[i] = !((dx * dx + dy * dy + dz * dz) * density2 > darkBeyond);
    }

    // The lit triangles in view: their box, their first and last, the deepest of their corners.
    const size_t count = triangles.size() / 3;
    const auto corner = [&](size_t t, int k) { return size_t(triangles[3 * t + size_t(k)] & 0xFFFF); };
    float box[4] = {1.f, 1.f, -1.f, -1.f};
    float deepestLit = -FLT_MAX;
    size_t first = count, last = 0;
    for (size_t t = 0; t < count; ++t) {
        // The index buffer keeps the low 16 bits of each vertex number.
        const size_t a = corner(t, 0), b = corner(t, 1), c = corner(t, 2);
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) return bounds;
        if (!m_glowLit[a] && !m_glowLit[b] && !m_glowLit[c]) continue;
        const D3DXVECTOR4 &pa = m_glowClip[a], &pb = m_glowClip[b], &pc = m_glowClip[c];
        // Wholly outside one side of the view volume: not drawn.
        if (ocean_glow::Outside(pa, pb, pc)) continue;
        const D3DXVECTOR4* corners[3] = {&pa, &pb, &pc};
        AddInFront(corners, box);
        // Behind the eye a corner's part lies nearer than the corners in front.
        for (const D3DXVECTOR4* p : corners)
            if (p->w >= kEyeW) deepestLit = std::max(deepestLit, p->z / p->w);
        first = std::min(first, t);
        last = t;
    }
    if (first == count) {
        m_glowTriangles = {0, 0, true};  // nothing can light
        bounds.kind = GlowSourceBounds::Nowhere;
        return bounds;
    }
    // NaN in a corner: anywhere.
    if (!(box[0] <= box[2] && box[1] <= box[3])) return bounds;
    bounds.kind = GlowSourceBounds::Within;
    ocean_glow::LitTriangles span{first, last, deepestLit, {box[0], box[1], box[2], box[3]}};
    ocean_glow::WidenToHiders(m_glowClip, triangles, span);
    m_glowTriangles = {span.first, span.last + 1 - span.first, true};
    bounds.left = std::max(box[0], -1.f);
    bounds.bottom = std::max(box[1], -1.f);
    bounds.right = std::min(box[2], 1.f);
    bounds.top = std::min(box[3], 1.f);
    if (bounds.left > bounds.right || bounds.bottom > bounds.top) bounds.kind = GlowSourceBounds::Nowhere;
    return bounds;
}

namespace ocean_glow {

namespace {
// Room for the rasteriser's own arithmetic in depth and in device coordinates (a few pixels).
constexpr float kDepthSpare = 4e-6f;
constexpr float kBoxSpare = 0.01f;
}  // namespace

bool Outside(const D3DXVECTOR4& a, const D3DXVECTOR4& b, const D3DXVECTOR4& c) {
    return (a.x > a.w && b.x > b.w && c.x > c.w) || (a.x < -a.w && b.x < -b.w && c.x < -c.w) ||
           (a.y > a.w && b.y > b.w && c.y > c.w) || (a.y < -a.w && b.y < -b.w && c.y < -c.w) ||
           (a.z > a.w && b.z > b.w && c.z > c.w) || (a.w < kEyeW && b.w < kEyeW && c.w < kEyeW);
}

void WidenToHiders(const std::vector<D3DXVECTOR4>& clip, const std::vector<int32_t>& triangles, LitTriangles& lit) {
    const auto corner = [&](size_t t, int k) -> const D3DXVECTOR4& {
        return clip[size_t(triangles[3 * t + size_t(k)] & 0xFFFF)];
    };
    const float* box = lit.box;
    const auto mayHide = [&](size_t t) {
        const D3DXVECTOR4 &a = corner(t, 0), &b = corner(t, 1), &c = corner(t, 2);
        if (Outside(a, b, c)) return false;
        if (a.w < kEyeW || b.w < kEyeW || c.w < kEyeW) return true;
        // Depth is affine across a triangle in front of the eye: its corners bound it.
        const float nearest = std::min({a.z / a.w, b.z / b.w, c.z / c.w});
        if (nearest > lit.deepest + kDepthSpare) return false;  // NaN falls through
        const float x0 = std::min({a.x / a.w, b.x / b.w, c.x / c.w}), x1 = std::max({a.x / a.w, b.x / b.w, c.x / c.w});
        const float y0 = std::min({a.y / a.w, b.y / b.w, c.y / c.w}), y1 = std::max({a.y / a.w, b.y / b.w, c.y / c.w});
        return !(x1 < box[0] - kBoxSpare || x0 > box[2] + kBoxSpare || y1 < box[1] - kBoxSpare || y0 > box[3] + kBoxSpare);
    };
    for (size_t t = 0; t < lit.first; ++t)
        if (mayHide(t)) {
            lit.first = t;
            break;
        }
    for (size_t t = triangles.size() / 3; t-- > lit.last + 1;)
        if (mayHide(t)) {
            lit.last = t;
            break;
        }
}

}  // namespace ocean_glow
