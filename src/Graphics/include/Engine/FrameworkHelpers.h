#pragma once
// Further helpers of the renderer's framework: a registered texture loader, material and light
// initialisers, a colour-key pass, a vertex-shader loader, cube-map face views, a render-target
// format choice, an arcball and a simple look-at camera.
#include "platform/D3DX9.h"
#include "platform/Direct3D9.h"

// Loads a texture into the managed pool (file size, full mip chain, triangle filters) and
// registers it with the resource registry under the file name.
HRESULT CreateTextureFromFile(IDirect3DDevice9* device, const char* fileName, D3DFORMAT format,
                              IDirect3DTexture9** texture);
// Diffuse = ambient = the colour; specular, emissive and power 0.
void InitMaterial(D3DMATERIAL9& material, float r, float g, float b, float a = 1.0f);
// The given type and position, direction = the normalised position, white diffuse, range 1000.
void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z);
// Clears (to 0) the pixels of the top level whose colour, alpha aside, is the key's. The texture
// must be A8R8G8B8, A1R5G5B5 or A4R4G4B4.
HRESULT ClearColorKeyPixels(IDirect3DTexture9* texture, D3DCOLOR colorKey);
// Assembles a vertex shader file and creates the shader.
HRESULT CreateVertexShaderFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DVertexShader9** shader);
// The view from the origin through a cube-map face (D3DCUBEMAP_FACE_POSITIVE_X ... NEGATIVE_Z).
D3DXMATRIX GetCubeMapViewMatrix(DWORD face);
// The first of X8R8G8B8, A8R8G8B8, X1R5G5B5, R5G6B5 the adapter takes as a render-target texture
// with this display format; D3DFMT_UNKNOWN when none.
D3DFORMAT ChooseRenderTargetFormat(IDirect3D9* d3d, UINT adapter, D3DFORMAT displayFormat);

// Turns mouse drags over a window into rotations.
class CArcBall {
public:
    void SetWindow(int width, int height, float radius = 0.9f);
    void OnBegin(int x, int y);
    void OnMove(int x, int y);
    void OnEnd() { m_dragging = false; }
    bool IsDragging() const { return m_dragging; }
    const D3DXMATRIX& GetRotationMatrix();

private:
    D3DXVECTOR3 ToSphere(int x, int y) const;

    int m_width = 1, m_height = 1;
    float m_radius = 0.9f;
    bool m_dragging = false;
    D3DXQUATERNION m_down = {0, 0, 0, 1}, m_now = {0, 0, 0, 1};
    D3DXVECTOR3 m_downPoint = {0, 0, 0};
    D3DXMATRIX m_rotation;
};

// A camera looking from an eye point at a target.
class CLookAtCamera {
public:
    CLookAtCamera();
    void SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& at);
    void SetProjParams(float fieldOfView, float aspect, float nearPlane, float farPlane);
    const D3DXMATRIX& GetViewMatrix() const { return m_view; }
    const D3DXMATRIX& GetProjMatrix() const { return m_projection; }

private:
    D3DXVECTOR3 m_eye = {0, 0, 0}, m_at = {0, 0, 1};
    D3DXMATRIX m_view, m_projection;
};
