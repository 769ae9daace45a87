#pragma once
// What the glow needs of the scene's geometry objects, meshes and materials, and of the
// framework's screen-rectangle helper. The scene model and the materials implement these; the
// glow itself stays free of the scene library (the graphics <-> scene link is one-way).
//   - GeomObject derives from IGlowGeomObject; IsVisible, SetVisible and Render are its own.
//   - IGlowServices is given to the Glow by its owner (the application) at construction.
#include <cstddef>

#include "platform/D3DX9.h"
#include "platform/Direct3D9.h"

class Material;
class Mesh;

// Where a glow source callback can draw anything brighter than black this frame: a rectangle in
// the glow target's device coordinates (x and y from -1 to 1, y up), nowhere, or anywhere.
struct GlowSourceBounds {
    enum Kind { Anywhere, Nowhere, Within };
    Kind kind = Anywhere;
    float left = -1.f, bottom = -1.f, right = 1.f, top = 1.f;
};

class IGlowGeomObject {
public:
    virtual bool IsVisible() = 0;
    // Also every geometry child, down the tree, when recursive.
    virtual void SetVisible(bool visible, bool recursive) = 0;
    virtual size_t GetMeshCount() = 0;
    virtual Mesh* GetMesh(size_t index) = 0;
    // Draws one mesh with the material it holds now.
    virtual void Render(IDirect3DDevice9* device, unsigned meshIndex) = 0;
    // The pixel rectangle of the world box seen through the current camera; the outputs keep
    // their start values (FLT_MAX, FLT_MAX, FLT_MIN, FLT_MIN) when nothing of it is in view.
    virtual void GetScreenRect(float* minX, float* minY, float* maxX, float* maxY) = 0;

protected:
    ~IGlowGeomObject() = default;
};

class IGlowServices {
public:
    // A default material with its whole D3DMATERIAL9 record zeroed; DestroyMaterial frees it.
    virtual Material* CreateDefaultMaterial() = 0;
    virtual void DestroyMaterial(Material* material) = 0;
    // Marks the DiffuseAlpha slot present (the material becomes dirty when that changes).
    virtual void MarkDiffuseAlphaPresent(Material* material) = 0;
    virtual Material* GetMaterial(Mesh* mesh) = 0;
    // Mesh::SetMaterial: also takes the transparent flag from the new material.
    virtual void SetMaterial(Mesh* mesh, Material* material) = 0;
    virtual bool IsSkinned(Mesh* mesh) = 0;
    // Whether the mesh's box in its pose of the frame can reach inside the planes (a·x + b·y +
    // c·z + d > 0 for all six); true when its box is not known.
    virtual bool MayReach(Mesh* mesh, const D3DXPLANE planes[6]) = 0;
    // Fills the alpha occluder's DiffuseAlpha map from `source`'s DiffuseAlpha map, else its Alpha
    // map (first texture, low 16 bits of the texture-coordinate index, marked changed) and copies
    // the alpha reference. False, touching nothing, when `source` has neither map.
    virtual bool PrepareAlphaOccluder(Material* alphaOccluder, Material* source) = 0;
    // DXUtil::DrawTexturedRect.
    virtual void DrawTexturedRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture,
                                  BYTE alpha, DWORD sourceBlend, DWORD destinationBlend, bool blend,
                                  D3DCOLOR colour) = 0;

protected:
    ~IGlowServices() = default;
};

// The glow's services over the engine's own materials, meshes and screen drawing.
class GlowServices final : public IGlowServices {
public:
    Material* CreateDefaultMaterial() override;
    void DestroyMaterial(Material* material) override;
    void MarkDiffuseAlphaPresent(Material* material) override;
    Material* GetMaterial(Mesh* mesh) override;
    void SetMaterial(Mesh* mesh, Material* material) override;
    bool IsSkinned(Mesh* mesh) override;
    bool MayReach(Mesh* mesh, const D3DXPLANE planes[6]) override;
    bool PrepareAlphaOccluder(Material* alphaOccluder, Material* source) override;
    void DrawTexturedRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                          DWORD sourceBlend, DWORD destinationBlend, bool blend, D3DCOLOR colour) override;
};
