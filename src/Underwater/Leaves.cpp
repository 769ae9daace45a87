/*
 * Animates and draws one seaweed object: noise-driven wind scales the wave distortion, the result
 * goes to the device registers or to the mesh effects, and then the meshes are drawn. When there
 * is a camera, the manager refreshes the sort key and sorts before it calls Render. Init must
 * succeed first, since Render returns at once until it has.
 */
#include "Underwater/Leaves.h"

#include <cfloat>
#include <cmath>

#include "Engine/Mesh.h"
#include "Engine/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/PerlinNoise.h"

Leaves::Leaves(LeavesManager* owner)
    : m_pOwner(owner),
      m_pStateManager(GetStateManager()),
      m_pDevice(m_pStateManager->GetDevice()),
      m_timer(1.0f, 0.0, GetGlobalTimer()) {
    m_group = kGroup;
    m_key = FLT_MAX;
    D3DXMatrixIdentity(&m_shadowProjection);
}

bool Leaves::Init(Scene* scene, GeomObject* geometry, IDirect3DVertexShader9* shader,
                  IDirect3DVertexDeclaration9* declaration) {
    if (geometry->GetMeshCount() == 0) {
        LogMessage(GetMainLog(), "Error while initializing leaves. Leaves object contain 0 meshes. \n");
        return false;
    }
    m_pScene = scene;
    m_pGeometry = geometry;
    m_name = geometry->GetName();
    m_pVertexShader = shader;
    m_pDeclaration = declaration;
    // With a program the meshes keep the declaration and shader set before each draw.
    m_meshesUseDeclaration = shader != nullptr;
    if (m_meshesUseDeclaration)
        for (Mesh* mesh : geometry->GetMeshes()) mesh->SetUseVertexDeclaration(true);
    m_initialized = true;
    return true;
}

void Leaves::SetWaveDistort(float x, float y, float z) {
    m_waveDistort[0] = D3DXVECTOR4(x, x, x, x);
    m_waveDistort[1] = D3DXVECTOR4(y, y, y, y);
    m_waveDistort[2] = D3DXVECTOR4(z, z, z, z);
}

// Noise blends between the minimum and maximum scale: 0.1 and 0.5 with noise 0.5 give 0.3. The
// product goes to m_scaledDistort and leaves m_waveDistort intact, so the scales do not build up
// from draw to draw.
void Leaves::UpdateWindScale() {
    const float x = float(m_timer.GetTime() * double(m_windChangeFrequency));
    const float noise = PerlinNoise3(x, x, x);
    const float scale = m_windMinScale + noise * (m_windMaxScale - m_windMinScale);
    for (size_t axis = 0; axis < 3; ++axis) m_scaledDistort[axis] = m_waveDistort[axis] * scale;
}

void Leaves::UpdateSortDistance() {
    Camera* camera = m_pScene ? m_pScene->GetCurrentCamera() : nullptr;
    if (!camera || !m_pGeometry) return;
    const D3DXVECTOR3 offset = *camera->GetWorldPosition() - *m_pGeometry->GetWorldPosition();
    // Negated so that the ascending sort puts the farthest first: 10 units away gives -10, ahead
    // of -2.
    m_key = -D3DXVec3Length(&offset);
}

void Leaves::Render() {
    if (!m_pGeometry || !m_pGeometry->DrawGeometry(true) || !m_initialized) return;
    UpdateWindScale();
    if (m_effectMode) ApplyEffectVariables();
    else if (m_projectedShadows) ApplyShadowShaderConstants();
    else ApplyShaderConstants();
    // Without a program (or in effect mode) each mesh sets its own vertex format.
    const bool fixedFormat = m_effectMode || !m_pVertexShader;
    const std::vector<Mesh*>& meshes = m_pGeometry->GetMeshes();
    for (size_t i = 0; i < meshes.size(); ++i) {
        meshes[i]->SetUseVertexDeclaration(!fixedFormat);
        m_pGeometry->Render(m_pDevice, unsigned(i));
        // The override lasts for one draw; the mesh then goes back to the mode chosen in Init.
        meshes[i]->SetUseVertexDeclaration(m_meshesUseDeclaration);
    }
}
