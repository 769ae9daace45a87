// What the water tells the rest of the scene: the wave height under a point, regions of scene
// objects with the water triangles near them, the triangles inside an object's box, and two
// debug aids (region cylinders and an arrow towards the water when it is off screen).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Engine/DebugInfo.h"
#include "Engine/BufferManager.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/Mesh.h"
#include "Engine/MeshRayQuery.h"
#include "Engine/StateManager.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Underwater/FFTWater.h"
#include "platform/D3DX9.h"

namespace {

// C++ takes the remainder towards zero, so -1 % 64 is -1; adding n gives 63 and the index stays in
// the tile. n must be positive.
int32_t Mod(int32_t a, int32_t n) {
    const int32_t r = a % n;
    return r < 0 ? r + n : r;
}

D3DXVECTOR3 WorldPosition(const Object* object) {
    const D3DXMATRIX& m = object->GetWorldMatrix();
    return D3DXVECTOR3(m._41, m._42, m._43);
}

D3DXVECTOR3 MeanPosition(const std::vector<Object*>& objects) {
    D3DXVECTOR3 sum(0, 0, 0);
    if (objects.empty()) return sum;
    for (const Object* o : objects) sum += WorldPosition(o);
    return sum / float(objects.size());
}

// Vertex n of the water's memory copy, placed by the world matrix.
D3DXVECTOR3 PlacedVertex(const BYTE* vertices, UINT stride, uint16_t n, const D3DXMATRIX& world) {
    // The position is taken to be the first three floats of a vertex. n is not checked here;
    // callers compare it with the vertex count first.
    D3DXVECTOR3 p, out;
    std::memcpy(&p, vertices + size_t(n) * stride, sizeof p);
    D3DXVec3TransformCoord(&out, &p, &world);
    return out;
}

float HorizontalDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Rounds to bytes, clamps and packs as ARGB: the marker colour {1, 0.5, 0.5, 0.85} gives 255, 128,
// 128 and 217, so 0xD9FF8080.
DWORD FactorColour(const float colour[4]) {
    const auto byte = [](float c) { return DWORD(std::clamp(std::lround(c * 255.0f), 0L, 255L)); };
    return (byte(colour[3]) << 24) | (byte(colour[0]) << 16) | (byte(colour[1]) << 8) | byte(colour[2]);
}

}  // namespace

// The wave tile repeats, so a and b are wrapped for the lookup, while the fade is given them
// unwrapped and so can differ between repeats.
float CFFTWater::GetHeight(int32_t a, int32_t b, bool withFade) const {
    if (!m_pSpectrum) return 0.0f;
    const float h = m_H * m_pSpectrum->GetGridPoint(Mod(a, m_N), Mod(b, m_N)).h;
    return withFade ? h * GetFade(a, b) : h;
}

// The cast drops the fraction towards zero, as ToLattice does for mesh vertices, and one lattice
// point gives the height without blending. With origin 0 and cell length 2, x = 7 gives 3 and x =
// -7 gives -3. m_cellLength must be set and non-zero.
float CFFTWater::GetHeightAt(const float point[2]) const {
    // The water's plane is not turned about z, so the point needs no rotation.
    const auto a = int32_t((point[0] - m_origin[0]) / m_cellLength);
    const auto b = int32_t((point[1] - m_origin[1]) / m_cellLength);
    return GetHeight(a, b, true);
}

// The region keeps the bare pointer, so the object must not be null and must outlive its use here.
// Add objects from the lowest to the highest, since FindRegionCrossing walks them in that order.
// Marking the region invalid makes the next crossing query search for its triangles again.
bool CFFTWater::AddRegionObject(int32_t region, Object* object) {
    if (region < 0) return false;
    if (m_regions.size() <= size_t(region)) m_regions.resize(size_t(region) + 1);
    m_regions[size_t(region)].objects.push_back(object);
    m_regions[size_t(region)].valid = false;
    return true;
}

bool CFFTWater::FindRegionTriangles(float radius, int32_t region) {
    if (region < 0 || size_t(region) >= m_regions.size()) return false;
    Region& r = m_regions[size_t(region)];
    // Cleared before the buffer checks, so a search that stops early leaves the region invalid
    // instead of holding old triangles.
    r.valid = false;
    r.triangleIndices.clear();
    const BYTE* indexData = m_pIndexBuffer ? m_pIndexBuffer->GetData() : nullptr;
    const BYTE* vertexData = m_pVertexBuffer ? m_pVertexBuffer->GetData() : nullptr;
    if (!indexData || !vertexData) return false;
    const D3DXVECTOR3 centre = MeanPosition(r.objects);
    const auto* indices = reinterpret_cast<const uint16_t*>(indexData);
    const size_t vertexCount = m_pVertexBuffer->GetByteSize() / kVertexSize;
    const int32_t count = std::min<int32_t>(m_indexCount, int32_t(m_pIndexBuffer->GetByteSize() / 2)) / 3 * 3;
    for (int32_t t = 0; t < count; t += 3) {
        bool near = false;
        // One corner within the radius, measured in plan, is enough, and the loop stops at it.
        // Later corners may thus be unchecked, which is why FindRegionCrossing tests the indices
        // again.
        for (int k = 0; k < 3 && !near; ++k) {
            if (indices[t + k] >= vertexCount) break;
            near = HorizontalDistance(PlacedVertex(vertexData, kVertexSize, indices[t + k], m_world), centre) <= radius;
        }
        if (near) r.triangleIndices.insert(r.triangleIndices.end(), indices + t, indices + t + 3);
    }
    r.valid = !r.triangleIndices.empty();
    return r.valid;
}

// Finds where the line through a region's objects pierces the water. The triangle indices are kept
// between calls, but object and vertex positions are read again each time, so changed heights are
// followed without another search. A zero vector stands for no result.
D3DXVECTOR3 CFFTWater::FindRegionCrossing(int32_t region, float radius, float reach) {
    const D3DXVECTOR3 none(0, 0, 0);
    if (region < 0 || size_t(region) >= m_regions.size()) return none;
    if (!m_regions[size_t(region)].valid || m_regionRadius != radius) {
        if (!FindRegionTriangles(radius, region)) return none;
        m_regionRadius = radius;
    }
    const Region& r = m_regions[size_t(region)];
    if (!m_pVertexBuffer || !m_pIndexBuffer || r.objects.empty()) return none;
    const BYTE* vertexData = m_pVertexBuffer->GetData();
    const size_t vertexCount = m_pVertexBuffer->GetByteSize() / kVertexSize;
    std::vector<D3DXVECTOR3> chain;
    for (const Object* o : r.objects) chain.push_back(WorldPosition(o));
    const D3DXVECTOR3 middle = chain[chain.size() / 2];
    for (size_t t = 0; t + 2 < r.triangleIndices.size(); t += 3) {
        D3DXVECTOR3 v[3];
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            inside = inside && r.triangleIndices[t + k] < vertexCount;
            if (inside) v[k] = PlacedVertex(vertexData, kVertexSize, r.triangleIndices[t + k], m_world);
        }
        if (!inside || !(HorizontalDistance(middle, v[0]) < reach)) continue;
        const float zmin = std::min({v[0].z, v[1].z, v[2].z}), zmax = std::max({v[0].z, v[1].z, v[2].z});
        // The chain runs from below the triangle to above it somewhere between lo and hi.
        size_t lo = 0, hi = 0;
        // The scan ends at the first object above the triangle; lo is the last one before it that
        // lies below. Heights -3, -1, 2, 5 and a triangle between 0 and 1 give lo = 1 and hi = 2,
        // so one segment is tested. A chain that starts above the triangle, or does not rise above
        // it, leaves hi at 0 and is skipped.
        for (size_t k = 0; k < chain.size(); ++k) {
            if (chain[k].z > zmax) {
                hi = k;
                break;
            }
            if (chain[k].z < zmin) lo = k;
        }
        if (!(lo < hi)) continue;
        for (size_t k = lo; k < hi; ++k) {
            D3DXVECTOR3 direction = chain[k + 1] - chain[k], hit;
            const float length = D3DXVec3Length(&direction);
            D3DXVec3Normalize(&direction, &direction);
            if (!IntersectRayTriangle(v[0], v[1], v[2], chain[k], direction, &hit)) continue;
            const D3DXVECTOR3 along = hit - chain[k];
            // The ray runs on past the next object, so the hit must also lie within the segment:
            // with objects 2 apart, one at distance 3 is dropped.
            if (D3DXVec3Length(&along) <= length) return hit;
        }
    }
    return none;
}

void CFFTWater::DrawRegions(bool enabled) {
    if (!enabled) return;
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    for (const Region& r : m_regions) {
        if (r.objects.empty()) continue;
        const D3DXVECTOR3 c = MeanPosition(r.objects);
        const float rho = m_regionRadius;
        CDebugInfo* info = GetDebugInfo();
        // The last points start at angle 0, so the step at 360 degrees closes the ring.
        // m_regionRadius serves as both radius and height.
        D3DXVECTOR3 lastA(c.x + rho, c.y, c.z), lastB(c.x + rho, c.y, c.z + rho);
        for (int degrees = 20; degrees <= 360; degrees += 20) {
            const float angle = D3DXToRadian(float(degrees));
            const D3DXVECTOR3 a(c.x + rho * std::cos(angle), c.y + rho * std::sin(angle), c.z);
            const D3DXVECTOR3 b(a.x, a.y, c.z + rho);
            info->AddLine(a, b, white);
            info->AddLine(lastA, a, white);
            info->AddLine(lastB, b, white);
            lastA = a;
            lastB = b;
        }
    }
}

void CFFTWater::BuildCustomIndexBuffer(GeomObject* object) {
    // Without a usable object the earlier selection stays. Past this point it is discarded, and an
    // early return leaves no buffer and a count of 0.
    if (!object || object->GetMeshes().empty() || !object->GetMeshes()[0]) return;
    m_pCustomIndexBuffer.reset();
    m_customIndexCount = 0;
    const D3DXVECTOR3* box = object->GetMeshes()[0]->GetBoxCorners();
    D3DXVECTOR3 c[8];
    for (int k = 0; k < 8; ++k) D3DXVec3TransformCoord(&c[k], &box[k], &object->GetWorldMatrix());
    // The order of the three corners decides which way a plane's normal points, and the tests rely
    // on the inner side giving zero or more. Swapping two corners would turn the plane round.
    static constexpr int kTriples[6][3] = {{7, 6, 3}, {0, 2, 5}, {0, 7, 2}, {5, 4, 6}, {0, 5, 7}, {4, 2, 1}};
    m_planes.assign(6, D3DXPLANE());
    for (int p = 0; p < 6; ++p) D3DXPlaneFromPoints(&m_planes[size_t(p)], &c[kTriples[p][0]], &c[kTriples[p][1]], &c[kTriples[p][2]]);
    const BYTE* indexData = m_pIndexBuffer ? m_pIndexBuffer->GetData() : nullptr;
    const BYTE* vertexData = m_pVertexBuffer ? m_pVertexBuffer->GetData() : nullptr;
    if (!indexData || !vertexData) return;
    const auto* indices = reinterpret_cast<const uint16_t*>(indexData);
    const size_t vertexCount = m_pVertexBuffer->GetByteSize() / kVertexSize;
    const int32_t count = std::min<int32_t>(m_indexCount, int32_t(m_pIndexBuffer->GetByteSize() / 2)) / 3 * 3;
    std::vector<uint16_t> kept;
    for (int32_t t = 0; t < count; t += 3) {
        // All three corners must be inside, so a triangle that crosses a side of the box is left
        // out. The choice uses the vertex positions at the time of the call and is not revised as
        // the waves move.
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            if (indices[t + k] >= vertexCount) inside = false;
            else {
                const D3DXVECTOR3 v = PlacedVertex(vertexData, kVertexSize, indices[t + k], m_world);
                for (const D3DXPLANE& plane : m_planes) inside = inside && D3DXPlaneDotCoord(&plane, &v) >= 0.0f;
            }
        }
        if (inside) kept.insert(kept.end(), indices + t, indices + t + 3);
    }
    if (kept.empty()) return;
    m_pCustomIndexBuffer = GetIndexBufferManager()->CreateIndexBuffer(UINT(kept.size()) * 2, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                      D3DPOOL_DEFAULT, false, "FFTWater_custom");
    if (!m_pCustomIndexBuffer) return;
    m_customIndexCount = int32_t(kept.size());
    m_pCustomIndexBuffer->MarkModified();
    if (BYTE* data = m_pCustomIndexBuffer->Lock()) std::memcpy(data, kept.data(), kept.size() * 2);
}

// Points on a plane count as inside, and the point must be in world space like the planes. With no
// planes stored the result is true.
bool CFFTWater::IsInsidePlanes(const float point[3]) const {
    const D3DXVECTOR3 p(point[0], point[1], point[2]);
    for (const D3DXPLANE& plane : m_planes)
        if (D3DXPlaneDotCoord(&plane, &p) < 0.0f) return false;
    return true;
}

// Boxes the buffer's vertices, projects two opposite corners and takes the mean of their screen
// positions. If clamping leaves that mean on a screen edge, the edge is reported; otherwise the
// outputs stay untouched and the result is false.
bool CFFTWater::FindOffscreenMarker(int32_t* sideOut, float* xOut, float* yOut) const {
    const BYTE* data = m_pVertexBuffer ? m_pVertexBuffer->GetData() : nullptr;
    if (!data || !m_pDevice) return false;
    const UINT stride = D3DXGetFVFVertexSize(m_pVertexBuffer->GetFormat());
    if (stride < sizeof(D3DXVECTOR3)) return false;
    // The maximum starts at the smallest normal float, not at -FLT_MAX: water wholly below zero
    // on an axis reports that tiny value as its maximum there.
    D3DXVECTOR3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(1.17549435e-38f, 1.17549435e-38f, 1.17549435e-38f);
    for (UINT offset = 0; offset + stride <= m_pVertexBuffer->GetByteSize(); offset += stride) {
        D3DXVECTOR3 p;
        std::memcpy(&p, data + offset, sizeof p);
        D3DXVec3Minimize(&lo, &lo, &p);
        D3DXVec3Maximize(&hi, &hi, &p);
    }
    D3DXMATRIX world, view, projection, m;
    m_pDevice->GetTransform(D3DTS_WORLD, &world);
    m_pDevice->GetTransform(D3DTS_VIEW, &view);
    m_pDevice->GetTransform(D3DTS_PROJECTION, &projection);
    m = world * view * projection;
    D3DVIEWPORT9 viewport{};
    m_pDevice->GetViewport(&viewport);
    const float width = float(viewport.Width), height = float(viewport.Height);
    float x = 0, y = 0;
    for (const D3DXVECTOR3& corner : {lo, hi}) {
        D3DXVECTOR4 q;
        D3DXVec3Transform(&q, &corner, &m);
        // The last factor 0.5 averages the two corners. On a screen 800 wide, projected x values
        // of 1 and 3 add 400 and 800, and the sum 1200 is clamped below to 800, the right edge.
        // Screen y grows downwards, hence the reversed sign.
        x += (q.x / q.w + 1.0f) * 0.5f * width * 0.5f;
        y += (1.0f - q.y / q.w) * 0.5f * height * 0.5f;
    }
    x = std::clamp(x, 0.0f, width);
    y = std::clamp(y, 0.0f, height);
    // 0 is left, 1 top, 2 right and 3 bottom. Left and right are tested first, so they win in a
    // corner.
    int32_t side;
    if (std::fabs(x) < FLT_EPSILON) side = 0;
    else if (std::fabs(x - width) < FLT_EPSILON) side = 2;
    else if (std::fabs(y) < FLT_EPSILON) side = 1;
    else if (std::fabs(y - height) < FLT_EPSILON) side = 3;
    else return false;
    *sideOut = side;
    *xOut = x;
    *yOut = y;
    return true;
}

void CFFTWater::DrawOffscreenMarker() {
    int32_t side;
    float x, y;
    if (!FindOffscreenMarker(&side, &x, &y)) return;
    const float colour[4] = {1.0f, 0.5f, 0.5f, 0.85f};
    DrawEdgeArrow(m_pDevice, side, x, y, colour);
}

void DrawEdgeArrow(IDirect3DDevice9* device, int32_t side, float x, float y, const float colour[4]) {
    if (!device || side < 0 || side > 3) return;
    // Each row holds the offsets of the arrow's two base corners from its tip at (x, y), in the
    // side order of FindOffscreenMarker. For side 0 at (0, 300) they land on (25, 287.5) and (25,
    // 312.5), inside the screen.
    static constexpr float kTip[4][4] = {{25, -12.5f, 25, 12.5f}, {12.5f, 25, -12.5f, 25}, {-25, -12.5f, -25, 12.5f}, {12.5f, -25, -12.5f, -25}};
    const float* d = kTip[side];
    const float vertices[3][4] = {{x + d[0], y + d[1], 0, 1}, {x + d[2], y + d[3], 0, 1}, {x, y, 0, 1}};
    CStateManager* states = GetStateManager();
    // The colour comes from the texture factor alone, and stage 1 is switched off so that it
    // changes nothing. These states are not put back, so later draws must set what they need.
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetRenderState(D3DRS_TEXTUREFACTOR, FactorColour(colour));
    // Rows 0 and 1 wind the opposite way to rows 2 and 3, so culling would drop two of the four
    // arrows.
    states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states->SetRenderState(D3DRS_LIGHTING, FALSE);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // XYZRHW vertices skip the transforms, so x and y are pixels. Null shaders leave the drawing
    // to the fixed-function stages set above.
    device->SetFVF(D3DFVF_XYZRHW);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 16);
}
