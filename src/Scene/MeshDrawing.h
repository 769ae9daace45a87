#pragma once
// The mesh operations a geometry object draws, tests and picks with: the meshes' own, behind one
// seam so that scene tests can record them instead.
#include "platform/D3DX9.h"

class Mesh;

class IMeshDrawing {
public:
    virtual ~IMeshDrawing() = default;
    // The frustum test (cached inside the mesh when `test` is false).
    virtual bool IsVisible(Mesh& mesh, bool test) = 0;
    virtual bool IsOccluded(Mesh& mesh, IDirect3DDevice9* device) = 0;
    // The material's passes and the draw.
    virtual void Render(Mesh& mesh, IDirect3DDevice9* device) = 0;
    virtual bool IntersectRay(Mesh& mesh, D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                              const D3DXMATRIX& world) = 0;
    // Wireframe and normals into the debug overlay.
    virtual void DrawDebugGeometry(Mesh& mesh) = 0;
};

IMeshDrawing* GetMeshDrawing();

// Everything draws on the state cache's device. Without one a draw is refused; the first refusal
// after a device was there (or at start) is logged.
bool StateCacheCanDraw();
