// Drawing a grass area: distances and frustum tests of its sub-areas, one draw call per visible
// sub-area through the plain shader, the projected-shadow passes or fixed function.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>

#include "Animation/NavigationSurface.h"
#include "Engine/DebugInfo.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/MeshRayQuery.h"
#include "Engine/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Underwater/Grass.h"

namespace {

// Draws one grass area, after UpdateDistances has stored the camera position and the sub-areas'
// distances. Render turns away areas that are not ready or lie outside the frustum, then picks one
// of three paths: shadow passes, plain shader or fixed function. Whichever runs sets its states
// between PushStates and PopStates and ends in DrawSubAreas, which finds index ranges by adding up
// the sub-areas' tuft counts in list order. SortTriangles reorders indices inside those same
// ranges, so the list order and the counts must stay as they were when the buffers were baked.
D3DXMATRIX Transposed(const D3DXMATRIX& m) {
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    return t;
}

float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

const D3DXCOLOR kDebugColour(D3DCOLOR_ARGB(255, 255, 0, 0));

}  // namespace

// The planes face inwards, and a box is thrown out once all its corners lie on or behind a single
// plane. With a = 1, b = c = 0 and d = -5, a box from x = 2 to 4 gives -3 and -1 and is rejected,
// while one reaching x = 6 gives 1 and passes that plane. The test errs towards visible: a box
// beside a frustum corner may pass though no part of it shows.
bool GrassBoxInFrustum(const std::vector<D3DXVECTOR3>& corners, const D3DXPLANE* planes) {
    if (!planes) return true;
    for (int p = 0; p < 6; ++p) {
        const D3DXPLANE& plane = planes[p];
        const bool any = std::any_of(corners.begin(), corners.end(), [&](const D3DXVECTOR3& c) {
            return plane.a * c.x + plane.b * c.y + plane.c * c.z + plane.d > 0;
        });
        if (!any) return false;
    }
    return true;
}

bool GrassSubArea::TestFrustum(const D3DXPLANE* planes) { return m_visible = GrassBoxInFrustum(m_corners, planes); }

// Measures to the nearest corner, not the nearest point of the box, so a camera at the centre of a
// cube 100 units wide still gets about 86.6.
void GrassSubArea::UpdateDistance(const D3DXVECTOR3& point) {
    m_distance = FLT_MAX;
    for (const D3DXVECTOR3& corner : m_corners) m_distance = std::min(m_distance, Length(corner - point));
}

// Must run before drawing: DrawSubAreas compares the distances set here with the draw limit, and
// SetShaderConstants sends m_cameraPosition to the shader.
void GrassArea::UpdateDistances(const D3DXVECTOR3& camera) {
    m_cameraPosition = camera;
    if (m_params.surface) m_surfacePosition = *m_params.surface->GetWorldPosition();
    m_distance = Length(m_surfacePosition - camera);
    for (GrassSubArea* sub : m_subAreas) sub->UpdateDistance(camera);
}

bool GrassArea::TestFrustum() { return m_inFrustum = GrassBoxInFrustum(m_corners, Camera::GetCurrentFrustumPlanes()); }

void GrassArea::Render(bool useShaders) {
    if (!m_generated) return;
    // Regenerate raises m_settingsChanged and clears m_ready, so the first call after it makes the
    // area drawable again.
    if (m_settingsChanged) m_ready = true, m_settingsChanged = false;
    if (!m_ready) return;
    // Reset before culling, so a culled area reports zero. DrawSubAreas adds one per draw call,
    // which counts a visible sub-area twice in the double pass.
    m_renderedSubAreas = 0;
    if (m_useFrustumCulling && !TestFrustum()) return;
    m_fog = m_pController->GetFog();
    m_secondaryFog = m_pController->GetSecondaryFog();
    m_time = float(m_timer.GetTime());
    if (useShaders) {
        if (m_pProjectionTexture && m_useProjectionShadows) return RenderProjectionShadows();
        if (m_pController->GetVertexShader()) return RenderWithShader();
    }
    RenderFixedFunction();
}

void GrassArea::RenderWithShader() {
    m_pStateManager->PushStates();
    m_pStateManager->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_pStateManager->SetRenderState(D3DRS_AMBIENT, m_pScene->GetAmbientColor());
    // The material pass comes first so that SetLitPassStates can override it. That function puts
    // no texture on stage 0, so the stage samples whatever is bound by then.
    if (m_pSampleMaterial) m_pSampleMaterial->ApplyPass(m_pDevice, 0);
    SetLitPassStates();
    IDirect3DVertexDeclaration9* declaration = m_pController->GetVertexDeclaration();
    SetShaderConstants();
    m_pDevice->SetVertexShader(m_pController->GetVertexShader());
    m_pDevice->SetVertexDeclaration(declaration);
    DrawSubAreas();
    m_pStateManager->PopStates();
}

void GrassArea::RenderProjectionShadows() {
    IDirect3DVertexShader9* plain = m_pController->GetVertexShader();
    IDirect3DVertexShader9* shadow = m_pController->GetProjShadowsVertexShader();
    // Opens one pass, which the caller closes with PopStates. The double pass runs it twice, so
    // the shadow pass does not build on the base pass's states.
    const auto begin = [&] {
        m_pStateManager->PushStates();
        m_pStateManager->SetRenderState(D3DRS_LIGHTING, TRUE);
        m_pStateManager->SetRenderState(D3DRS_AMBIENT, m_pScene->GetAmbientColor());
    };
    if (m_useDoublePass) {
        // The fallback leaves before begin, so the push and pop calls stay balanced;
        // RenderFixedFunction makes its own pair.
        if (!plain || !shadow) return RenderFixedFunction();
        begin();
        SetShaderConstants();
        m_pDevice->SetVertexShader(plain);
        m_pDevice->SetVertexDeclaration(m_pController->GetVertexDeclaration());
        SetBasePassStates();
        DrawSubAreas();
        m_pStateManager->PopStates();
        begin();
        SetShadowShaderConstants(shadow, m_pController->GetVertexDeclaration());
        SetShadowPassStates();
        DrawSubAreas();
        m_pStateManager->PopStates();
        return;
    }
    if (!shadow) return RenderFixedFunction();
    begin();
    SetShadowSinglePassStates();
    SetShadowShaderConstants(shadow, m_pController->GetVertexDeclaration());
    DrawSubAreas();
    m_pStateManager->PopStates();
}

void GrassArea::RenderFixedFunction() {
    m_pStateManager->PushStates();
    m_pStateManager->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_pStateManager->SetRenderState(D3DRS_AMBIENT, m_pScene->GetAmbientColor());
    if (m_pSampleMaterial) m_pSampleMaterial->ApplyPass(m_pDevice, 0);
    // The tuft's effect does not cut its clear texels, and the scene's last opaque part left the
    // alpha test off: without it every tuft would be drawn as a whole dark quad.
    m_pStateManager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Soft grass keeps the blending the material pass left; hard grass relies on the alpha test
    // alone.
    if (!m_softGrass) m_pStateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetFVF(m_vertexFormat);
    // The baked positions are relative to the surface's position, so the surface's world matrix
    // puts them in place.
    m_pStateManager->SetTransform(D3DTS_WORLD, &m_params.surface->GetWorldMatrix());
    m_pDevice->SetTransform(D3DTS_WORLD, &m_params.surface->GetWorldMatrix());
    DrawSubAreas();
    m_pStateManager->PopStates();
}

// Walks the sub-areas in the order their tufts were baked. The caller must already have set the
// shader or vertex format, the textures and the states.
void GrassArea::DrawSubAreas() {
    for (DWORD stage = 0; stage < 4; ++stage) m_pStateManager->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    int first = 0;
    bool bound = false;
    UINT firstIndex = 0;
    const D3DXPLANE* planes = m_useFrustumCulling ? Camera::GetCurrentFrustumPlanes() : nullptr;
    for (GrassSubArea* sub : m_subAreas) {
        if (m_maxDrawDistance > sub->GetDistance() && (!m_useFrustumCulling || sub->TestFrustum(planes))) {
            // Buffers are prepared and bound at the first visible sub-area, so an area with none
            // in view touches no buffer.
            if (!bound) {
                m_indexBuffer->Prepare();
                m_vertexBuffer->Prepare();
                m_pDevice->SetIndices(m_indexBuffer->GetIndexBuffer());
                m_pDevice->SetStreamSource(0, m_vertexBuffer->GetVertexBuffer(), m_vertexBuffer->GetOffset(),
                                           UINT(m_vertexSize));
                // SetStreamSource takes a byte offset but SetIndices takes none, so the index
                // buffer's offset becomes a starting index: 1200 bytes at 2 bytes per index give
                // 600.
                firstIndex = m_indexBuffer->GetOffset() / UINT(m_indexSize);
                bound = true;
            }
            // The base vertex is 0 because BuildInstance has already added the tuft's first vertex
            // to its indices. With 10 tufts in earlier sub-areas and 60 indices per tuft, the
            // range starts at firstIndex + 600.
            m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(m_totalVertices),
                                            firstIndex + UINT(first) * UINT(m_indicesPerSample),
                                            UINT(sub->GetCount()) * UINT(m_trianglesPerSample));
            ++m_renderedSubAreas;
        }
        // Skipped sub-areas advance the count too, since their indices still occupy the buffer.
        first += sub->GetCount();
    }
}

// Loads the constants shared by both vertex shaders. View and projection come from the state
// manager's cache, so they must have been set there first.
void GrassArea::SetShaderConstants() {
    IDirect3DDevice9* device = m_pDevice;
    const auto set = [device](UINT reg, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        device->SetVertexShaderConstantF(reg, v, 1);
    };
    const D3DXMATRIX& world = m_params.surface->GetWorldMatrix();
    const D3DXMATRIX view(*m_pStateManager->GetTransformCache(D3DTS_VIEW));
    const D3DXMATRIX projection(*m_pStateManager->GetTransformCache(D3DTS_PROJECTION));
    const D3DXMATRIX worldView = world * view;
    const D3DXVECTOR3 surface = *m_params.surface->GetWorldPosition();
    NavigationSurface* nav = m_pNavigationSurface;
    const float extentX = nav ? nav->GetNet().GetExtentX() : 0, extentY = nav ? nav->GetNet().GetExtentY() : 0;
    const float maxHeight = nav ? nav->GetMaxHeight() : 0;
    // Cuts one byte out of an ARGB colour and multiplies it by 1/255: for 0xFF804020 and shift 16
    // that is 128, about 0.502.
    const auto colour = [](uint32_t argb, int shift) { return float((argb >> shift) & 0xff) * 0.003921569f; };

    set(0, 0, 0.5f, 1, 2);
    set(1, m_time, 0, 0, 0);
    // Direct3D matrices are laid out for row vectors; transposing puts one column in each
    // register, so a shader can use one dot product per component. This fills registers 4 to 7.
    device->SetVertexShaderConstantF(4, Transposed(worldView * projection), 4);
    set(8, -0.161616161f, 0.0083333f, -0.000198409994f, 0.00000275573097f);
    set(10, 1.07f, 0, 0, 0);
    // Register 17 is skipped because it gets fixed values below, so vector 6 goes to register 18.
    const int registers[8] = {11, 12, 13, 14, 15, 16, 18, 19};
    for (int k = 0; k < 8; ++k) device->SetVertexShaderConstantF(UINT(registers[k]), m_shaderVectors[size_t(k)], 1);
    set(17, 4, 1.5707964f, 3.1415927f, 6.2831855f);
    set(20, 1 / extentX, 1 / extentY, maxHeight - surface.z + 1, 0);
    set(21, (nav ? nav->GetMaxX() : 0) - surface.x, (nav ? nav->GetMaxY() : 0) - surface.y, 0, 0);
    set(22, m_fog.start, m_fog.end, 1 / (m_fog.end - m_fog.start), m_fog.density);
    device->SetVertexShaderConstantF(23, Transposed(worldView), 4);
    set(27, 0, 0, 1, 0);
    set(28, 0.999f, m_fog.end, 1 / (m_fog.end - m_fog.start), 1);
    set(29, 0.999f, m_secondaryFog.end, 1 / (m_secondaryFog.end - m_secondaryFog.start), 0);
    set(30, colour(m_fog.color, 16), colour(m_fog.color, 8), colour(m_fog.color, 0), 1);
    set(31, colour(m_secondaryFog.color, 16), colour(m_secondaryFog.color, 8), colour(m_secondaryFog.color, 0), 1);
    set(32, m_cameraPosition.x, m_cameraPosition.y, m_cameraPosition.z, 1);
    device->SetVertexShaderConstantF(33, Transposed(world), 4);
    set(37, m_maxDrawDistance - 1000, 0.001f, m_maxDrawDistance, m_maxDrawDistance);
    device->SetVertexShaderConstantF(38, m_ambientColour, 1);
    // With no pixel shader, the texture stage states set by the pass functions do the colour work.
    device->SetPixelShader(nullptr);
}

void GrassArea::SetShadowShaderConstants(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration) {
    // The shared constants must go first: the projection matrix then overwrites registers 27 to
    // 30, which SetShaderConstants fills with other values.
    SetShaderConstants();
    m_pDevice->SetVertexShaderConstantF(27, Transposed(m_projectionMatrix), 4);
    m_pDevice->SetVertexShader(shader);
    m_pDevice->SetVertexDeclaration(declaration);
}

// --- Stage tables ---

void GrassArea::SetMapStage(DWORD stage, Material* material, int map, bool ownAddressing) {
    // A missing material or map clears the stage's texture and transform flags instead of leaving
    // those of an earlier draw.
    Map* m = material ? material->GetMap(map) : nullptr;
    m_pDevice->SetTexture(stage, m ? m->GetCurrentTexture() : nullptr);
    m_pStateManager->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, m ? m->GetTransformFlags() : 0);
    if (ownAddressing && m) {
        m_pStateManager->SetSamplerState(stage, D3DSAMP_ADDRESSU, m->GetAddressU());
        m_pStateManager->SetSamplerState(stage, D3DSAMP_ADDRESSV, m->GetAddressV());
    }
}

namespace {

struct StageRow {
    D3DTEXTUREOP colourOp;
    DWORD colour1, colour2;
    D3DTEXTUREOP alphaOp;
    DWORD alpha1, alpha2;
};

void SetStage(CStateManager* s, DWORD stage, const StageRow& row) {
    s->SetTextureStageState(stage, D3DTSS_COLOROP, row.colourOp);
    s->SetTextureStageState(stage, D3DTSS_COLORARG1, row.colour1);
    s->SetTextureStageState(stage, D3DTSS_COLORARG2, row.colour2);
    s->SetTextureStageState(stage, D3DTSS_ALPHAOP, row.alphaOp);
    s->SetTextureStageState(stage, D3DTSS_ALPHAARG1, row.alpha1);
    s->SetTextureStageState(stage, D3DTSS_ALPHAARG2, row.alpha2);
}

void SetAddressing(CStateManager* s, DWORD stage, DWORD mode) {
    s->SetSamplerState(stage, D3DSAMP_ADDRESSU, mode);
    s->SetSamplerState(stage, D3DSAMP_ADDRESSV, mode);
}

void DisableStage(CStateManager* s, DWORD stage) {
    s->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    s->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

constexpr DWORD kTex = D3DTA_TEXTURE, kCur = D3DTA_CURRENT, kDif = D3DTA_DIFFUSE;

// Light map minus (light map minus shadow): the darker of the two, stage by stage.
void SetShadowStageOps(CStateManager* s) {
    SetStage(s, 0, {D3DTOP_SELECTARG1, kTex, kCur, D3DTOP_SELECTARG1, kTex, kCur});
    SetAddressing(s, 0, D3DTADDRESS_MIRROR);
    // Subtraction stops at zero: light 0.8 and shadow 0.3 leave 0.5, while light 0.3 and shadow
    // 0.8 leave 0.
    SetStage(s, 1, {D3DTOP_SUBTRACT, kCur, kTex, D3DTOP_SELECTARG1, kTex, kCur});
    SetAddressing(s, 1, D3DTADDRESS_CLAMP);
    // The texture is the light map again: 0.8 - 0.5 = 0.3 in the first case and 0.3 - 0 = 0.3 in
    // the second, the smaller value both times.
    SetStage(s, 2, {D3DTOP_SUBTRACT, kTex, kCur, D3DTOP_SELECTARG1, kTex, kCur});
    SetAddressing(s, 2, D3DTADDRESS_MIRROR);
}

}  // namespace

void GrassArea::SetSampleDeviceMaterial() {
    if (m_pSampleMaterial) m_pDevice->SetMaterial(&m_pSampleMaterial->GetD3DMaterial());
}

// The device material and the textures of both shadow passes: light map, shadow, light map, tuft.
void GrassArea::SetShadowTextures() {
    SetSampleDeviceMaterial();
    SetMapStage(0, m_pSurfaceMaterial, MapLight, false);
    m_pDevice->SetTexture(1, m_pProjectionTexture);
    SetMapStage(2, m_pSurfaceMaterial, MapLight, false);
    SetShadowStageOps(m_pStateManager);
    SetMapStage(3, m_pSampleMaterial, MapDiffuseAlpha, true);
}

void GrassArea::SetLitPassStates() {
    CStateManager* s = m_pStateManager;
    // On stage 0 the current colour is the diffuse colour. Texture 0.5 and diffuse 0.25 times 4
    // give 0.5; a light map of 0.5 times 2 on the next stage leaves it at 0.5.
    SetStage(s, 0, {D3DTOP_MODULATE4X, kTex, kCur, D3DTOP_MODULATE, kTex, kCur});
    SetMapStage(1, m_pSurfaceMaterial, MapLight, false);
    SetStage(s, 1, {D3DTOP_MODULATE2X, kCur, kTex, D3DTOP_SELECTARG1, kCur, kTex});
    SetAddressing(s, 1, D3DTADDRESS_MIRROR);
    DisableStage(s, 2);
    s->SetRenderState(D3DRS_ALPHABLENDENABLE, m_softGrass);
    s->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    s->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

// Light map and shadow are left out here because SetShadowPassStates multiplies both in
// afterwards.
void GrassArea::SetBasePassStates() {
    CStateManager* s = m_pStateManager;
    SetSampleDeviceMaterial();
    SetMapStage(0, m_pSampleMaterial, MapDiffuseAlpha, true);
    SetStage(s, 0, {D3DTOP_MODULATE, kTex, kCur, D3DTOP_SELECTARG1, kTex, kCur});
    DisableStage(s, 1);
    s->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    s->SetRenderState(D3DRS_ALPHAREF, m_pSampleMaterial ? m_pSampleMaterial->GetAlphaRef() : 0);
    s->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    s->SetRenderState(D3DRS_ALPHABLENDENABLE, m_softGrass);
    s->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    s->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

void GrassArea::SetShadowPassStates() {
    CStateManager* s = m_pStateManager;
    SetShadowTextures();
    // Colour is the darker of light map and shadow from the stages before. Alpha comes from the
    // tuft texture, so the alpha test cuts the shadow to the shape of the blades.
    SetStage(s, 3, {D3DTOP_SELECTARG1, kCur, kTex, D3DTOP_SELECTARG1, kTex, kCur});
    DisableStage(s, 4);
    s->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    s->SetRenderState(D3DRS_ALPHAREF, m_pSampleMaterial ? m_pSampleMaterial->GetAlphaRef() : 0);
    s->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    s->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // These factors give 2 * source * destination: a source of 0.5 leaves the picture as it is and
    // 0.25 halves it. Blending must be on here even for hard grass.
    s->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    s->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
}

void GrassArea::SetShadowSinglePassStates() {
    CStateManager* s = m_pStateManager;
    s->SetRenderState(D3DRS_ALPHAREF, m_pSampleMaterial ? m_pSampleMaterial->GetAlphaRef() : 0);
    s->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetShadowTextures();
    // Stages 3 and 4 together multiply by 8, like the lit pass: tuft 0.5 and light 0.25 give 0.25,
    // then diffuse 0.5 times 4 gives 0.5.
    SetStage(s, 3, {D3DTOP_MODULATE2X, kTex, kCur, D3DTOP_SELECTARG1, kTex, kCur});
    SetStage(s, 4, {D3DTOP_MODULATE4X, kCur, kDif, D3DTOP_SELECTARG1, kCur, kDif});
    DisableStage(s, 5);
    s->SetRenderState(D3DRS_ALPHABLENDENABLE, m_softGrass);
    s->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    s->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    s->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// --- Debug and triangle order ---

void GrassArea::DrawBox(const std::vector<D3DXVECTOR3>& c) {
    // The pairs rely on the corner order of GrassBoxCorners: 0 to 3 run round the bottom, 4 to 7
    // round the top, and the last four edges join them.
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    if (c.size() < 8) return;
    for (const auto& edge : kEdges) GetDebugInfo()->AddLine(c[size_t(edge[0])], c[size_t(edge[1])], kDebugColour);
}

void GrassArea::DrawDebug() {
    if (m_pNavigationSurface && m_pNavigationSurface->IsInitialised()) m_pNavigationSurface->GetNet().DrawDebug();
    DrawBox(m_corners);
    for (GrassSubArea* sub : m_subAreas) DrawBox(sub->GetCorners());
}

// Reorders triangles by distance from a world-space point, nearest first if ascending. Sorting
// stays inside a sub-area's own index range; crossing ranges would make DrawSubAreas draw tufts of
// another sub-area.
void GrassArea::SortTriangles(const D3DXVECTOR3& point, bool ascending) {
    if (!m_generated || !m_indexBuffer || !m_vertexBuffer) return;
    const D3DXMATRIX& world = m_params.surface->GetWorldMatrix();
    const BYTE* positions = m_vertexBuffer->GetData();
    BYTE* indices = m_indexBuffer->Lock();
    int first = 0;
    for (GrassSubArea* sub : m_subAreas) {
        const UINT triangles = UINT(sub->GetCount()) * UINT(m_trianglesPerSample);
        // Counted in indices: after 10 earlier tufts of 20 triangles the range starts at 10 * 20 *
        // 3 = 600.
        const size_t start = size_t(first) * size_t(m_trianglesPerSample) * 3;
        if (m_indexSize == 2) {
            SortTrianglesByDistance(point, world, !ascending, positions, UINT(m_vertexSize), UINT(m_totalVertices),
                                    reinterpret_cast<WORD*>(indices) + start, triangles);
        } else {
            // 32-bit triples: the same order by the mean distance of their corners.
            uint32_t* data = reinterpret_cast<uint32_t*>(indices) + start;
            std::vector<std::pair<float, std::array<uint32_t, 3>>> keyed(triangles);
            for (UINT t = 0; t < triangles; ++t) {
                float sum = 0;
                for (int k = 0; k < 3; ++k) {
                    const uint32_t index = data[t * 3 + UINT(k)];
                    keyed[t].second[size_t(k)] = index;
                    // An index beyond the vertices adds nothing to the sum, but the triple is
                    // kept, so the triangle count stays the same.
                    if (index >= UINT(m_totalVertices)) continue;
                    D3DXVECTOR3 p, w;
                    std::memcpy(&p, positions + size_t(index) * size_t(m_vertexSize), sizeof p);
                    D3DXVec3TransformCoord(&w, &p, &world);
                    sum += Length(w - point);
                }
                keyed[t].first = sum / 3;
            }
            std::sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
                return ascending ? a.first < b.first : a.first > b.first;
            });
            for (UINT t = 0; t < triangles; ++t)
                for (int k = 0; k < 3; ++k) data[t * 3 + UINT(k)] = keyed[t].second[size_t(k)];
        }
        first += sub->GetCount();
    }
    m_indexBuffer->Unlock();
}
