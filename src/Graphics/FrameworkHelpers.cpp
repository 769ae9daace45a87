/*
 * Collects independent Direct3D helpers: creating textures and shaders from files, filling in
 * default materials and lights, clearing colour-keyed texels, and choosing cube face views and
 * render target formats. The mouse-driven rotation and the simple camera at the end keep state of
 * their own. A rotation drag records a start point and orientation, and every move is measured
 * from those, not from the previous move. The camera keeps ready-made view and projection
 * matrices, rebuilt whenever their parameters are set.
 */
#include "Engine/FrameworkHelpers.h"

#include <cmath>
#include <cstring>

#include "ResourceManager.h"

// Size and mip chain are left to D3DX, and the managed pool lets the texture survive a device
// reset. The caller owns the returned reference.
HRESULT CreateTextureFromFile(IDirect3DDevice9* device, const char* fileName, D3DFORMAT format,
                              IDirect3DTexture9** texture) {
    if (!device || !fileName || !texture) return E_INVALIDARG;
    const HRESULT hr = D3DXCreateTextureFromFileExA(device, fileName, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                    format, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE,
                                                    D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr, texture);
    if (SUCCEEDED(hr)) GetResourceManager()->AddTexture(fileName, *texture);
    return hr;
}

// Clearing first leaves specular, emissive and power at zero.
void InitMaterial(D3DMATERIAL9& material, float r, float g, float b, float a) {
    std::memset(&material, 0, sizeof material);
    material.Diffuse = {r, g, b, a};
    material.Ambient = material.Diffuse;
}

// The same three numbers serve as position and, normalised, as direction: (0, 3, 4) gives the
// direction (0, 0.6, 0.8).
void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z) {
    std::memset(&light, 0, sizeof light);
    light.Type = type;
    light.Position = {x, y, z};
    D3DXVECTOR3 direction(x, y, z);
    D3DXVec3Normalize(reinterpret_cast<D3DXVECTOR3*>(&light.Direction), &direction);
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Range = 1000.0f;
}

namespace {

// The key's colour in the texel layout, and the texel's colour bits.
struct KeyLayout {
    D3DFORMAT format;
    UINT bytes;
    DWORD colorMask;
    DWORD (*fromColor)(D3DCOLOR);
};

// The 16-bit rows keep the top bits of each channel: magenta 0xFF00FF becomes 0x7C1F with five
// bits and 0x0F0F with four.
const KeyLayout kKeyLayouts[] = {
    {D3DFMT_A8R8G8B8, 4, 0x00FFFFFF, [](D3DCOLOR c) { return DWORD(c & 0x00FFFFFF); }},
    {D3DFMT_A1R5G5B5, 2, 0x7FFF,
     [](D3DCOLOR c) { return DWORD(((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F)); }},
    {D3DFMT_A4R4G4B4, 2, 0x0FFF,
     [](D3DCOLOR c) { return DWORD(((c >> 20) & 0xF) << 8 | ((c >> 12) & 0xF) << 4 | ((c >> 4) & 0xF)); }},
};

}  // namespace

// Turns matching texels into transparent black on mip level 0 and leaves other levels alone.
// Formats outside the table are refused before anything is locked.
HRESULT ClearColorKeyPixels(IDirect3DTexture9* texture, D3DCOLOR colorKey) {
    if (!texture) return E_INVALIDARG;
    D3DSURFACE_DESC desc;
    HRESULT hr = texture->GetLevelDesc(0, &desc);
    if (FAILED(hr)) return hr;
    const KeyLayout* layout = nullptr;
    for (const KeyLayout& l : kKeyLayouts)
        if (l.format == desc.Format) layout = &l;
    if (!layout) return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked;
    if (FAILED(hr = texture->LockRect(0, &locked, nullptr, 0))) return hr;
    const DWORD key = layout->fromColor(colorKey);
    for (UINT y = 0; y < desc.Height; ++y) {
        // Rows are stepped by Pitch, which may be larger than width times texel size.
        BYTE* row = static_cast<BYTE*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
        for (UINT x = 0; x < desc.Width; ++x) {
            DWORD texel = 0;
            // Starting from zero lets a 2-byte texel fill the low half of the DWORD. The mask then
            // drops alpha, so the key matches whatever the texel's alpha is.
            std::memcpy(&texel, row + x * layout->bytes, layout->bytes);
            if ((texel & layout->colorMask) == key) std::memset(row + x * layout->bytes, 0, layout->bytes);
        }
    }
    return texture->UnlockRect(0);
}

// The file holds shader assembly text. The code buffer is released on success and failure alike.
HRESULT CreateVertexShaderFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DVertexShader9** shader) {
    if (!device || !fileName || !shader) return E_INVALIDARG;
    LPD3DXBUFFER code = nullptr;
    HRESULT hr = D3DXAssembleShaderFromFileA(fileName, nullptr, nullptr, 0, &code, nullptr);
    if (SUCCEEDED(hr)) hr = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
    SAFE_RELEASE(code);
    return hr;
}

// Faces follow the D3DCUBEMAP_FACES order, and 6 or more falls back to face 0. The two y faces use
// a z axis as up, because up must not be parallel to the view direction.
D3DXMATRIX GetCubeMapViewMatrix(DWORD face) {
    struct View {
        D3DXVECTOR3 look, up;
    };
    static const View kViews[6] = {
        {{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
        {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}},
    };
    const View& v = kViews[face < 6 ? face : 0];
    const D3DXVECTOR3 eye(0, 0, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &v.look, &v.up);
    return view;
}

// The order of the candidates is the preference, with 32-bit formats first.
D3DFORMAT ChooseRenderTargetFormat(IDirect3D9* d3d, UINT adapter, D3DFORMAT displayFormat) {
    static const D3DFORMAT kCandidates[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5};
    if (!d3d) return D3DFMT_UNKNOWN;
    for (D3DFORMAT f : kCandidates)
        if (SUCCEEDED(d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, displayFormat, D3DUSAGE_RENDERTARGET,
                                             D3DRTYPE_TEXTURE, f)))
            return f;
    return D3DFMT_UNKNOWN;
}

// Sizes below 1 become 1, so ToSphere cannot divide by zero.
void CArcBall::SetWindow(int width, int height, float radius) {
    m_width = width > 0 ? width : 1;
    m_height = height > 0 ? height : 1;
    m_radius = radius > 0 ? radius : 0.9f;
}

// The window point on the ball: x right, y up, z towards the viewer; outside the ball, on its rim.
D3DXVECTOR3 CArcBall::ToSphere(int x, int y) const {
    // In a 200 x 200 window with radius 0.9, the point (145, 100) gives sx 0.5, sy 0 and z about
    // 0.866.
    const float sx = (float(x) - m_width * 0.5f) / (m_radius * m_width * 0.5f);
    const float sy = -(float(y) - m_height * 0.5f) / (m_radius * m_height * 0.5f);
    const float mag = sx * sx + sy * sy;
    if (mag > 1.0f) {
        const float scale = 1.0f / std::sqrt(mag);
        return {sx * scale, sy * scale, 0.0f};
    }
    return {sx, sy, std::sqrt(1.0f - mag)};
}

// Saves the current orientation, so a new drag continues from the last one.
void CArcBall::OnBegin(int x, int y) {
    m_dragging = true;
    m_down = m_now;
    m_downPoint = ToSphere(x, y);
}

void CArcBall::OnMove(int x, int y) {
    if (!m_dragging) return;
    const D3DXVECTOR3 to = ToSphere(x, y);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &m_downPoint, &to);
    // Cross and dot of two unit vectors form a quaternion that turns by twice the angle between
    // them: points 45 degrees apart turn the object by 90.
    const D3DXQUATERNION drag(axis.x, axis.y, axis.z, D3DXVec3Dot(&m_downPoint, &to));
    D3DXQuaternionMultiply(&m_now, &m_down, &drag);
    // Removes rounding error so the quaternion stays a pure rotation.
    D3DXQuaternionNormalize(&m_now, &m_now);
}

// The reference points at a member that the next call overwrites.
const D3DXMATRIX& CArcBall::GetRotationMatrix() {
    D3DXMatrixRotationQuaternion(&m_rotation, &m_now);
    return m_rotation;
}

// Passes m_eye and m_at back through the setter so the view matrix agrees with them from the
// start.
CLookAtCamera::CLookAtCamera() {
    SetViewParams(m_eye, m_at);
    SetProjParams(D3DX_PI / 4, 1.0f, 1.0f, 1000.0f);
}

// Up is fixed to +y, so the eye and target must differ and must not lie on one vertical line.
void CLookAtCamera::SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& at) {
    m_eye = eye;
    m_at = at;
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXMatrixLookAtLH(&m_view, &m_eye, &m_at, &up);
}

void CLookAtCamera::SetProjParams(float fieldOfView, float aspect, float nearPlane, float farPlane) {
    D3DXMatrixPerspectiveFovLH(&m_projection, fieldOfView, aspect, nearPlane, farPlane);
}
