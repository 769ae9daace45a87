/*
 * Carries out, on the engine's meshes, materials and drawing helpers, the operations the glow asks
 * for. Most calls simply pass through; preparing an alpha occluder is the one with logic of its
 * own. Mesh and material arguments are used unchecked, so callers test for null first.
 */
#include "Engine/DXUtil.h"
#include "Engine/GlowScene.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"

// The leading :: picks the free function; without it the method would call itself.
Material* GlowServices::CreateDefaultMaterial() { return ::CreateDefaultMaterial(); }

void GlowServices::DestroyMaterial(Material* material) { delete material; }

void GlowServices::MarkDiffuseAlphaPresent(Material* material) { material->SetSlotPresent(MapDiffuseAlpha, true); }

Material* GlowServices::GetMaterial(Mesh* mesh) { return mesh->GetMaterial(); }

void GlowServices::SetMaterial(Mesh* mesh, Material* material) { mesh->SetMaterial(material); }

bool GlowServices::IsSkinned(Mesh* mesh) { return mesh->IsSkinned(); }

bool GlowServices::MayReach(Mesh* mesh, const D3DXPLANE planes[6]) { return mesh->IsBoxInsidePlanes(planes); }

// Copies just what the cut-out needs: one texture, its coordinate set and the alpha reference.
// Diffuse alpha wins over plain alpha when both are present. On false the glow falls back to its
// opaque material.
bool GlowServices::PrepareAlphaOccluder(Material* alphaOccluder, Material* source) {
    const int slot = source->IsSlotPresent(MapDiffuseAlpha) ? MapDiffuseAlpha
                     : source->IsSlotPresent(MapAlpha)      ? MapAlpha
                                                            : MapUnknown;
    if (slot == MapUnknown) return false;
    Map* from = source->GetMap(slot);
    Map* to = alphaOccluder->GetMap(MapDiffuseAlpha);
    if (!from || !to) return false;
    // The target material is reused, so the previous mesh's texture has to go first.
    to->ClearTextures();
    // A present slot whose map lost its frames gives no texture rather than a null one.
    if (!from->GetTextures().empty()) to->AddTexture(from->GetTextures().front());
    // Keeps the low 16 bits: 0x20001 becomes 1.
    to->SetTexCoordIndex(from->GetTexCoordIndex() & 0xFFFF);
    alphaOccluder->SetAlphaRef(source->GetAlphaRef());
    return true;
}

void GlowServices::DrawTexturedRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture,
                                    BYTE alpha, DWORD sourceBlend, DWORD destinationBlend, bool blend,
                                    D3DCOLOR colour) {
    DXUtil::DrawTexturedRect(device, rect, texture, alpha, D3DBLEND(sourceBlend), D3DBLEND(destinationBlend),
                             blend ? TRUE : FALSE, colour);
}
