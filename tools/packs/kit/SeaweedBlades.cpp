/*
 * Grows a cluster of blades from a seed and stores it as raw vertex and index bytes in a pack
 * mesh. One generator runs through all the blades in turn, so each blade depends on the numbers
 * drawn before it. Every blade appends its own strip to the shared lists.
 */
#include "SeaweedBlades.h"

#include <cmath>
#include <vector>

#include "platform/D3DX9.h"

namespace pelagor::packs {
namespace {

// A small fixed generator: the cluster must not touch the process-wide rand().
class BladeRandom {
public:
    explicit BladeRandom(uint32_t seed) : m_state(seed * 747796405u + 2891336453u) {}
    float Next() {  // 0..1
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same
        // everywhere.
        m_state = m_state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so the result stays below 1.
        return float(m_state >> 8) / float(1u << 24);
    }
    float Range(float lo, float hi) { return lo + (hi - lo) * Next(); }

private:
    uint32_t m_state;
};

struct BladeVertex {
    D3DXVECTOR3 position, normal;
    float u0, v0, u1, v1;
};
// Vertices are copied out as plain bytes, so padding or a new field would break the stored format:
// 10 floats make 40 bytes.
static_assert(sizeof(BladeVertex) == 40);

void AddBlade(const BladeCluster& c, BladeRandom& random, std::vector<BladeVertex>& vertices,
              std::vector<uint16_t>& indices) {
    const bool kelp = c.kind == BladeKind::kKelp;
    // The square root spreads roots evenly over the disc; without it they would crowd the middle.
    // Adding, removing or reordering draws in this function changes the clusters that existing
    // seeds give.
    const float angle = random.Range(0, 2 * D3DX_PI), radius = c.spread * std::sqrt(random.Next());
    const D3DXVECTOR3 root(radius * std::cos(angle), radius * std::sin(angle), 0);
    const float height = c.height * random.Range(0.6f, 1.0f);
    const float width = height * (kelp ? random.Range(0.14f, 0.2f) : random.Range(0.025f, 0.04f));
    // Blades lean away from the cluster's middle and curve over more toward their tips.
    const float leanAngle = angle + random.Range(-0.6f, 0.6f), lean = height * random.Range(0.1f, kelp ? 0.3f : 0.45f);
    const D3DXVECTOR3 leanDir(std::cos(leanAngle), std::sin(leanAngle), 0);
    const float yaw = random.Range(0, D3DX_PI), twist = random.Range(-0.8f, 0.8f);
    // Indices have 16 bits, so a cluster must stay within 65536 vertices. At 8 segments a blade
    // has 18, which allows 3640 blades.
    const uint16_t first = uint16_t(vertices.size());
    for (int i = 0; i <= c.segments; ++i) {
        const float s = float(i) / float(c.segments);  // 0 at the root, 1 at the tip
        const D3DXVECTOR3 spine = root + leanDir * (lean * s * s) + D3DXVECTOR3(0, 0, height * s);
        // The derivative of the spine by s, so it follows the curve.
        D3DXVECTOR3 up = leanDir * (2 * lean * s) + D3DXVECTOR3(0, 0, height);
        D3DXVec3Normalize(&up, &up);
        const float turn = yaw + twist * s;
        D3DXVECTOR3 side(std::cos(turn), std::sin(turn), 0);
        // Takes out the part along the spine, so the strip's width stays square to it even where
        // the blade leans.
        side -= up * D3DXVec3Dot(&side, &up);
        D3DXVec3Normalize(&side, &side);
        D3DXVECTOR3 normal;
        D3DXVec3Cross(&normal, &up, &side);
        // Sea grass narrows to a fifth of its width at the tip.
        const float half = 0.5f * width * (kelp ? 1.0f : 1.0f - 0.8f * s);
        const float v = 1.0f - s;
        vertices.push_back({spine - side * half, normal, 0, v, 0, v});
        vertices.push_back({spine + side * half, normal, 1, v, 1, v});
    }
    for (int i = 0; i < c.segments; ++i) {
        const uint16_t l0 = uint16_t(first + 2 * i), r0 = uint16_t(l0 + 1), l1 = uint16_t(l0 + 2), r1 = uint16_t(l0 + 3);
        // cross(b - a, c - a) along the normal: clockwise seen from the normal's side.
        indices.insert(indices.end(), {l0, l1, r0, r0, l1, r1});
    }
}

}  // namespace

void FillBladeCluster(ScenePack::Mesh* mesh, const std::string& material, const BladeCluster& cluster) {
    BladeRandom random(cluster.seed);
    std::vector<BladeVertex> vertices;
    std::vector<uint16_t> indices;
    for (int b = 0; b < cluster.blades; ++b) AddBlade(cluster, random, vertices, indices);
    mesh->Clear();
    mesh->set_materialname(material);
    mesh->set_vertexformat(kFvfPositionNormalTex2);
    mesh->set_numvertices(int32_t(vertices.size()));
    mesh->set_vertices(std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * sizeof(BladeVertex)));
    mesh->set_numindices(int32_t(indices.size()));
    mesh->set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * sizeof(uint16_t)));
}

}  // namespace pelagor::packs
