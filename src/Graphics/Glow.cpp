/*
 * Draws glowing objects and source callbacks into an off-screen texture, blurs it and adds the
 * result over the current target. Render drives each frame: it picks the screen rectangle to
 * cover, stretches the projection so that this rectangle fills the source, then runs DrawSource,
 * the blur and Composite in that order. The rectangle lit in the source travels along with the
 * picture, so that clearing, culling, blurring and compositing can skip what stays black. Init
 * must succeed before Render has anything to draw with. Objects and occluders are held as plain
 * pointers, and materials are reached through the services object.
 */
#include "Engine/Glow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Engine/StateManager.h"
#include "TexelRects.h"

namespace {

// Forces an object and its geometry children visible for one draw and puts the flag back after.
class ForcedVisible {
public:
    // The former flag is read in the initialiser list, before the body overwrites it.
    explicit ForcedVisible(IGlowGeomObject* object) : m_pObject(object), m_wasVisible(object->IsVisible()) {
        object->SetVisible(true, true);
    }
    // The children take the parent's former flag, not their own.
    ~ForcedVisible() { m_pObject->SetVisible(m_wasVisible, true); }
    // A copy would write the saved flag back a second time, perhaps in the middle of a draw.
    ForcedVisible(const ForcedVisible&) = delete;
    ForcedVisible& operator=(const ForcedVisible&) = delete;

private:
    IGlowGeomObject* m_pObject;
    bool m_wasVisible;
};

// Keeps the performance marker of the frame balanced on every way out.
class PerfEvent {
public:
    explicit PerfEvent(LPCWSTR name) { D3DPERF_BeginEvent(0, name); }
    ~PerfEvent() { D3DPERF_EndEvent(); }
    PerfEvent(const PerfEvent&) = delete;
    PerfEvent& operator=(const PerfEvent&) = delete;
};

void CallAll(const std::vector<std::function<void()>>& callbacks) {
    // An empty callable is a programming error: std::function throws, which ends the program.
    for (const std::function<void()>& callback : callbacks) callback();
}

// The screen pixels whose draw of `texture` over `screen` can read a texel of `texels`.
RECT ScreenOfTexels(IDirect3DBaseTexture9* base, const RECT& texels, const RECT& screen) {
    // The cast below is unchecked, so the caller must pass a 2D texture. When the size cannot be
    // read the whole screen rectangle comes back, which costs speed but loses no pixel.
    D3DSURFACE_DESC desc{};
    auto* texture = static_cast<IDirect3DTexture9*>(base);
    if (!texture || FAILED(texture->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) return screen;
    if (texel_rects::Empty(texels)) return {screen.left, screen.top, screen.left, screen.top};
    // Screen pixels per texel. With a 256-texel width over screen columns 0 to 512 the scale is 2
    // and the margin 4, so texels 10 to 20 map to columns 16 to 44.
    const double sx = double(screen.right - screen.left) / double(desc.Width);
    const double sy = double(screen.bottom - screen.top) / double(desc.Height);
    // Filtering reads a texel beyond; a pixel and a texel's width spare for the rounding.
    const LONG mx = LONG(std::ceil(std::fabs(sx))) + 2, my = LONG(std::ceil(std::fabs(sy))) + 2;
    const RECT r = {screen.left + LONG(std::floor(double(texels.left) * sx)) - mx,
                    screen.top + LONG(std::floor(double(texels.top) * sy)) - my,
                    screen.left + LONG(std::ceil(double(texels.right) * sx)) + mx,
                    screen.top + LONG(std::ceil(double(texels.bottom) * sy)) + my};
    return texel_rects::Clipped(r, screen);
}

// The view volume through `lit`, a part of the target `whole` (pixels), with the cache's view and
// projection: planes a·x + b·y + c·z + d > 0 inside, as the meshes cull against.
void LitFrustum(CStateManager* cache, const RECT& lit, const RECT& whole, D3DXPLANE planes[6]) {
    D3DXMATRIX m;
    // View times projection takes world positions to clip space, so the planes come out in world
    // space. The projection is the one in the cache at the time of the call, which during
    // DrawSource is the stretched glow projection.
    D3DXMatrixMultiply(&m, reinterpret_cast<const D3DXMATRIX*>(cache->GetTransformCache(D3DTS_VIEW)),
                       reinterpret_cast<const D3DXMATRIX*>(cache->GetTransformCache(D3DTS_PROJECTION)));
    // Positions are row vectors, so each clip coordinate is the dot product of the position with
    // one column of the matrix.
    const auto column = [&m](int j) { return D3DXPLANE(m.m[0][j], m.m[1][j], m.m[2][j], m.m[3][j]); };
    const D3DXPLANE x = column(0), y = column(1), z = column(2), w = column(3);
    // A pixel to spare on each side; clip space runs up where rows run down.
    const float width = float(whole.right - whole.left), height = float(whole.bottom - whole.top);
    // Pixel edges become clip coordinates from -1 to 1. A left edge at 100 in a target 400 wide
    // gives 99 / 400 * 2 - 1 = -0.505.
    const float left = float(lit.left - whole.left - 1) / width * 2.f - 1.f;
    const float right = float(lit.right - whole.left + 1) / width * 2.f - 1.f;
    const float top = 1.f - float(lit.top - whole.top - 1) / height * 2.f;
    const float bottom = 1.f - float(lit.bottom - whole.top + 1) / height * 2.f;
    const auto minus = [](const D3DXPLANE& p, const D3DXPLANE& q) {
        return D3DXPLANE(p.a - q.a, p.b - q.b, p.c - q.c, p.d - q.d);
    };
    // Inside means x > left * w, hence x - left * w > 0; the other sides follow the same pattern.
    // The planes are not normalised, so the sign of a result counts but its size is no distance.
    planes[0] = minus(x, w * left);
    planes[1] = minus(w * right, x);
    planes[2] = minus(w * top, y);
    planes[3] = minus(y, w * bottom);
    // Direct3D clip depth runs from 0 to w, so the near plane is z alone and the far one w - z.
    planes[4] = z;
    planes[5] = minus(w, z);
}

}  // namespace

// The services object is kept by reference and used again in the destructor, so it must outlive
// the glow. The occluder pointer starts as an alias of the owned opaque material.
Glow::Glow(IGlowServices& services) : m_services(services) {
    m_pOwnOpaqueMaterial = services.CreateDefaultMaterial();
    m_pOpaqueOccluderMaterial = m_pOwnOpaqueMaterial;
    m_pAlphaOccluderMaterial = services.CreateDefaultMaterial();
    if (m_pAlphaOccluderMaterial) services.MarkDiffuseAlphaPresent(m_pAlphaOccluderMaterial);
    D3DXMatrixIdentity(&m_textureSpaceMatrix);
}

Glow::~Glow() {
    m_occluderCallbacks.clear();
    m_sourceCallbacks.clear();
    m_sourceBounds.clear();
    m_pBlur.reset();
    // What is destroyed is the material made in the constructor, not whatever
    // m_pOpaqueOccluderMaterial points to by now.
    if (m_pOwnOpaqueMaterial) m_services.DestroyMaterial(m_pOwnOpaqueMaterial);
    if (m_pAlphaOccluderMaterial) m_services.DestroyMaterial(m_pAlphaOccluderMaterial);
}

// The source comes first because the blur is built on its texture and the depth sharing is read
// from it. The initialised flag is set after both have succeeded.
HRESULT Glow::Init(IDirect3DDevice9* device, UINT width, UINT height, int blurSize) {
    const HRESULT hr = m_source.Init(device, true, width, height);
    if (FAILED(hr)) return hr;
    m_pBlur = std::make_unique<CRandomBlur>(device, m_source.GetTexture(), blurSize);
    if (!m_pBlur->IsValid()) return E_FAIL;
    m_shareDepth = m_source.GetShareDepth();
    m_initialized = true;
    return S_OK;
}

// Null objects and objects without meshes at this moment are ignored. The pointer is not owned, so
// an occluder has to be removed before it is destroyed.
void Glow::AddOccluder(IGlowGeomObject* object) {
    if (object && object->GetMeshCount() > 0) m_occluders.push_back(object);
}

// Takes out the first match and no more: an object added twice needs two removals. An unknown
// object changes nothing.
void Glow::RemoveOccluder(IGlowGeomObject* object) {
    const auto found = std::find(m_occluders.begin(), m_occluders.end(), object);
    if (found != m_occluders.end()) m_occluders.erase(found);
}

// The values are just stored; ApplyBlurParameters hands them to the blur at the next Render,
// provided the advanced settings are on.
void Glow::SetAdvancedBlur(float displacement, int iterations, int steps) {
    m_advancedDisplacement = displacement;
    m_advancedIterations = iterations;
    m_advancedSteps = steps;
}

void Glow::SetViewportExtents(float left, float top, float right, float bottom) {
    m_extentLeft = left;
    m_extentTop = top;
    m_extentRight = right;
    m_extentBottom = bottom;
}

// Without a blur target the factor is dropped, not kept for later.
void Glow::SetModulateFactor(float factor) {
    if (m_pBlur) m_pBlur->SetModulateFactor(factor);
}

// Gives the area to glow as fractions of the viewport, a for columns and b for rows, with 0 at the
// left and top. It is the union of the objects' screen rectangles, or the full viewport when the
// optimisation is off or there are no objects.
void Glow::ComputeRectangle(float width, float height, float* a0, float* b0, float* a1, float* b1) {
    float minX = 0.f, minY = 0.f, maxX = width, maxY = height;
    if (m_useTextureSpaceOptimization && !m_objects.empty()) {
        // The minima start at the largest float so that the first object's rectangle replaces
        // them.
        minX = minY = 3.4028235e38f;
        maxX = maxY = 1.1754944e-38f;
        for (IGlowGeomObject* object : m_objects) {
            if (!object) continue;
            float x0 = 3.4028235e38f, y0 = 3.4028235e38f, x1 = 1.1754944e-38f, y1 = 1.1754944e-38f;
            object->GetScreenRect(&x0, &y0, &x1, &y1);
            minX = std::min(minX, x0);
            minY = std::min(minY, y0);
            maxX = std::max(maxX, x1);
            maxY = std::max(maxY, y1);
        }
    }
    // Columns 200 to 400 of an 800-pixel viewport become 0.25 to 0.5; extents of 0.1 then widen
    // them to 0.15 to 0.6.
    const float invWidth = 1.f / width, invHeight = 1.f / height;
    *a0 = invWidth * minX;
    *a1 = invWidth * maxX;
    *b0 = invHeight * minY;
    *b1 = invHeight * maxY;
    // The margin leaves room for the blur to spread past the objects. It can push the result
    // outside 0 to 1: the full viewport with extents of 0.1 becomes -0.1 to 1.1.
    if (m_useTextureSpaceOptimization) {
        *a0 -= m_extentLeft;
        *a1 += m_extentRight;
        *b0 -= m_extentTop;
        *b1 += m_extentBottom;
    }
}

void Glow::Render() {
    PerfEvent marker(u"Glow_render");
    CStateManager* cache = GetStateManager();
    IDirect3DDevice9* device = cache->GetDevice();
    if (!device || !m_pBlur) return;
    D3DVIEWPORT9 viewport{};
    // Saved here because drawing to other targets changes the viewport; it is put back at the end
    // even when nothing glowed.
    device->GetViewport(&viewport);

    float a0 = 0.f, b0 = 0.f, a1 = 0.f, b1 = 0.f;
    ComputeRectangle(float(viewport.Width), float(viewport.Height), &a0, &b0, &a1, &b1);
    // An empty or inverted rectangle (every glow object off screen) has nothing to glow and
    // would scale the projection by infinity.
    const bool usable = a1 > a0 && b1 > b0;
    if (usable && m_source.IsInitialized() && SUCCEEDED(m_source.BeginRender(false))) {
        // Copied by value, since the cached matrix is about to be replaced and the copy is what
        // restores it.
        const D3DXMATRIX projection = *reinterpret_cast<D3DXMATRIX*>(cache->GetTransformCache(D3DTS_PROJECTION));
        D3DXMATRIX scaling, translation, glowProjection;
        // Shifts, then scales, in clip space, so that the chosen rectangle fills the source. For
        // a0 = 0 and a1 = 0.5 the shift is 0.5 and the scale 2: clip x from -1 to 0 becomes -1 to
        // 1. The row shift has the opposite sign because clip y runs upwards.
        D3DXMatrixScaling(&scaling, 1.f / (a1 - a0), 1.f / (b1 - b0), 1.f);
        D3DXMatrixTranslation(&translation, 1.f - a0 - a1, b0 + b1 - 1.f, 0.f);
        D3DXMatrixMultiply(&m_textureSpaceMatrix, &translation, &scaling);
        D3DXMatrixMultiply(&glowProjection, &projection, &m_textureSpaceMatrix);
        cache->SetTransform(D3DTS_PROJECTION, &glowProjection);

        cache->PushStates();
        // Has to run while the glow projection is set, as occluder culling reads it back from the
        // cache.
        const RECT lit = DrawSource(cache, device);
        m_source.EndRender();
        // The scene's projection returns before the blur and the composite, which have no use for
        // the stretched one.
        cache->SetTransform(D3DTS_PROJECTION, &projection);

        ApplyBlurParameters();
        m_pBlur->SetSource(m_source.GetTexture());
        const D3DVIEWPORT9& target = m_source.GetViewport();
        if (const RECT whole = {0, 0, LONG(target.Width), LONG(target.Height)}; texel_rects::Same(lit, whole)) {
            m_pBlur->SetLitEverywhere();
        } else {
            D3DSURFACE_DESC desc{};
            m_source.GetTexture()->GetLevelDesc(0, &desc);
            // The blur takes the lit area as fractions of the texture, so pixels 64 to 128 of 256
            // become 0.25 to 0.5.
            const float w = float(desc.Width), h = float(desc.Height);
            m_pBlur->SetLitArea(float(lit.left) / w, float(lit.top) / h, float(lit.right) / w, float(lit.bottom) / h);
        }
        m_pBlurredTexture = m_pBlur->Render();
        Composite(device, viewport, a0, b0, a1, b1, lit);
        cache->PopStates();
    }
    device->SetViewport(&viewport);
}

// Unites the bounds reported for the source callbacks, given in clip coordinates, into one pixel
// rectangle. Whenever some drawing has no usable bounds the answer is the whole target, because
// too small a rectangle would cut the glow off.
RECT Glow::LitSourceRect(const RECT& whole) const {
    // Only source callbacks tell where they draw.
    if (!m_objects.empty() || m_sourceBounds.empty()) return whole;
    // Starts inverted, so the first bounds taken in replace every side.
    float left = 1.f, bottom = 1.f, right = -1.f, top = -1.f;
    bool any = false;
    for (const std::function<GlowSourceBounds()>& bounds : m_sourceBounds) {
        if (!bounds) return whole;
        const GlowSourceBounds b = bounds();
        if (b.kind == GlowSourceBounds::Nowhere) continue;
        // Not a rectangle (NaN among them): anywhere.
        if (b.kind != GlowSourceBounds::Within || !(b.left <= b.right && b.bottom <= b.top)) return whole;
        any = true;
        // Bounds are clamped to the target. Ones wholly off to the right collapse onto its right
        // edge and, after the spare texels are added, leave a strip two texels wide.
        left = std::min(left, std::max(b.left, -1.f));
        bottom = std::min(bottom, std::max(b.bottom, -1.f));
        right = std::max(right, std::min(b.right, 1.f));
        top = std::max(top, std::min(b.top, 1.f));
    }
    // Every callback draws nowhere, so the result is an empty rectangle and DrawSource stops after
    // its clear.
    if (!any) return {whole.left, whole.top, whole.left, whole.top};
    // With a width of 256, clip x from -0.5 to 0 gives columns 64 to 128, widened to 62 to 130.
    // Rows are counted from the top, hence 1 - top.
    const float w = float(whole.right - whole.left), h = float(whole.bottom - whole.top);
    // Two texels to spare on each side: the rasteriser's pixel centres and rounding.
    const RECT r = {whole.left + LONG(std::floor((left + 1.f) * 0.5f * w)) - 2,
                    whole.top + LONG(std::floor((1.f - top) * 0.5f * h)) - 2,
                    whole.left + LONG(std::ceil((right + 1.f) * 0.5f * w)) + 2,
                    whole.top + LONG(std::ceil((1.f - bottom) * 0.5f * h)) + 2};
    return texel_rects::Clipped(r, whole);
}

// Clears the source as far as needed, draws into it and returns the lit rectangle in its pixels.
// The source must already be the render target, since its viewport is read from the device.
RECT Glow::DrawSource(CStateManager* cache, IDirect3DDevice9* device) {
    D3DVIEWPORT9 target{};
    device->GetViewport(&target);
    const RECT whole = {LONG(target.X), LONG(target.Y), LONG(target.X + target.Width), LONG(target.Y + target.Height)};
    const RECT lit = LitSourceRect(whole);
    IDirect3DTexture9* texture = m_source.GetTexture();
    if (texture != m_pSourceDirtyOf) {  // a new texture holds anything
        m_sourceDirty = whole;
        m_pSourceDirtyOf = texture;
    }
    // Black where the source cannot light, as a whole clear would leave it: only what the last
    // frame lit and what this one draws on need the clear.
    const DWORD flags = m_shareDepth ? D3DCLEAR_TARGET : D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
    if (texel_rects::Same(lit, whole)) {
        device->Clear(0, nullptr, flags, 0, 1.f, 0);
    } else {
        D3DRECT rects[2];
        DWORD count = 0;
        for (const RECT& r : {m_sourceDirty, lit})
            if (!texel_rects::Empty(r)) rects[count++] = {r.left, r.top, r.right, r.bottom};
        // When both frames lit the same rectangle, one clear is enough. With both empty, Clear is
        // not called at all.
        if (count == 2 && texel_rects::Same(m_sourceDirty, lit)) count = 1;
        if (count) device->Clear(count, rects, flags, 0, 1.f, 0);
    }
    // Recorded before the early return, so that after an unlit frame the next one has no old light
    // to remove.
    m_sourceDirty = lit;
    if (texel_rects::Empty(lit)) return lit;

    const bool cut = !texel_rects::Same(lit, whole);
    const DWORD scissorWas = cache->GetRenderState(D3DRS_SCISSORTESTENABLE);
    if (cut) {
        cache->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        device->SetScissorRect(&lit);
    }
    if (!m_shareDepth) {
        // An occluder outside the lit part would only be scissored away, after its vertex work.
        D3DXPLANE within[6];
        if (cut) LitFrustum(cache, lit, whole, within);
        DrawOccluders(cache, cut ? within : nullptr);
    }
    // DrawOccluders leaves colour writes off and a blend that keeps the target, so these states
    // have to be set after it. The mask 7 writes red, green and blue but not alpha.
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    cache->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    DrawObjects(device);
    CallAll(m_sourceCallbacks);
    if (cut) cache->SetRenderState(D3DRS_SCISSORTESTENABLE, scissorWas);
    return lit;
}

// Hidden objects are drawn as well, one mesh at a time, and get their flag back before the next
// object starts.
void Glow::DrawObjects(IDirect3DDevice9* device) {
    for (IGlowGeomObject* object : m_objects) {
        if (!object) continue;
        ForcedVisible visible(object);
        for (size_t i = 0, n = object->GetMeshCount(); i < n; ++i) object->Render(device, unsigned(i));
    }
}

// Lays down depth alone, so that glow behind an occluder fails the depth test. A null `within`
// switches culling off.
void Glow::DrawOccluders(CStateManager* cache, const D3DXPLANE* within) {
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // The alpha test keeps cut-out texels from writing depth, so glow shows through the holes of
    // an alpha-mapped occluder.
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    cache->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    cache->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    IDirect3DDevice9* device = cache->GetDevice();
    for (IGlowGeomObject* object : m_occluders) {
        if (!object) continue;
        ForcedVisible visible(object);
        for (size_t i = 0, n = object->GetMeshCount(); i < n; ++i) {
            Mesh* mesh = object->GetMesh(i);
            if (within && mesh && !m_services.MayReach(mesh, within)) continue;
            Material* own = mesh ? m_services.GetMaterial(mesh) : nullptr;
            // One alpha material serves every mesh: it is filled from the mesh's own material here
            // and must be used for the draw before the next mesh refills it.
            const bool alphaCut = own && m_pAlphaOccluderMaterial &&
                                  m_services.PrepareAlphaOccluder(m_pAlphaOccluderMaterial, own);
            // A skinned mesh keeps its own material: its effect does the skinning.
            if (mesh && !m_services.IsSkinned(mesh))
                m_services.SetMaterial(mesh, alphaCut ? m_pAlphaOccluderMaterial : m_pOpaqueOccluderMaterial);
            object->Render(device, unsigned(i));
            // The mesh gets its own material back at once, even if that was null, so that the
            // normal scene draw finds it unchanged.
            if (mesh) m_services.SetMaterial(mesh, own);
        }
    }
    // Callbacks run last and inherit the depth-only states set above.
    CallAll(m_occluderCallbacks);
}

void Glow::ApplyBlurParameters() {
    if (m_useAdvancedSettings) {
        m_pBlur->SetPassesAndTaps(m_advancedIterations, m_advancedSteps, m_advancedDisplacement);
        return;
    }
    m_pBlur->SetTotalBlur(m_totalBlur);
}

void Glow::Composite(IDirect3DDevice9* device, const D3DVIEWPORT9& viewport, float a0, float b0, float a1,
                     float b1, const RECT& lit) {
    CStateManager* cache = GetStateManager();
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    const float width = float(viewport.Width), height = float(viewport.Height);
    // Fractions go back to target pixels: 0.25 to 0.5 of an 800-pixel viewport at X = 0 gives
    // columns 200 to 400. The rectangle may reach past the viewport when the extents did.
    const RECT rect = {LONG(width * a0 + float(viewport.X)), LONG(height * b0 + float(viewport.Y)),
                       LONG(width * a1 + float(viewport.X)), LONG(height * b1 + float(viewport.Y))};
    IDirect3DTexture9* source = m_drawSource ? m_source.GetTexture() : nullptr;
    // Without a blurred picture an untextured quad would only whiten the rectangle.
    const int adds = m_pBlurredTexture ? m_numAdds : 0;
    if (!source && adds <= 0) return;
    // Outside what was lit the adds add black, which changes no colour: they stop at its edge.
    // A screen that keeps alpha would see its alpha change there, and gets every pixel.
    RECT region = rect;
    IDirect3DSurface9* screen = nullptr;
    D3DSURFACE_DESC screenDesc{};
    // GetRenderTarget adds a reference, which is released once the format is read. If the call
    // fails, the region stays the full rectangle.
    if (SUCCEEDED(device->GetRenderTarget(0, &screen)) && screen) {
        screen->GetDesc(&screenDesc);
        screen->Release();
        if (!CRandomBlur::KeepsAlpha(screenDesc.Format)) {
            // Starts empty at the corner and grows by what each picture to be drawn can light. The
            // blurred picture uses its own result rectangle, not `lit`, because blurring spreads
            // the light.
            region = {rect.left, rect.top, rect.left, rect.top};
            if (source) region = texel_rects::Covering(region, ScreenOfTexels(source, lit, rect));
            if (adds > 0)
                region = texel_rects::Covering(region,
                                               ScreenOfTexels(m_pBlurredTexture, m_pBlur->GetResultRect(), rect));
        }
    }
    const bool cut = !texel_rects::Same(region, rect);
    const DWORD scissorWas = cache->GetRenderState(D3DRS_SCISSORTESTENABLE);
    RECT scissorWasRect{};
    if (cut) {
        // The scissor rectangle is not a render state, so restoring states does not bring it back;
        // it is saved and reset by hand.
        device->GetScissorRect(&scissorWasRect);
        cache->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        device->SetScissorRect(&region);
    }
    auto add = [&](IDirect3DTexture9* texture) {
        m_services.DrawTexturedRect(device, rect, texture, 255, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, 0xFFFFFFFF);
    };
    if (source) add(source);
    // Each add lays the same picture on again, so three adds brighten by up to three times its
    // light, until the target saturates.
    for (int i = 0; i < adds; ++i) add(m_pBlurredTexture);
    if (cut) {
        cache->SetRenderState(D3DRS_SCISSORTESTENABLE, scissorWas);
        device->SetScissorRect(&scissorWasRect);
    }
}
