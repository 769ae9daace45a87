/*
 * Blurs a texture by adding up weighted copies of it, each shifted by a small, normally
 * distributed offset, over one or more passes. Render saves the device's targets, lets RenderPass
 * draw into two textures in turn, each pass reading what the one before wrote, and then puts the
 * targets back. The offsets and the rule that turns a total blur into passes, taps and
 * displacement are shared by all blur objects, and constructing one resets both. When the lit part
 * of the source is known, the passes clear and draw only the area that light can reach. The
 * setters drop the cached result when a value that shapes it changes.
 */
#include "Engine/BlurRender.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Engine/StateManager.h"
#include "TexelRects.h"
#include "Utils/Log.h"

namespace {

// Class-wide: the table and the total-blur rule are shared by every blur target.
std::vector<D3DXVECTOR2> g_sampleTable;
std::vector<D3DXVECTOR2>& SampleTable() { return g_sampleTable; }
// Below the threshold the passes and taps grow with the total blur; from the threshold on they
// stay at their maximum and only the displacement grows.
struct BlurScale {
    int maxPasses = 5;
    int maxTaps = 4;
    float displacementPerUnit = 1e-4f;
    float threshold = 5.f;
};
BlurScale g_blurScale;

float Uniform(float low, float high) { return float(rand()) / 32767.f * (high - low) + low; }

// One standard normal number from two uniforms (Box-Muller), in double, rounded to single.
float Normal(float u1, float u2) {
    // u1 must be above 0, where the logarithm has no finite value. The callers' lower bound of
    // 0.0001 also limits the result to about 4.3 either way.
    return float(std::cos(2.0 * M_PI * double(u2)) * std::sqrt(-2.0 * std::log(double(u1))));
}

// The two triangles of a quad: 0 picks the left or top edge, 1 the right or bottom. FillQuad also
// adds these numbers to the texture coordinates, so the quad spans exactly one texture width and
// height.
constexpr DWORD kTriangleCorners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};

struct RenderStateValue {
    D3DRENDERSTATETYPE state;
    DWORD value;
};
// ONE with ONE adds every draw to what the target holds, so taps split over several draws still
// sum up.
const RenderStateValue kPassStates[] = {
    {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_ALPHATESTENABLE, FALSE}, {D3DRS_ZENABLE, FALSE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE},
};
const RenderStateValue kDrawStates[] = {
    {D3DRS_FOGENABLE, FALSE}, {D3DRS_ZWRITEENABLE, FALSE}, {D3DRS_ZENABLE, FALSE}, {D3DRS_DEPTHBIAS, 0},
};

void SetStates(CStateManager* cache, const RenderStateValue* begin, const RenderStateValue* end) {
    for (const RenderStateValue* s = begin; s != end; ++s) cache->SetRenderState(s->state, s->value);
}

// Formats whose clear to black and saturating adds give black again exactly (no float formats).
bool BlackIsExact(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
        case D3DFMT_R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A4R4G4B4:
            return true;
        default:
            return false;
    }
}

// Shifted copies read a little outside 0 to 1 at the edges. Mirroring supplies nearby texels
// there, where wrapping would bring in colour from the opposite side.
void MirrorSampler(CStateManager* cache, DWORD sampler) {
    cache->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    cache->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
}

}  // namespace

CRandomBlur::CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int size)
    : CRandomBlur(device, source, size, size) {}

// The height comes before the width. If either is 0, the targets take the size of the source's top
// level; negative sizes count as their absolute value. A null device or source leaves the object
// invalid, and Render then returns null.
CRandomBlur::CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int height, int width)
    : m_pDevice(device), m_pSource(source) {
    if (!device || !source) {
        m_valid = false;
        return;
    }
    // Only checks that the targets can be read back; each blur saves its own.
    SaveTargets();
    ReleaseSaved();

    D3DSURFACE_DESC desc{};
    if (FAILED(source->GetLevelDesc(0, &desc))) Fail(__LINE__);
    m_width = desc.Width;
    m_height = desc.Height;
    m_format = desc.Format;
    auto logSize = [this] {
        if (m_width == 0 || m_height == 0)
            LogMessage(GetMainLog(), "CRandomBlur constructor. Width: %u; Height: %u\n", m_width, m_height);
    };
    logSize();
    if (height != 0 && width != 0) {
        m_height = UINT(std::abs(height));
        m_width = UINT(std::abs(width));
    }
    logSize();

    // Two targets are enough: a pass reads the one just written and draws into the other, as a
    // texture cannot be read while it is being drawn into. Render targets must live in the default
    // pool.
    m_pair.clear();
    for (int i = 0; i < 2; ++i)
        m_pair.emplace_back(
            new CManagedTexture(m_width, m_height, 1, m_format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));

    SetQuadSize(int(m_width), int(m_height));
    m_viewport = {0, 0, m_width, m_height, 0.f, 1.f};
    logSize();
    // Nothing can be drawn into a target without texels.
    if (m_width == 0 || m_height == 0) m_valid = false;

    // The table is shared, so this also changes the offsets that existing blurs use the next time
    // they draw.
    RefillSampleTable();
    m_modulateFactor = 1.f;
    SetBlurScale(5, 4, 1e-4f, 5.f);

    D3DCAPS9 caps{};
    if (SUCCEEDED(device->GetDeviceCaps(&caps))) m_textureStages = caps.MaxSimultaneousTextures;
    // A vertex is x, y, z and rhw followed by one u, v pair per texture stage: with 8 stages, 20
    // floats or 80 bytes. The buffer holds the six vertices of one quad.
    m_strideFloats = 4 + 2 * size_t(m_textureStages);
    m_strideBytes = UINT(m_strideFloats * sizeof(float));
    m_vertices.assign(6 * m_strideFloats, 0.f);
    m_sourceChanged = false;
}

CRandomBlur::~CRandomBlur() {
    ReleaseSaved();
    m_pair.clear();
}

// Each entry takes four uniform numbers, so its x and y are independent. u1 and u3 go into the
// logarithm in Normal and therefore stay clear of 0.
void CRandomBlur::RefillSampleTable() {
    std::vector<D3DXVECTOR2>& table = SampleTable();
    table.clear();
    table.reserve(kSampleCount);
    for (size_t i = 0; i < kSampleCount; ++i) {
        const float u1 = Uniform(0.0001f, 0.9999f);
        const float u2 = Uniform(0.f, 1.f);
        const float u3 = Uniform(0.0001f, 0.9999f);
        const float u4 = Uniform(0.f, 1.f);
        table.emplace_back(Normal(u3, u4), Normal(u1, u2));
    }
}

const std::vector<D3DXVECTOR2>& CRandomBlur::GetSampleTable() { return SampleTable(); }

// Applies to all blurs, but each one takes up the new values only when its total blur is next set.
void CRandomBlur::SetBlurScale(int maxPasses, int maxTaps, float displacementPerUnit, float threshold) {
    g_blurScale = {maxPasses, maxTaps, displacementPerUnit, threshold};
}

// With the default scale, a total of 3 gives 3 passes of 2 taps, and 10 gives 5 passes of 4 taps
// with displacement 5 * 0.0001 + 0.000001 = 0.000501. A total of 1 gives 1 pass but int(0.8) = 0
// taps, so Render hands back the source unblurred. The added 1e-6 keeps the displacement above the
// 1e-7 under which Render skips the blur.
void CRandomBlur::TotalBlurParameters(int totalBlur, int* passes, int* taps, float* displacement) {
    const BlurScale& s = g_blurScale;
    const float f = float(totalBlur);
    if (totalBlur <= 0) {
        *passes = 0;
        *taps = 0;
        *displacement = 0.f;
    } else if (f < s.threshold) {
        const float scale = 1.f / s.threshold;
        *passes = int(float(s.maxPasses) * f * scale);
        *taps = int(float(s.maxTaps) * f * scale);
        *displacement = 1e-6f;
    } else {
        *passes = s.maxPasses;
        *taps = s.maxTaps;
        *displacement = (f - s.threshold) * s.displacementPerUnit + 1e-6f;
    }
}

void CRandomBlur::SetTotalBlur(int totalBlur) {
    if (totalBlur != m_lastTotalBlur) m_cacheValid = false;
    m_lastTotalBlur = totalBlur;
    TotalBlurParameters(totalBlur, &m_passes, &m_taps, &m_displacement);
}

// Negative counts become 0, which Render takes as no blur at all.
void CRandomBlur::SetPassesAndTaps(int passes, int taps, float displacement) {
    passes = std::max(0, passes);
    taps = std::max(0, taps);
    if (passes != m_passes || taps != m_taps || displacement != m_displacement) m_cacheValid = false;
    m_passes = passes;
    m_taps = taps;
    m_displacement = displacement;
}

// Marks the source as changed even when the pointer is the same, so calling this again after
// redrawing the texture forces a new blur.
void CRandomBlur::SetSource(IDirect3DTexture9* source) {
    m_pSource = source;
    m_sourceChanged = true;
}

// The bounds are fractions of the texture, and everything outside them is taken to be black. Equal
// bounds are accepted and mean an empty area.
void CRandomBlur::SetLitArea(float left, float top, float right, float bottom) {
    // NaN among them: anywhere.
    if (!(left <= right && top <= bottom)) return SetLitEverywhere();
    const float area[4] = {std::clamp(left, 0.f, 1.f), std::clamp(top, 0.f, 1.f), std::clamp(right, 0.f, 1.f),
                           std::clamp(bottom, 0.f, 1.f)};
    // The comparison uses the clamped values, so areas that differ only outside 0 to 1 keep the
    // cached result.
    if (!m_litKnown || !std::equal(area, area + 4, m_lit)) m_cacheValid = false;
    std::copy(area, area + 4, m_lit);
    m_litKnown = true;
}

void CRandomBlur::SetLitEverywhere() {
    if (m_litKnown) m_cacheValid = false;
    m_litKnown = false;
}

// Rounds outwards so that partly covered texels count as lit: 0.1 to 0.5 of a width of 256 becomes
// 25 to 128.
RECT CRandomBlur::LitRect(UINT width, UINT height) const {
    if (!m_litKnown) return {0, 0, LONG(width), LONG(height)};
    return {LONG(std::floor(double(m_lit[0]) * width)), LONG(std::floor(double(m_lit[1]) * height)),
            LONG(std::ceil(double(m_lit[2]) * width)), LONG(std::ceil(double(m_lit[3]) * height))};
}

// The lit area in target texels, widened by what filtering can add. A 512-wide target fed from a
// 128-wide source gets a margin of 4 + 1 = 5 texels, a 128-wide target from a 512-wide source 1 +
// 1 = 2.
RECT CRandomBlur::LitTexels(UINT sourceWidth, UINT sourceHeight) const {
    const RECT whole = {0, 0, LONG(m_width), LONG(m_height)};
    if (!m_litKnown || sourceWidth == 0 || sourceHeight == 0) return whole;
    // Filtering reads a source texel beyond the one under a target texel; one more for rounding.
    const LONG mx = LONG(std::ceil(double(m_width) / double(sourceWidth))) + 1;
    const LONG my = LONG(std::ceil(double(m_height) / double(sourceHeight))) + 1;
    const RECT r = LitRect(m_width, m_height);
    // An empty area stays empty; growing it would make a strip of black count as lit.
    if (texel_rects::Empty(r)) return {0, 0, 0, 0};
    return texel_rects::Grown(r, mx, my, whole);
}

void CRandomBlur::PassReach(int pass, LONG* x, LONG* y) const {
    float mx = 0.f, my = 0.f;
    PassMean(pass, &mx, &my);
    const std::vector<D3DXVECTOR2>& table = SampleTable();
    float far = 0.f, down = 0.f;
    for (int j = 0; j < m_taps; ++j) {
        const D3DXVECTOR2& s = table[(size_t(pass) * size_t(m_taps) + size_t(j)) % kSampleCount];
        far = std::max(far, std::fabs(s.x - mx));
        down = std::max(down, std::fabs(s.y - my));
    }
    // The half-texel shift and the filter's neighbour, and a texel for rounding; a reach past the
    // target (or not a number) is the whole target.
    const double d = std::fabs(double(m_displacement));
    double reachX = std::ceil(double(far) * d * double(m_width)), reachY = std::ceil(double(down) * d * double(m_height));
    if (!(reachX < double(m_width))) reachX = double(m_width);
    if (!(reachY < double(m_height))) reachY = double(m_height);
    *x = LONG(reachX) + 3;
    *y = LONG(reachY) + 3;
}

// In target pixels. A quad that does not cover the region to be drawn makes RenderPass clear first
// and add.
void CRandomBlur::SetQuadSize(int right, int bottom) { m_quad = {0, 0, right, bottom}; }

// Without further size bits each coordinate set is two floats, which matches the pairs FillQuad
// writes.
DWORD CRandomBlur::GetTextureFVF(DWORD stages) {
    if (stages == 0) return 0;
    if (stages <= 8) return stages << D3DFVF_TEXCOUNT_SHIFT;
    LogMessage(GetMainLog(), "CRandomBlur::GetTextureFVF bad texture count %d.\n", int(stages));
    return 0;
}

// A format not listed counts as keeping alpha, the cautious answer: RenderPass then clears and
// adds instead of overwriting.
bool CRandomBlur::KeepsAlpha(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_X8R8G8B8:
        case D3DFMT_X8B8G8R8:
        case D3DFMT_R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_X4R4G4B4:
            return false;
        default:
            return true;
    }
}

// Rounds to the nearest step of 255: a weight of 0.25 is 63.75 and becomes 64.
DWORD CRandomBlur::WeightByte(float weight) {
    if (weight >= 1.f) return 255;
    if (weight <= 0.f) return 0;
    return DWORD(weight * 255.f + 0.5f);
}

// From here on Render returns null at once; none of these methods makes the object valid again.
void CRandomBlur::Fail(unsigned line) {
    LogMessage(GetMainLog(), "Error in %s, line %u\n", __FILE__, line);
    m_valid = false;
}

// The device's getters add a reference to each surface, so those left from an earlier save are
// released first. A save must be followed by RestoreTargets or ReleaseSaved.
bool CRandomBlur::SaveTargets() {
    ReleaseSaved();
    bool ok = true;
    if (FAILED(m_pDevice->GetRenderTarget(0, &m_pSavedTarget))) {
        m_pSavedTarget = nullptr;
        Fail(__LINE__);
        ok = false;
    }
    // No depth surface bound is a state to put back, not a failure.
    const HRESULT depth = m_pDevice->GetDepthStencilSurface(&m_pSavedDepth);
    if (FAILED(depth)) {
        m_pSavedDepth = nullptr;
        if (depth != D3DERR_NOTFOUND) {
            Fail(__LINE__);
            ok = false;
        }
    }
    if (FAILED(m_pDevice->GetViewport(&m_savedViewport))) {
        m_valid = false;
        ok = false;
    }
    return ok;
}

void CRandomBlur::ReleaseSaved() {
    SAFE_RELEASE(m_pSavedTarget);
    SAFE_RELEASE(m_pSavedDepth);
}

// The viewport goes last because setting a render target resets it to the full size of that
// target. A null depth surface is passed on purpose, to unbind whatever is there. After a failure
// the remaining steps still run, so the references are always dropped.
bool CRandomBlur::RestoreTargets() {
    bool ok = true;
    if (m_pSavedTarget && FAILED(m_pDevice->SetRenderTarget(0, m_pSavedTarget))) {
        Fail(__LINE__);
        ok = false;
    }
    if (FAILED(m_pDevice->SetDepthStencilSurface(m_pSavedDepth))) {
        Fail(__LINE__);
        ok = false;
    }
    if (FAILED(m_pDevice->SetViewport(&m_savedViewport))) {
        Fail(__LINE__);
        ok = false;
    }
    ReleaseSaved();
    return ok;
}

CManagedTexture* CRandomBlur::PairEntry(size_t index) { return m_pair[index].get(); }

// Returns null on failure, the source itself when there is nothing to blur, and otherwise one of
// the two targets, which a later Render may draw over. m_resultRect tells which texels of the
// returned texture can be lit.
IDirect3DTexture9* CRandomBlur::Render() {
    if (!m_valid) return nullptr;
    // Each return below goes through RestoreTargets, which also gives up the references taken
    // here.
    SaveTargets();
    D3DSURFACE_DESC source{};
    if (m_pSource) m_pSource->GetLevelDesc(0, &source);
    // The source is returned as it is, so the result rectangle is measured in source texels, not
    // target texels.
    if (m_taps == 0 || m_passes == 0 || std::fabs(m_displacement) < 1e-7f) {
        RestoreTargets();
        m_resultRect = LitRect(source.Width, source.Height);
        return m_pSource;
    }
    // Pass 0 writes entry 0, pass 1 entry 1, pass 2 entry 0 again; after 5 passes the result is in
    // entry 4 % 2 = 0.
    const size_t last = size_t(m_passes - 1) % 2;
    if (m_cacheMode && m_cacheValid && !m_sourceChanged) {
        RestoreTargets();
        return PairEntry(last)->GetTexture();
    }
    m_sourceChanged = false;
    const RECT whole = {0, 0, LONG(m_width), LONG(m_height)};
    // Leaving out the dark part is right only where drawing it would give exact black again, which
    // depends on the target format.
    const bool cut = m_litKnown && BlackIsExact(m_format);
    RECT region = cut ? LitTexels(source.Width, source.Height) : whole;
    for (int pass = 0; pass < m_passes; ++pass) {
        if (cut) {
            LONG x = 0, y = 0;
            PassReach(pass, &x, &y);
            // Every pass spreads the light of the one before, so the region grows from pass to
            // pass and never shrinks.
            region = texel_rects::Grown(region, x, y, whole);
        }
        // Pass 1 reads entry (1 + 1) % 2 = 0, which pass 0 wrote; pass 2 reads entry 1.
        IDirect3DTexture9* from = pass == 0 ? m_pSource : PairEntry(size_t(pass + 1) % 2)->GetTexture();
        const HRESULT hr = from ? RenderPass(from, size_t(pass) % 2, pass, region) : E_FAIL;
        if (FAILED(hr)) {
            Fail(__LINE__);
            RestoreTargets();
            return nullptr;
        }
    }
    if (!RestoreTargets()) return nullptr;
    // Set only after the targets are back in place, so a run that stopped early is never reused.
    m_cacheValid = true;
    m_resultRect = region;
    return PairEntry(last)->GetTexture();
}

void CRandomBlur::PassMean(int pass, float* mx, float* my) const {
    const std::vector<D3DXVECTOR2>& table = SampleTable();
    float sx = 0.f, sy = 0.f;
    for (int j = 0; j < m_taps; ++j) {
        const D3DXVECTOR2& s = table[(size_t(pass) * size_t(m_taps) + size_t(j)) % kSampleCount];
        sx += s.x;
        sy += s.y;
    }
    *mx = m_taps > 0 ? sx / float(m_taps) : 0.f;
    *my = m_taps > 0 ? sy / float(m_taps) : 0.f;
}

HRESULT CRandomBlur::RenderPass(IDirect3DTexture9* source, size_t slot, int pass, const RECT& region) {
    CManagedTexture* target = PairEntry(slot);
    IDirect3DTexture9* texture = target->GetTexture();
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = texture ? texture->GetSurfaceLevel(0, &surface) : target->GetLastResult();
    if (SUCCEEDED(hr)) hr = m_pDevice->SetRenderTarget(0, surface);
    // The device holds its own reference to the bound target, so this one can go, whether or not
    // the call succeeded.
    SAFE_RELEASE(surface);
    // Direct3D 9 does not allow drawing with a depth surface smaller than the target, and the
    // caller's may be smaller.
    if (SUCCEEDED(hr)) hr = m_pDevice->SetDepthStencilSurface(nullptr);
    if (FAILED(hr)) {
        Fail(__LINE__);
        return hr;
    }
    if (FAILED(m_pDevice->SetViewport(&m_viewport))) {
        D3DSURFACE_DESC desc{};
        source->GetLevelDesc(0, &desc);
        LogMessage(GetMainLog(), "ViewPort.W = %i, ViewPort.H = %i \n", int(m_viewport.Width), int(m_viewport.Height));
        LogMessage(GetMainLog(), " Texture.W = %i,  Texture.H = %i \n", int(desc.Width), int(desc.Height));
        Fail(__LINE__);
        return S_OK;
    }
    // Fixed-function devices blend at most eight stages in one draw.
    const int stages = int(std::min<DWORD>(m_textureStages, CStateManager::kStages));
    // A pass of one draw over the whole region writes every texel of it: where the target keeps
    // no alpha, clearing it to black and adding onto that only costs a fill and a read per texel.
    const bool writesAll = WritesWholeRegion(stages, region);
    const RECT whole = {0, 0, LONG(m_width), LONG(m_height)};
    // The part of this target that may be other than black, remembered between passes so that a
    // limited pass need not clear everything.
    RECT& dirty = m_dirty[slot];
    if (m_pDirtyOf[slot] != texture) {  // a new texture holds anything
        dirty = whole;
        m_pDirtyOf[slot] = texture;
    }
    const bool everywhere = texel_rects::Same(region, whole);
    if (everywhere) {
        if (!writesAll) m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    } else {
        // Black outside the region, as the whole pass leaves it there: what the last pass into
        // this target lit, and the region itself when the pass adds onto it.
        D3DRECT rects[2];
        DWORD count = 0;
        // If the last pass lit columns 10 to 50 and this one adds onto 20 to 40, the first
        // rectangle covers both and the second is left out. An overwriting pass whose region
        // contains the old area needs no clear.
        if (!texel_rects::Empty(dirty) && !(writesAll && texel_rects::Contains(region, dirty)))
            rects[count++] = {dirty.left, dirty.top, dirty.right, dirty.bottom};
        if (!writesAll && !texel_rects::Empty(region) && !texel_rects::Contains(dirty, region))
            rects[count++] = {region.left, region.top, region.right, region.bottom};
        // The count is tested because Clear does not accept an array together with a count of 0.
        if (count) m_pDevice->Clear(count, rects, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    }
    // After the clear, and with drawing limited to the region, nothing outside it can be lit.
    dirty = region;
    // With no light to spread, the cleared black target is already the finished pass.
    if (texel_rects::Empty(region)) return S_OK;

    CStateManager* cache = GetStateManager();
    cache->PushStates();
    SetStates(cache, std::begin(kPassStates), std::end(kPassStates));
    // An overwriting pass skipped the clear, so blending would add the old contents to the new
    // picture.
    if (writesAll) cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    if (!everywhere) {
        // The target was just set, which put the scissor rectangle back to the whole target.
        cache->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        m_pDevice->SetScissorRect(&region);
    }
    if (m_taps > 0) {
        float mx = 0.f, my = 0.f;
        PassMean(pass, &mx, &my);
        // The tap weights sum to 1, which keeps the brightness: 4 taps of 0.25 each. The modulate
        // factor scales that sum when it is switched on.
        const float weight = 1.f / float(m_taps) * (m_modulate ? m_modulateFactor : 1.f);
        const std::vector<D3DXVECTOR2>& table = SampleTable();
        for (int j = 0; j < m_taps;) {
            const int remaining = m_taps - j;
            // Taps are drawn in groups as large as the stages allow. 9 taps on 8 stages make one
            // draw of 8 and a single one; 4 taps on 3 stages make 3 and 1.
            if (remaining < 2 || stages < 2) {
                const D3DXVECTOR2& s = table[(size_t(pass) * size_t(m_taps) + size_t(j)) % kSampleCount];
                // Pixel centres of pretransformed vertices lie at whole numbers and texel centres
                // at halves; half a texel lines them up, and without it each pass would move the
                // picture.
                DrawSingle(weight, (s.x - mx) * m_displacement + 0.5f / float(m_width),
                           (s.y - my) * m_displacement + 0.5f / float(m_height), source);
                ++j;
            } else {
                const int n = std::min(stages, remaining);
                DrawMulti(j, n, pass, source, weight);
                j += n;
            }
        }
    }
    cache->PopStates();
    return S_OK;
}

// The test for one draw must agree with the grouping of taps in RenderPass. Alpha formats are
// excluded because adding onto the cleared alpha of 255 leaves it at 255, while overwriting would
// store the alpha of the draw itself.
bool CRandomBlur::WritesWholeRegion(int stages, const RECT& region) const {
    const bool oneDraw = m_taps == 1 || (m_taps > 1 && stages >= 2 && m_taps <= stages);
    return oneDraw && texel_rects::Contains(m_quad, region) && !KeepsAlpha(m_format);
}

// Only the call for pair 0 writes the positions, so a quad needs that call besides those for its
// other pairs.
void CRandomBlur::FillQuad(float* vertices, size_t strideFloats, size_t pairOffset, float u, float v) const {
    const float x[2] = {float(m_quad.left), float(m_quad.right)};
    const float y[2] = {float(m_quad.top), float(m_quad.bottom)};
    for (size_t i = 0; i < 6; ++i) {
        float* vertex = vertices + i * strideFloats;
        const DWORD cx = kTriangleCorners[i][0], cy = kTriangleCorners[i][1];
        if (pairOffset == 0) {
            vertex[0] = x[cx];
            vertex[1] = y[cy];
            vertex[2] = 0.f;
            // An rhw of 1 marks the position as finished screen coordinates.
            vertex[3] = 1.f;
        }
        vertex[4 + 2 * pairOffset] = u + float(cx);
        vertex[5 + 2 * pairOffset] = v + float(cy);
    }
}

// Adds one shifted copy, its colour multiplied by a grey factor that holds the weight.
void CRandomBlur::DrawSingle(float weight, float u, float v, IDirect3DTexture9* source) {
    CStateManager* cache = GetStateManager();
    cache->PushStates();
    MirrorSampler(cache, 0);
    cache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    m_pDevice->SetTexture(0, source);
    const DWORD b = WeightByte(weight);
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, b, b, b));
    // At full weight the multiplication would change nothing, so the texture colour is taken
    // directly.
    const bool whole = std::fabs(1.f - weight) < 1e-5f;
    cache->SetTextureStageState(0, D3DTSS_COLOROP, whole ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    SetStates(cache, std::begin(kDrawStates), std::end(kDrawStates));
    m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    // Six vertices of six floats: x, y, z, rhw, u and v, as the vertex format with one texture set
    // expects.
    float vertices[6 * 6];
    FillQuad(vertices, 6, 0, u, v);
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, 6 * sizeof(float));
    m_pDevice->SetTexture(0, nullptr);
    cache->PopStates();
}

// Sums several taps in one draw by binding the source to each stage with its own shifted
// coordinates. At least two taps are needed, and no more than the device's stages or the eight of
// the fixed pipeline.
HRESULT CRandomBlur::DrawMulti(int first, int count, int pass, IDirect3DTexture9* source, float weight) {
    if (count < 2 || DWORD(count) > m_textureStages || count > int(CStateManager::kStages)) return E_FAIL;
    float mx = 0.f, my = 0.f;
    PassMean(pass, &mx, &my);
    const std::vector<D3DXVECTOR2>& table = SampleTable();
    for (int j = 0; j < count; ++j) {
        // The same entry that PassMean and PassReach use for this tap: in pass 1 with 4 taps,
        // first 0 gives entries 4 to 7.
        const D3DXVECTOR2& s = table[(size_t(first + j) + size_t(pass) * size_t(m_taps)) % kSampleCount];
        FillQuad(m_vertices.data(), m_strideFloats, size_t(j), (s.x - mx) * m_displacement + 0.5f / float(m_width),
                 (s.y - my) * m_displacement + 0.5f / float(m_height));
    }
    CStateManager* cache = GetStateManager();
    cache->PushStates();
    SetStates(cache, std::begin(kDrawStates), std::end(kDrawStates));
    const DWORD b = WeightByte(weight);
    // The weight goes into alpha as well, since the later stages multiply by the current alpha.
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(b, b, b, b));
    for (int i = 0; i < count; ++i) {
        const DWORD stage = DWORD(i);
        // Stage 0 gives texture * weight. Each later stage computes current colour + current alpha
        // * texture, and the alpha operation keeps that alpha at the weight. With 4 taps and a
        // factor of 64 the result is 64/255 of the sum of the four samples.
        cache->SetTextureStageState(stage, D3DTSS_COLOROP, i == 0 ? D3DTOP_MODULATE : D3DTOP_MODULATEALPHA_ADDCOLOR);
        cache->SetTextureStageState(stage, D3DTSS_COLORARG1, i == 0 ? D3DTA_TEXTURE : D3DTA_CURRENT);
        cache->SetTextureStageState(stage, D3DTSS_COLORARG2, i == 0 ? D3DTA_TFACTOR : D3DTA_TEXTURE);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        cache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        MirrorSampler(cache, stage);
        m_pDevice->SetTexture(stage, source);
    }
    // The first unused stage must be switched off, or settings left there would alter the sum;
    // with all eight in use there is none to switch off.
    if (count < 8) {
        cache->SetTextureStageState(DWORD(count), D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(DWORD(count), D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // Describes the pairs of all stages, not just the used ones, because the vertices are laid out
    // with the full stride. Pairs beyond the count may hold old values, but no active stage reads
    // them.
    m_pDevice->SetFVF(D3DFVF_XYZRHW | GetTextureFVF(m_textureStages));
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    const HRESULT hr = m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, m_vertices.data(), m_strideBytes);
    cache->PopStates();
    return hr;
}
