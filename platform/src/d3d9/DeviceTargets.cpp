// Render targets, scenes, clears and the copies between surfaces.
#include <algorithm>
#include <cstring>

#include "d3d9/Device.h"
#include "d3d9/FrontBuffer.h"
#include "d3d9/Direct3D.h"

namespace platform::d3d9 {
namespace {

// Gives null for a null argument and for a surface of another class alike. Callers that accept
// null, such as SetRenderTarget, must also look at the original pointer.
Surface* AsSurface(IDirect3DSurface9* s) { return dynamic_cast<Surface*>(s); }

// right and bottom are exclusive, as in the other rectangles here.
RECT WholeRect(const Surface& s) { return {0, 0, LONG(s.Desc().Width), LONG(s.Desc().Height)}; }

// The sign tests come first so that the casts to UINT can't turn a negative edge into a large one.
// Empty rectangles fail, which lets callers divide by the width and height. On a 640-wide surface
// a right edge of 640 passes and 641 doesn't.
bool RectInside(const RECT& r, const Surface& s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= s.Desc().Width &&
           UINT(r.bottom) <= s.Desc().Height;
}

// `base` is the surface's Texels() or Bits(), taken once per operation.
template <class Byte>
Byte* Texel(const Surface& s, Byte* base, UINT x, UINT y) {
    // Works for formats whose block is a single texel. With a pitch of 2560 and 4 bytes per texel,
    // texel (3, 2) lies at 2 * 2560 + 3 * 4 = 5132.
    return base + size_t(y) * s.Pitch() + size_t(x) * s.Format().blockBytes;
}

// Copies a block-aligned rectangle between two surfaces of one format.
void CopyRect(Surface& src, const RECT& from, Surface& dst, LONG toX, LONG toY) {
    const FormatInfo& f = src.Format();
    // Counts rows of blocks, rounding a partial block up: 10 texels of height in 4-texel blocks
    // make (10 + 3) / 4 = 3 rows. Formats without blocks have a block size of 1 and keep their
    // texel counts.
    const UINT rows = (UINT(from.bottom - from.top) + f.blockHeight - 1) / f.blockHeight;
    const UINT rowBytes = (UINT(from.right - from.left) + f.blockWidth - 1) / f.blockWidth * f.blockBytes;
    const uint8_t* from0 = src.Texels();
    uint8_t* to0 = dst.Bits();
    for (UINT r = 0; r < rows; ++r) {
        // Positions are divided by the block size, so a start inside a block falls back to that
        // block's edge; callers check the alignment. Source and destination advance by their own
        // pitch.
        const uint8_t* s = from0 + size_t(from.top / LONG(f.blockHeight) + r) * src.Pitch() +
                           size_t(from.left / LONG(f.blockWidth)) * f.blockBytes;
        uint8_t* d = to0 + size_t(toY / LONG(f.blockHeight) + r) * dst.Pitch() +
                     size_t(toX / LONG(f.blockWidth)) * f.blockBytes;
        std::memmove(d, s, rowBytes);
    }
}

// Sets every texel of the rectangle to `pixel`, keeping the bits set in `keep` (null: none).
// The first row is built once and copied, since a clear covers whole frames many times a second.
void FillRect(Surface& s, const RECT& r, const uint8_t* pixel, const uint8_t* keep = nullptr) {
    // The rectangle must not be empty and must lie on the surface, because the first texel is
    // written before any size is looked at. Clear and ColorFill both make sure of this.
    const UINT bpp = s.Format().blockBytes;
    const size_t rowBytes = size_t(r.right - r.left) * bpp;
    uint8_t* base = s.Bits();
    if (keep) {
        for (LONG y = r.top; y < r.bottom; ++y) {
            uint8_t* row = Texel(s, base, UINT(r.left), UINT(y));
            // A keep byte of 0xFF preserves the old byte and 0x00 replaces it. pixel must have
            // zeros wherever keep has ones, or the OR would add bits to what is being kept.
            for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t((row[i] & keep[i % bpp]) | pixel[i % bpp]);
        }
        return;
    }
    uint8_t* first = Texel(s, base, UINT(r.left), UINT(r.top));
    std::memcpy(first, pixel, bpp);
    // Doubles the filled part on each pass. For 5 texels of 4 bytes the copies are 4, 8 and then
    // min(16, 20 - 16) = 4 bytes. A copy is no longer than what is already filled, so its source
    // and target never overlap.
    for (size_t done = bpp; done < rowBytes; done *= 2) std::memcpy(first + done, first, std::min(done, rowBytes - done));
    for (LONG y = r.top + 1; y < r.bottom; ++y) std::memcpy(Texel(s, base, UINT(r.left), UINT(y)), first, rowBytes);
}

// Shrinks r in place and tells whether anything is left. After a false result r may have its edges
// crossed, so it mustn't be used as a rectangle.
bool Intersect(RECT& r, const RECT& clip) {
    r.left = std::max(r.left, clip.left);
    r.top = std::max(r.top, clip.top);
    r.right = std::min(r.right, clip.right);
    r.bottom = std::min(r.bottom, clip.bottom);
    return r.left < r.right && r.top < r.bottom;
}

}  // namespace

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* target) {
    PELAGOR_D3D_CALL(SetRenderTarget, "%u,%s", index, target ? "surface" : "null");
    // The caps may report fewer targets than the state has slots, or more; the smaller number is
    // the limit.
    if (index >= std::min<DWORD>(kRenderTargets, GetHooks().caps.NumSimultaneousRTs)) return D3DERR_INVALIDCALL;
    Surface* s = AsSurface(target);
    // A target must be made for rendering and live in the default pool. Null passes this test and
    // empties the slot, except for slot 0.
    if (target && (!s || !(s->Desc().Usage & D3DUSAGE_RENDERTARGET) || s->Desc().Pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    if (index == 0 && !s) return D3DERR_INVALIDCALL;  // target 0 is never empty
    Bind(m_state.renderTargets[index], s);
    if (index == 0) {
        // Documented: setting target 0 resets the viewport to the whole target.
        m_state.viewport = {0, 0, s->Desc().Width, s->Desc().Height, 0.f, 1.f};
        // The scissor follows the viewport, so a rectangle set for a previous, differently sized
        // target doesn't carry over. s can't be null here, as slot 0 has already refused null.
        m_state.scissor = WholeRect(*s);
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** target) {
    PELAGOR_D3D_CALL(GetRenderTarget, "%u", index);
    if (!target || index >= kRenderTargets) return D3DERR_INVALIDCALL;
    *target = m_state.renderTargets[index];
    // An empty slot leaves null in the caller's pointer as well as returning D3DERR_NOTFOUND. On
    // success the caller owns the added reference.
    if (!*target) return D3DERR_NOTFOUND;
    (*target)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    PELAGOR_D3D_CALL(SetDepthStencilSurface, "%s", surface ? "surface" : "null");
    Surface* s = AsSurface(surface);
    if (surface && (!s || !(s->Desc().Usage & D3DUSAGE_DEPTHSTENCIL))) return D3DERR_INVALIDCALL;
    // Null is allowed and removes the depth buffer; Clear then refuses the depth and stencil
    // flags.
    Bind(m_state.depthStencil, s);
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    PELAGOR_D3D_CALL(GetDepthStencilSurface, "%s", "");
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // The output was set to null beforehand, so neither this failure nor the missing-surface one
    // leaves an old pointer with the caller.
    if (const HRESULT hr = Injected(D3DCall::GetDepthStencilSurface); FAILED(hr)) return hr;
    if (!m_state.depthStencil) return D3DERR_NOTFOUND;
    *surface = m_state.depthStencil;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    PELAGOR_D3D_CALL(BeginScene, "%s", "");
    // Scenes don't nest. The flag set here is what ValidateDraw asks for, so draws outside a
    // BeginScene and EndScene pair are refused.
    if (m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    PELAGOR_D3D_CALL(EndScene, "%s", "");
    if (!m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = false;
    // Counted at the end, so a scene still open isn't in the total.
    ++m_counters.scenes;
    return D3D_OK;
}

// Checks the arguments, works out the pieces to clear, offers them to the back end, and fills the
// surfaces itself if the back end declines. Unlike draws, a clear doesn't need an open scene.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    PELAGOR_D3D_CALL(Clear, "%u,%u,0x%08x", count, flags, color);
    // Refuses a rectangle count without rectangles, an empty set of flags, and any flag other than
    // these three.
    if ((count && !rects) || !flags || (flags & ~DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    Surface* target = m_state.renderTargets[0];
    Surface* depth = m_state.depthStencil;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth) return D3DERR_INVALIDCALL;
    // depth is known to be set here, because the test above has already refused a stencil clear
    // without a depth surface.
    if ((flags & D3DCLEAR_STENCIL) && !depth->Format().stencil) return D3DERR_INVALIDCALL;
    if (z < 0.f || z > 1.f) return D3DERR_INVALIDCALL;
    // Needed even for a clear of depth alone, since target is used further down whatever the flags
    // are.
    if (!target) return D3DERR_INVALIDCALL;

    // The cleared area is the viewport (and scissor when enabled), cut by the rectangles given.
    const D3DVIEWPORT9& vp = m_state.viewport;
    RECT area = {LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
    // With no overlap the area becomes a proper empty rectangle in place of the crossed edges
    // Intersect may leave, so later intersections find nothing.
    if (m_state.renderStates[D3DRS_SCISSORTESTENABLE] && !Intersect(area, m_state.scissor)) area = {0, 0, 0, 0};
    std::vector<RECT> pieces;
    if (count == 0) {
        pieces.push_back(area);
    } else {
        for (DWORD i = 0; i < count; ++i) {
            RECT r = {rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2};
            // Rectangles outside the area are dropped, so pieces may end up empty; the call still
            // succeeds and is counted.
            if (Intersect(r, area)) pieces.push_back(r);
        }
    }
    ++m_counters.clears;
    // True means the back end did the clear itself. Otherwise the loop below writes the surfaces'
    // own memory.
    if (m_backend->Clear(m_state, pieces, flags, color, z, stencil)) return D3D_OK;
    uint8_t pixel[16] = {};
    const bool packed = PackColor(target->Desc().Format, color, pixel);
    for (RECT r : pieces) {
        if (flags & D3DCLEAR_TARGET && packed) {
            RECT t = r;
            if (Intersect(t, WholeRect(*target))) FillRect(*target, t, pixel);
        }
        if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
            RECT d = r;
            // The depth surface may be smaller than the target the viewport was set for, so each
            // piece is cut to it separately: a 1024x768 piece over an 800x600 depth surface fills
            // 800x600.
            if (!Intersect(d, WholeRect(*depth))) continue;
            // Packing onto a texel of zeros and one of ones shows which bits the clear writes and
            // which it keeps (the stencil of a depth-only clear, unused bits).
            uint8_t zeros[16] = {}, ones[16], keep[16];
            std::memset(ones, 0xff, sizeof ones);
            PackDepthStencil(depth->Desc().Format, z, stencil, flags & D3DCLEAR_ZBUFFER, flags & D3DCLEAR_STENCIL, zeros);
            PackDepthStencil(depth->Desc().Format, z, stencil, flags & D3DCLEAR_ZBUFFER, flags & D3DCLEAR_STENCIL, ones);
            bool keeps = false;
            for (size_t i = 0; i < sizeof keep; ++i) keeps |= (keep[i] = uint8_t(zeros[i] ^ ones[i])) != 0;
            FillRect(*depth, d, zeros, keeps ? keep : nullptr);
        }
    }
    return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
    PELAGOR_D3D_CALL(ColorFill, "0x%08x", color);
    Surface* s = AsSurface(surface);
    if (!s || s->Desc().Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    const RECT r = rect ? *rect : WholeRect(*s);
    uint8_t pixel[16] = {};
    // A rectangle that sticks out is refused here, whereas Clear trims it. The viewport and
    // scissor play no part in a fill.
    if (!RectInside(r, *s) || !PackColor(s->Desc().Format, color, pixel)) return D3DERR_INVALIDCALL;
    FillRect(*s, r, pixel);
    return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    PELAGOR_D3D_CALL(StretchRect, "%u", DWORD(filter));
    Surface* src = AsSurface(source);
    Surface* dst = AsSurface(dest);
    // Two distinct surfaces are required, so the copies below don't have to deal with an overlap.
    if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
    if (src->Desc().Pool != D3DPOOL_DEFAULT || dst->Desc().Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // A level of a texture can be written only if it is a render target; a standalone surface
    // needs no such usage.
    if (!(dst->Desc().Usage & D3DUSAGE_RENDERTARGET) && dst->IsLevel()) return D3DERR_INVALIDCALL;
    if (filter > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    const RECT from = sourceRect ? *sourceRect : WholeRect(*src);
    const RECT to = destRect ? *destRect : WholeRect(*dst);
    if (!RectInside(from, *src) || !RectInside(to, *dst)) return D3DERR_INVALIDCALL;
    const bool depth = IsDepthFormat(src->Desc().Format);
    if (depth) {
        // Depth surfaces copy whole, unscaled, in one format.
        if (sourceRect || destRect || src->Desc().Format != dst->Desc().Format ||
            src->Desc().Width != dst->Desc().Width || src->Desc().Height != dst->Desc().Height)
            return D3DERR_INVALIDCALL;
        // This copy is made here without asking the back end. The smaller of the two sizes bounds
        // it, so neither surface is overrun.
        std::memcpy(dst->Bits(), src->Texels(), std::min(src->ByteSize(), dst->ByteSize()));
        return D3D_OK;
    }
    // The filter matters to the back end alone; the fallback below picks the nearest texel
    // whatever was asked for.
    if (m_backend->StretchRect(*src, from, *dst, to, filter)) return D3D_OK;
    const UINT sw = UINT(from.right - from.left), sh = UINT(from.bottom - from.top);
    const UINT dw = UINT(to.right - to.left), dh = UINT(to.bottom - to.top);
    if (src->Desc().Format == dst->Desc().Format && sw == dw && sh == dh) {
        // Compressed data can only be moved in whole 4x4 blocks, and CopyRect would round an
        // uneven start down to a block edge.
        if (src->Format().kind == FormatKind::Compressed &&
            (from.left % 4 || from.top % 4 || to.left % 4 || to.top % 4))
            return D3DERR_INVALIDCALL;
        CopyRect(*src, from, *dst, to.left, to.top);
        return D3D_OK;
    }
    // Scaling or conversion: nearest texel through ARGB.
    uint8_t pixel[16] = {};
    D3DCOLOR c = 0;
    const uint8_t* from0 = src->Texels();
    // A trial run on one texel and a scratch buffer shows whether both formats can be converted,
    // so an unsupported pair fails before the destination is touched.
    if (!UnpackColor(src->Desc().Format, from0, &c) || !PackColor(dst->Desc().Format, 0, pixel))
        return D3DERR_INVALIDCALL;
    uint8_t* to0 = dst->Bits();
    for (UINT y = 0; y < dh; ++y)
        for (UINT x = 0; x < dw; ++x) {
            // Scales by truncation: going from 4 texels to 8, x = 5 reads 5 * 4 / 8 = 2. Since x
            // is below dw, the result stays below sw, and the 64-bit product can't overflow.
            const UINT sx = UINT(from.left) + UINT(UINT64(x) * sw / dw);
            const UINT sy = UINT(from.top) + UINT(UINT64(y) * sh / dh);
            UnpackColor(src->Desc().Format, Texel(*src, from0, sx, sy), &c);
            PackColor(dst->Desc().Format, c, Texel(*dst, to0, UINT(to.left) + x, UINT(to.top) + y));
        }
    return D3D_OK;
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const POINT* destPoint) {
    PELAGOR_D3D_CALL(UpdateSurface, "%s", "");
    Surface* src = AsSurface(source);
    Surface* dst = AsSurface(dest);
    // Uploads go from system memory to the default pool in one format, with no conversion; depth
    // formats are excluded.
    if (!src || !dst || src->Desc().Pool != D3DPOOL_SYSTEMMEM || dst->Desc().Pool != D3DPOOL_DEFAULT ||
        src->Desc().Format != dst->Desc().Format || IsDepthFormat(src->Desc().Format))
        return D3DERR_INVALIDCALL;
    const RECT from = sourceRect ? *sourceRect : WholeRect(*src);
    const POINT at = destPoint ? *destPoint : POINT{0, 0};
    // The destination takes the size of the source rectangle, so nothing is scaled, and it has to
    // fit entirely.
    const RECT to = {at.x, at.y, at.x + (from.right - from.left), at.y + (from.bottom - from.top)};
    if (!RectInside(from, *src) || !RectInside(to, *dst)) return D3DERR_INVALIDCALL;
    const FormatInfo& f = src->Format();
    // Both corners must start on a block edge, because CopyRect addresses whole blocks. For
    // single-texel blocks the remainders are 0 and the test passes.
    if (from.left % LONG(f.blockWidth) || from.top % LONG(f.blockHeight) || at.x % LONG(f.blockWidth) ||
        at.y % LONG(f.blockHeight))
        return D3DERR_INVALIDCALL;
    CopyRect(*src, from, *dst, at.x, at.y);
    return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
    PELAGOR_D3D_CALL(UpdateTexture, "%s", "");
    auto* src = dynamic_cast<Texture*>(source);
    auto* dst = dynamic_cast<Texture*>(dest);
    // The casts to Texture refuse other kinds of base texture along with null.
    if (!src || !dst || src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // Levels are matched from the top by size; the source must have every level the destination has.
    UINT first = 0;
    while (first < src->GetLevelCount() && src->Level(first)->Desc().Width > dst->Level(0)->Desc().Width) ++first;
    // A 256-wide source with 9 levels feeding a 64-wide destination with 7 skips two levels, and 2
    // + 7 = 9 just fits. If no source level is narrow enough, first reaches the level count and
    // the call fails here.
    if (first + dst->GetLevelCount() > src->GetLevelCount()) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < dst->GetLevelCount(); ++i) {
        Surface* s = src->Level(first + i);
        Surface* d = dst->Level(i);
        // The search above compared widths alone, so height and format are checked for each pair
        // before its copy.
        if (s->Desc().Format != d->Desc().Format || s->Desc().Width != d->Desc().Width ||
            s->Desc().Height != d->Desc().Height)
            return D3DERR_INVALIDCALL;
        std::memcpy(d->Bits(), s->Texels(), std::min(s->ByteSize(), d->ByteSize()));
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
    PELAGOR_D3D_CALL(GetRenderTargetData, "%s", "");
    Surface* src = AsSurface(renderTarget);
    Surface* dst = AsSurface(dest);
    // Reading back is a whole-surface copy into system memory: no scaling, no conversion and no
    // rectangle, hence the exact match of size and format.
    if (!src || !dst || !(src->Desc().Usage & D3DUSAGE_RENDERTARGET) || dst->Desc().Pool != D3DPOOL_SYSTEMMEM ||
        src->Desc().Format != dst->Desc().Format || src->Desc().Width != dst->Desc().Width ||
        src->Desc().Height != dst->Desc().Height)
        return D3DERR_INVALIDCALL;
    std::memcpy(dst->Bits(), src->Texels(), std::min(src->ByteSize(), dst->ByteSize()));
    return D3D_OK;
}

HRESULT Device::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) {
    PELAGOR_D3D_CALL(GetFrontBufferData, "%u", swapChain);
    // The device's own m_front belongs to swap chain 0; other numbers are passed on.
    if (swapChain != 0) return HeadFrontBufferData(swapChain, dest);
    // The last argument tells CopyFront whether the device is in any cooperative state other than
    // Ok.
    return CopyFront(*m_backend, m_front, dest, m_cooperative != Cooperative::Ok);
}

}  // namespace platform::d3d9
