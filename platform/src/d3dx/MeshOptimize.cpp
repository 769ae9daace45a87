// Vertex-cache ordering of faces (a linear-time greedy ordering scored by cache position and by
// how many faces a vertex still has) and first-use ordering of vertices.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/d3dx9/Mesh.h"

namespace {

constexpr int kCacheSize = 32;

bool ReadIndices(LPCVOID data, UINT faces, UINT vertices, BOOL indices32, std::vector<UINT>& out) {
    out.resize(size_t(faces) * 3);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = indices32 ? static_cast<const DWORD*>(data)[i] : static_cast<const WORD*>(data)[i];
        if (out[i] >= vertices) return false;
    }
    return true;
}

float ComputeVertexScore(int cachePosition, UINT facesLeft) {
    if (facesLeft == 0) return -1.f;
    float score = 0.f;
    if (cachePosition >= 0) {
        // The last face's vertices score the same, so that its neighbours are not favoured over
        // each other by order alone.
        score = cachePosition < 3 ? 0.75f
                                  : std::pow(1.f - float(cachePosition - 3) / float(kCacheSize - 3), 1.5f);
    }
    return score + 2.f / std::sqrt(float(facesLeft));
}

// The same scores from a table for the common counts: the ordering rescores up to 35 vertices
// for every face, and the powers and roots were most of a scene's loading time.
constexpr UINT kTabledFacesLeft = 64;

struct VertexScoreTable {
    float scores[kCacheSize + 1][kTabledFacesLeft];  // row 0: not in the cache
    VertexScoreTable() {
        for (int p = -1; p < kCacheSize; ++p)
            for (UINT f = 0; f < kTabledFacesLeft; ++f) scores[p + 1][f] = ComputeVertexScore(p, f);
    }
};

float VertexScore(int cachePosition, UINT facesLeft) {
    static const VertexScoreTable table;
    return facesLeft < kTabledFacesLeft ? table.scores[cachePosition + 1][facesLeft]
                                        : ComputeVertexScore(cachePosition, facesLeft);
}

class FaceOrder {
public:
    FaceOrder(const std::vector<UINT>& indices, UINT faces, UINT vertices)
        : m_indices(indices), m_faces(faces), m_left(vertices, 0), m_start(vertices + 1, 0),
          m_position(vertices, -1), m_score(vertices), m_faceScore(faces, 0.f), m_done(faces, 0) {
        for (UINT v : indices) ++m_left[v];
        for (UINT v = 0; v < vertices; ++v) m_start[v + 1] = m_start[v] + m_left[v];
        m_adjacent.resize(indices.size());
        std::vector<UINT> fill(m_start.begin(), m_start.end() - 1);
        for (size_t i = 0; i < indices.size(); ++i) m_adjacent[fill[indices[i]]++] = UINT(i / 3);
        for (UINT v = 0; v < vertices; ++v) m_score[v] = VertexScore(-1, m_left[v]);
        for (size_t i = 0; i < indices.size(); ++i) m_faceScore[i / 3] += m_score[indices[i]];
    }

    void Run(DWORD* remap) {
        UINT cursor = 0;
        int best = -1;
        for (UINT emitted = 0; emitted < m_faces; ++emitted) {
            if (best < 0) {
                while (m_done[cursor]) ++cursor;
                best = int(cursor);
            }
            remap[emitted] = DWORD(best);
            Emit(UINT(best));
            best = BestInCache();
        }
    }

private:
    // The face's vertices move to the front of the cache; those pushed past its end leave it.
    void Emit(UINT face) {
        m_done[face] = 1;
        UINT cache[kCacheSize + 3];
        int size = 0;
        for (int c = 0; c < 3; ++c) {
            const UINT v = m_indices[face * 3 + c];
            --m_left[v];
            if (std::find(cache, cache + size, v) == cache + size) cache[size++] = v;
        }
        // The old cache holds no vertex twice: only the face's own need skipping.
        const int own = size;
        for (int i = 0; i < m_cacheSize; ++i)
            if (std::find(cache, cache + own, m_cache[i]) == cache + own) cache[size++] = m_cache[i];
        for (int i = 0; i < size; ++i) m_position[cache[i]] = i < kCacheSize ? i : -1;
        for (int i = 0; i < size; ++i) Rescore(cache[i]);
        m_cacheSize = std::min(size, kCacheSize);
        std::copy(cache, cache + m_cacheSize, m_cache);
    }

    void Rescore(UINT v) {
        const float score = VertexScore(m_position[v], m_left[v]);
        const float delta = score - m_score[v];
        m_score[v] = score;
        if (m_left[v] == 0) return;  // every face of it is out
        for (UINT i = m_start[v]; i < m_start[v + 1]; ++i)
            if (!m_done[m_adjacent[i]]) m_faceScore[m_adjacent[i]] += delta;
    }

    int BestInCache() const {
        int best = -1;
        float bestScore = -1.f;
        for (int c = 0; c < m_cacheSize; ++c)
            for (UINT v = m_cache[c], i = m_left[v] ? m_start[v] : m_start[v + 1]; i < m_start[v + 1]; ++i) {
                const UINT f = m_adjacent[i];
                if (!m_done[f] && m_faceScore[f] > bestScore) best = int(f), bestScore = m_faceScore[f];
            }
        return best;
    }

    const std::vector<UINT>& m_indices;
    UINT m_faces;
    std::vector<UINT> m_left, m_start, m_adjacent;
    std::vector<int> m_position;
    std::vector<float> m_score, m_faceScore;
    std::vector<unsigned char> m_done;  // not vector<bool>: read for every adjacent face
    UINT m_cache[kCacheSize] = {};
    int m_cacheSize = 0;
};

}  // namespace

HRESULT WINAPI D3DXOptimizeFaces(LPCVOID indices, UINT faces, UINT vertices, BOOL indices32, DWORD* faceRemap) {
    if (!indices || !faceRemap) return D3DERR_INVALIDCALL;
    std::vector<UINT> list;
    if (!ReadIndices(indices, faces, vertices, indices32, list)) return D3DERR_INVALIDCALL;
    FaceOrder(list, faces, vertices).Run(faceRemap);
    return D3D_OK;
}

HRESULT WINAPI D3DXOptimizeVertices(LPCVOID indices, UINT faces, UINT vertices, BOOL indices32, DWORD* vertexRemap) {
    if (!indices || !vertexRemap) return D3DERR_INVALIDCALL;
    std::vector<UINT> list;
    if (!ReadIndices(indices, faces, vertices, indices32, list)) return D3DERR_INVALIDCALL;
    constexpr DWORD kUnset = ~DWORD(0);
    std::fill(vertexRemap, vertexRemap + vertices, kUnset);
    DWORD next = 0;
    for (UINT v : list)
        if (vertexRemap[v] == kUnset) vertexRemap[v] = next++;
    for (UINT v = 0; v < vertices; ++v)
        if (vertexRemap[v] == kUnset) vertexRemap[v] = next++;
    return D3D_OK;
}
