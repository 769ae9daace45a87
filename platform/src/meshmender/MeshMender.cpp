/*
 * Gives each vertex of a triangle mesh a tangent and binormal for its texture mapping, and splits
 * vertices whose triangles disagree too much. Mend first computes a frame per triangle, then
 * groups the triangle corners at each position into clusters of similar frames, summing the
 * directions as it goes. A second pass over the corners gives each vertex one cluster and appends
 * copies for the others, rewriting indices and recording each copy's source in remap. The frames
 * are written last, when the sums are complete, and are squared against the vertex's own normal,
 * which is left as it came.
 */
#include "platform/MeshMender.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

struct Vec {
    float x = 0, y = 0, z = 0;
    Vec operator+(const Vec& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec operator-(const Vec& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec operator*(float f) const { return {x * f, y * f, z * f}; }
};
float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec Load(const float* f) { return {f[0], f[1], f[2]}; }
void Store(float* f, const Vec& v) { f[0] = v.x; f[1] = v.y; f[2] = v.z; }
// The fallback also catches lengths too small to divide by. Callers pass {} to get a zero vector,
// which stands for "no direction" in the tests further on.
Vec Normalized(const Vec& v, const Vec& fallback) {
    const float length = std::sqrt(Dot(v, v));
    return length > 1e-12f ? v * (1.0f / length) : fallback;
}

// One triangle's directions, each unit length (or zero when undefined).
struct Face {
    Vec normal, tangent, binormal;
    float area;
};

Face FaceFrame(const MeshMender::Vertex& a, const MeshMender::Vertex& b, const MeshMender::Vertex& c) {
    const Vec e1 = Load(b.pos) - Load(a.pos), e2 = Load(c.pos) - Load(a.pos);
    const float du1 = b.s - a.s, dv1 = b.t - a.t, du2 = c.s - a.s, dv2 = c.t - a.t;
    const Vec n = Cross(e1, e2);
    Face face{Normalized(n, {}), {}, {}, 0.5f * std::sqrt(Dot(n, n))};
    // Twice the signed area of the triangle in texture space; near zero the mapping has no
    // direction and tangent and binormal stay zero. With (s,t) of (0,0), (1,0), (0,1) det is 1 and
    // the tangent runs along e1; with (-1,0) as the second corner det is -1 and it runs along -e1.
    const float det = du1 * dv2 - du2 * dv1;
    if (std::fabs(det) > 1e-20f) {
        // The sign of det keeps mirrored mappings apart: their tangents point the other way.
        face.tangent = Normalized((e1 * dv2 - e2 * dv1) * (1.0f / det), {});
        face.binormal = Normalized((e2 * du1 - e1 * du2) * (1.0f / det), {});
    }
    return face;
}

// Corners meet by exact position (-0 and +0 alike).
struct PositionKey {
    uint32_t bits[3];
    bool operator==(const PositionKey& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};
struct PositionHash {
    size_t operator()(const PositionKey& k) const {
        // Collisions only cost time, as operator== compares all the bits.
        return (size_t(k.bits[0]) * 73856093u) ^ (size_t(k.bits[1]) * 19349663u) ^ (size_t(k.bits[2]) * 83492791u);
    }
};
PositionKey KeyOf(const float* pos) {
    PositionKey key{};
    for (int i = 0; i < 3; ++i) {
        // -0 compares equal to 0 but has other bits, so it is replaced before the bits are taken.
        const float f = pos[i] == 0.0f ? 0.0f : pos[i];
        std::memcpy(&key.bits[i], &f, 4);
    }
    return key;
}

// Triangles sharing one frame at one position.
struct Cluster {
    Vec normal, tangent, binormal;  // running sums
};

struct Thresholds {
    float normal, tangent, binormal;
};

// Compares a triangle with the cluster's average so far, so the outcome depends on triangle order.
// The limits are cosines: 0.5 allows up to 60 degrees. A zero direction gives a dot product of 0
// and therefore fits only where the limit is 0 or below.
bool Fits(const Cluster& cluster, const Face& face, const Thresholds& limits) {
    const Vec n = Normalized(cluster.normal, {}), t = Normalized(cluster.tangent, {}),
              b = Normalized(cluster.binormal, {});
    // The face normal carries its area weight by now and needs normalizing again; tangent and
    // binormal are still unit length or zero.
    return Dot(n, Normalized(face.normal, {})) >= limits.normal && Dot(t, face.tangent) >= limits.tangent &&
           Dot(b, face.binormal) >= limits.binormal;
}

// Any unit vector orthogonal to n.
Vec Perpendicular(const Vec& n) {
    // The axis must not be parallel to n, or the cross product vanishes: n = (1,0,0) takes the y
    // axis and gives (0,0,-1).
    const Vec axis = std::fabs(n.x) < 0.9f ? Vec{1, 0, 0} : Vec{0, 1, 0};
    return Normalized(Cross(axis, n), {1, 0, 0});
}

void SetFrame(MeshMender::Vertex& v, const Vec& tangent, const Vec& binormal) {
    const Vec n = Normalized(Load(v.normal), {0, 0, 1});
    // Removes the part along the normal: with n = (0,0,1), a tangent of (0.6,0,0.8) becomes
    // (1,0,0). The binormal is squared against n alone, not against t, so a skewed mapping keeps
    // its skew.
    Vec t = Normalized(tangent - n * Dot(n, tangent), {});
    if (Dot(t, t) == 0) t = Perpendicular(n);
    Vec b = Normalized(binormal - n * Dot(n, binormal), {});
    if (Dot(b, b) == 0) b = Cross(n, t);
    Store(v.tangent, t);
    Store(v.binormal, b);
}

}  // namespace

// Returns false before changing anything if the indices do not form whole triangles or one is out
// of range. On success the original vertices keep their places and copies follow them.
bool MeshMender::Mend(std::vector<Vertex>& vertices, std::vector<unsigned>& indices, std::vector<unsigned>& remap,
                      float minNormalsCreaseCosAngle, float minTangentsCreaseCosAngle,
                      float minBinormalsCreaseCosAngle, float weightNormalsByArea, NormalCalcOption,
                      ExistingSplitOption respectExistingSplits, CylindricalFixOption) {
    if (indices.size() % 3 != 0) return false;
    const size_t count = vertices.size();
    for (unsigned index : indices)
        if (index >= count) return false;

    const size_t faceCount = indices.size() / 3;
    std::vector<Face> faces(faceCount);
    for (size_t f = 0; f < faceCount; ++f) {
        faces[f] = FaceFrame(vertices[indices[3 * f]], vertices[indices[3 * f + 1]], vertices[indices[3 * f + 2]]);
        // Larger triangles pull the shared normal direction harder, by the given share.
        faces[f].normal = faces[f].normal * (1.0f - weightNormalsByArea + weightNormalsByArea * faces[f].area);
    }

    // Cluster the corners at each position, in triangle order.
    const Thresholds limits{minNormalsCreaseCosAngle, minTangentsCreaseCosAngle, minBinormalsCreaseCosAngle};
    std::unordered_map<PositionKey, std::vector<unsigned>, PositionHash> clustersAt;  // position -> cluster ids
    clustersAt.reserve(count);
    std::vector<Cluster> clusters;
    std::vector<unsigned> cornerCluster(indices.size());
    for (size_t c = 0; c < indices.size(); ++c) {
        const Face& face = faces[c / 3];
        // With splits respected the key is the vertex index itself, so separate vertices at one
        // position never share a cluster.
        std::vector<unsigned>& here = clustersAt[respectExistingSplits == RESPECT_SPLITS
                                                     ? PositionKey{{indices[c], 0, 1}}
                                                     : KeyOf(vertices[indices[c]].pos)];
        // One past the last id means that no cluster has fitted yet; the first that fits is taken,
        // not the best.
        unsigned chosen = unsigned(clusters.size());
        for (unsigned id : here)
            if (Fits(clusters[id], face, limits)) { chosen = id; break; }
        if (chosen == clusters.size()) {
            clusters.push_back({});
            here.push_back(chosen);
        }
        // Taken only after the push_back above, which may move the clusters in memory.
        Cluster& cluster = clusters[chosen];
        cluster.normal = cluster.normal + face.normal;
        cluster.tangent = cluster.tangent + face.tangent;
        cluster.binormal = cluster.binormal + face.binormal;
        cornerCluster[c] = chosen;
    }

    // A vertex keeps the cluster of its first corner; each further cluster gets a copy of it.
    remap.resize(count);
    for (size_t i = 0; i < count; ++i) remap[i] = unsigned(i);
    std::vector<unsigned> firstCluster(count, UINT32_MAX);
    std::unordered_map<uint64_t, unsigned> copies;  // (vertex, cluster) -> copy
    std::vector<Vertex> out = vertices;
    std::vector<unsigned> outCluster(count, UINT32_MAX);
    for (size_t c = 0; c < indices.size(); ++c) {
        const unsigned v = indices[c], cluster = cornerCluster[c];
        if (firstCluster[v] == UINT32_MAX) firstCluster[v] = outCluster[v] = cluster;
        if (firstCluster[v] == cluster) continue;
        // Corners with the same vertex and cluster share one copy. With 4 vertices, if vertex 2
        // meets a second cluster first, that corner gets index 4 and remap[4] becomes 2.
        auto [it, added] = copies.try_emplace((uint64_t(v) << 32) | cluster, unsigned(out.size()));
        // out, outCluster and remap must grow together, as one index serves all three.
        if (added) {
            out.push_back(vertices[v]);
            outCluster.push_back(cluster);
            remap.push_back(v);
        }
        indices[c] = it->second;
    }
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned id = outCluster[i];
        if (id == UINT32_MAX)
            SetFrame(out[i], {}, {});  // no triangle uses it: any frame around its normal
        else
            SetFrame(out[i], clusters[id].tangent, clusters[id].binormal);
    }
    // Swapped in only now, because the copies above are taken from the untouched vertices.
    vertices.swap(out);
    return true;
}
