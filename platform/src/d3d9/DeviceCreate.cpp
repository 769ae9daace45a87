// Creation of textures, surfaces, buffers, shaders and declarations.
#include <algorithm>
#include <cstring>

#include "d3d9/Device.h"
#include "d3d9/Direct3D.h"
#include "platform/d3dx9/ShaderTokens.h"

namespace platform::d3d9 {
namespace {

// Clearing the lowest set bit of a power of two leaves nothing: 8 & 7 is 0, while 6 & 5 is 4. Zero
// would pass that test too, so it is excluded first.
bool IsPow2(UINT v) { return v && !(v & (v - 1)); }

// Adds up the bytes of a whole mip chain. The level count must already be resolved: a request of
// 0, meaning a full chain, would run no iteration and cost nothing.
UINT64 ChainBytes(const FormatInfo& f, UINT width, UINT height, UINT depth, UINT levels) {
    UINT64 total = 0;
    // Depth shrinks with the level as well, so a volume's smaller levels have fewer slices. For
    // flat textures the callers pass a depth of 1.
    for (UINT i = 0; i < levels; ++i)
        total += LevelBytes(f, MipSize(width, i), MipSize(height, i)) * MipSize(depth, i);
    return total;
}

// The code of a shader: an assembled token stream of the right kind, or a compiled HLSL blob.
// Empty when it is neither, or when its version is beyond the device's.
std::vector<DWORD> ShaderCode(const DWORD* function, bool vertex, DWORD maxVersion, DWORD& version) {
    // Equals 1,048,576 DWORDs, or 4 MiB of code. The caller gives no size, so this limit is what
    // keeps the search for the end of a token stream from running on without bound.
    constexpr size_t kMaxDwords = size_t(1) << 20;
    size_t length = 0;
    // The blob form is tried first; a size of zero means the data is not a blob and is taken as
    // plain tokens.
    if (const size_t dwords = shader::HlslBlobDwords(function)) {
        shader::HlslBlob blob;
        // The size is checked before the blob is read, so an oversized one is turned away
        // unparsed. The reader takes bytes, hence the multiplication.
        if (dwords > kMaxDwords || !shader::ReadHlslBlob(function, dwords * sizeof(DWORD), blob)) return {};
        version = blob.version;
        length = dwords;
    } else {
        // A length of zero is not handled here but falls through to the common test below, which
        // rejects it.
        length = shader::MeasureTokens(function, kMaxDwords);
        version = function[0];
    }
    // Keeps a pixel shader out of CreateVertexShader and the reverse; both creators pass their own
    // kind in the vertex flag.
    const bool kindMatches = vertex ? shader::IsVertexVersion(version) : shader::IsPixelVersion(version);
    // Comparing whole version words works because the kind is already known to match. The high
    // half is then the same and the low half orders by major and minor: vs_3_0 is 0xFFFE0300,
    // above 0xFFFE0200 for vs_2_0, so a vs_2_0 device refuses it.
    if (!length || !kindMatches || version > maxVersion) return {};
    // The code is copied, so the caller may free its own buffer once the shader has been created.
    return std::vector<DWORD>(function, function + length);
}

// Documented rules: an end marker within the length limit, known types, methods and usages,
// DWORD-aligned offsets, no two elements sharing bytes of a stream or a usage and index.
bool ValidDeclaration(const D3DVERTEXELEMENT9* elements, UINT streams, std::vector<D3DVERTEXELEMENT9>& list) {
    // The bound is inclusive to leave room for the end marker: MAXD3DDECLLENGTH is 64, so up to 64
    // elements and then the marker are read, 65 entries in all.
    for (size_t i = 0; i <= MAXD3DDECLLENGTH; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        // Stored before it is checked, so on success the list ends with the end marker. After a
        // failure it holds a partial copy, which the caller must discard.
        list.push_back(e);
        // Has to come before the stream range test, which would refuse 0xFF as a stream number. A
        // marker in first place is accepted, so a declaration without elements is valid.
        if (e.Stream == 0xFF) return e.Type == D3DDECLTYPE_UNUSED;
        // Unknown types are refused here, before DeclTypeSize is asked for the size of one.
        if (e.Stream >= streams || e.Type >= D3DDECLTYPE_UNUSED || e.Usage > D3DDECLUSAGE_SAMPLE ||
            e.UsageIndex >= 16 || e.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED || (e.Offset & 3))
            return false;
        // The element covers bytes from begin up to but not including end. A FLOAT3 at offset 0
        // covers 0 to 11, so a neighbour at 12 fits, while one at 8 overlaps.
        const UINT begin = e.Offset, end = begin + DeclTypeSize(e.Type);
        for (size_t j = 0; j < i; ++j) {
            const D3DVERTEXELEMENT9& o = list[j];
            // Applies across streams: the same usage and index may not appear twice even when the
            // data comes from different buffers.
            if (o.Usage == e.Usage && o.UsageIndex == e.UsageIndex) return false;
            if (o.Stream == e.Stream && begin < o.Offset + DeclTypeSize(o.Type) && o.Offset < end) return false;
        }
    }
    // Reached when the limit runs out before an end marker turns up.
    return false;
}

// Callers name the interface type explicitly. Deduction would see the interface in one argument
// and the concrete class in the other and fail; naming it lets the new object's pointer convert.
// No reference is added, so the caller receives the one the object was created with.
template <class T>
HRESULT Out(T** out, T* object) {
    *out = object;
    return D3D_OK;
}

}  // namespace

HRESULT Device::CheckTextureArguments(UINT& width, UINT& height, UINT depth, UINT& levels, DWORD usage,
                                      D3DFORMAT format, D3DPOOL pool, D3DRESOURCETYPE type) const {
    // Read from the hooks on each call rather than from m_caps, so changed hook caps apply to the
    // next texture.
    const D3DCAPS9 caps = GetHooks().caps;
    const FormatInfo* f = FindFormat(format);
    // An unknown format stops here, which is what allows f, and the creators' own FindFormat
    // lookups after this check, to be dereferenced.
    if (!f || width == 0 || height == 0 || depth == 0) return D3DERR_INVALIDCALL;
    if (!Direct3D::FormatUsable(format, usage, type)) return D3DERR_INVALIDCALL;
    if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    // Scratch textures skip the device's size, power-of-two and square limits, but still have to
    // pass the block and level checks further down.
    if (pool != D3DPOOL_SCRATCH) {
        const UINT maxSize = type == D3DRTYPE_VOLUMETEXTURE ? caps.MaxVolumeExtent : caps.MaxTextureWidth;
        if (width > maxSize || height > maxSize || depth > caps.MaxVolumeExtent) return D3DERR_INVALIDCALL;
        const bool pow2 = IsPow2(width) && IsPow2(height) && IsPow2(depth);
        // Each texture type has its own capability bit, so a device may demand powers of two for
        // cubes and not for flat textures.
        DWORD pow2Cap = D3DPTEXTURECAPS_POW2;
        if (type == D3DRTYPE_CUBETEXTURE) pow2Cap = D3DPTEXTURECAPS_CUBEMAP_POW2;
        if (type == D3DRTYPE_VOLUMETEXTURE) pow2Cap = D3DPTEXTURECAPS_VOLUMEMAP_POW2;
        if (!pow2 && (caps.TextureCaps & pow2Cap)) {
            // The conditional exception looks at levels as requested, before 0 is expanded. On a
            // device with both caps, a 100x64 texture passes with levels 1 and fails with 0.
            const bool conditional = type == D3DRTYPE_TEXTURE &&
                                     (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) && levels == 1;
            if (!conditional) return D3DERR_INVALIDCALL;
        }
        if ((caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) && width != height) return D3DERR_INVALIDCALL;
    }
    // Block-compressed textures start with whole blocks.
    if (f->kind == FormatKind::Compressed && (width % 4 || height % 4)) return D3DERR_INVALIDCALL;
    const UINT full = FullMipCount(width, height, depth);
    // With generated mipmaps the caller may ask for 0 or 1 levels, and both become 1. The creators
    // therefore charge for the top level and no more.
    if (usage & D3DUSAGE_AUTOGENMIPMAP) {
        if (levels > 1) return D3DERR_INVALIDCALL;
        levels = 1;
    }
    // Zero asks for the full chain down to 1x1: a 16x4 texture gets 5 levels, as its longer side
    // goes 16, 8, 4, 2, 1.
    if (levels == 0) levels = full;
    if (levels > full) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* shared) {
    PELAGOR_D3D_CALL(CreateTexture, "%u,%u,%u,%u,%u,%u", width, height, levels, usage, DWORD(format), DWORD(pool));
    // The out pointer is checked first and then cleared, so each later failure leaves the caller
    // with null instead of a stale pointer. The other creators follow the same order.
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (shared) return D3DERR_INVALIDCALL;
    // An injected failure comes before the charge and the allocation, so it leaves nothing to
    // undo. Here it also hides errors the argument check would have found.
    if (const HRESULT hr = Injected(D3DCall::CreateTexture); FAILED(hr)) return hr;
    // From here on levels holds the real count, which both the byte total and the new texture use.
    if (const HRESULT hr = CheckTextureArguments(width, height, 1, levels, usage, format, pool, D3DRTYPE_TEXTURE);
        FAILED(hr))
        return hr;
    const UINT64 bytes = pool == D3DPOOL_DEFAULT ? ChainBytes(*FindFormat(format), width, height, 1, levels) : 0;
    // The charge precedes the construction, so a full budget creates no object. The same byte
    // count goes to the texture, as the amount charged for it.
    if (!Charge(bytes)) return D3DERR_OUTOFVIDEOMEMORY;
    return Out<IDirect3DTexture9>(texture, new Texture(this, width, height, levels, usage, format, pool, bytes));
}

HRESULT Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* shared) {
    PELAGOR_D3D_CALL(CreateVolumeTexture, "%u,%u,%u,%u,%u,%u,%u", width, height, depth, levels, usage, DWORD(format),
                     DWORD(pool));
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (shared || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = Injected(D3DCall::CreateVolumeTexture); FAILED(hr)) return hr;
    if (const HRESULT hr =
            CheckTextureArguments(width, height, depth, levels, usage, format, pool, D3DRTYPE_VOLUMETEXTURE);
        FAILED(hr))
        return hr;
    const UINT64 bytes = pool == D3DPOOL_DEFAULT ? ChainBytes(*FindFormat(format), width, height, depth, levels) : 0;
    if (!Charge(bytes)) return D3DERR_OUTOFVIDEOMEMORY;
    return Out<IDirect3DVolumeTexture9>(
        texture, new VolumeTexture(this, width, height, depth, levels, usage, format, pool, bytes));
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, HANDLE* shared) {
    PELAGOR_D3D_CALL(CreateCubeTexture, "%u,%u,%u,%u,%u", edge, levels, usage, DWORD(format), DWORD(pool));
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (shared) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = Injected(D3DCall::CreateCubeTexture); FAILED(hr)) return hr;
    // The check takes width and height as separate writable references, so the second side needs a
    // variable of its own.
    UINT height = edge;
    if (const HRESULT hr = CheckTextureArguments(edge, height, 1, levels, usage, format, pool, D3DRTYPE_CUBETEXTURE);
        FAILED(hr))
        return hr;
    // Six faces, each with a full chain. The product is computed in 64 bits because ChainBytes
    // returns UINT64.
    const UINT64 bytes = pool == D3DPOOL_DEFAULT ? 6 * ChainBytes(*FindFormat(format), edge, edge, 1, levels) : 0;
    if (!Charge(bytes)) return D3DERR_OUTOFVIDEOMEMORY;
    return Out<IDirect3DCubeTexture9>(texture, new CubeTexture(this, edge, levels, usage, format, pool, bytes));
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   HANDLE* shared) {
    PELAGOR_D3D_CALL(CreateVertexBuffer, "%u,%u,%u,%u", length, usage, fvf, DWORD(pool));
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Comparing with the system-memory pool leaves scratch out, as it is the next value after it;
    // textures do allow scratch.
    if (shared || length == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = Injected(D3DCall::CreateVertexBuffer); FAILED(hr)) return hr;
    const UINT64 bytes = pool == D3DPOOL_DEFAULT ? length : 0;
    if (!Charge(bytes)) return D3DERR_OUTOFVIDEOMEMORY;
    // Filled by position, so the values must stay in the structure's order: format, type, usage,
    // pool, size and vertex format.
    const D3DVERTEXBUFFER_DESC desc{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    return Out<IDirect3DVertexBuffer9>(buffer, new VertexBuffer(this, "vertexbuffer", desc, bytes));
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* shared) {
    PELAGOR_D3D_CALL(CreateIndexBuffer, "%u,%u,%u,%u", length, usage, DWORD(format), DWORD(pool));
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (shared || length == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    // An index is 16 or 32 bits wide; no other format is accepted, whatever the device's format
    // support.
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = Injected(D3DCall::CreateIndexBuffer); FAILED(hr)) return hr;
    const UINT64 bytes = pool == D3DPOOL_DEFAULT ? length : 0;
    if (!Charge(bytes)) return D3DERR_OUTOFVIDEOMEMORY;
    const D3DINDEXBUFFER_DESC desc{format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    return Out<IDirect3DIndexBuffer9>(buffer, new IndexBuffer(this, "indexbuffer", desc, bytes));
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD,
                                   BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) {
    PELAGOR_D3D_CALL(CreateRenderTarget, "%u,%u,%u", width, height, DWORD(format));
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (shared || width == 0 || height == 0 || multiSample != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = Injected(D3DCall::CreateRenderTarget); FAILED(hr)) return hr;
    // The format has to pass this test before the lookup below is dereferenced without a null
    // check.
    if (!Direct3D::FormatUsable(format, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE)) return D3DERR_INVALIDCALL;
    const UINT64 bytes = LevelBytes(*FindFormat(format), width, height);
    if (!Charge(bytes)) return D3DERR_OUTOFVIDEOMEMORY;
    const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multiSample, 0,
                               width, height};
    // BOOL is an integer, so the comparison turns any non-zero value into true.
    return Out<IDirect3DSurface9>(surface, new Surface(this, desc, bytes, lockable != FALSE));
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD, BOOL, IDirect3DSurface9** surface, HANDLE* shared) {
    PELAGOR_D3D_CALL(CreateDepthStencilSurface, "%u,%u,%u", width, height, DWORD(format));
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (shared || width == 0 || height == 0 || multiSample != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = Injected(D3DCall::CreateDepthStencilSurface); FAILED(hr)) return hr;
    // Depth formats are tested directly here, without FormatUsable: the format must be a depth
    // format and must not be one that FormatRefused turns down.
    if (!IsDepthFormat(format) || FormatRefused(format)) return D3DERR_INVALIDCALL;
    const UINT64 bytes = LevelBytes(*FindFormat(format), width, height);
    if (!Charge(bytes)) return D3DERR_OUTOFVIDEOMEMORY;
    const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample, 0,
                               width, height};
    return Out<IDirect3DSurface9>(surface, new Surface(this, desc, bytes, true));
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* shared) {
    PELAGOR_D3D_CALL(CreateOffscreenPlainSurface, "%u,%u,%u,%u", width, height, DWORD(format), DWORD(pool));
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (shared || width == 0 || height == 0 || pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    if (const HRESULT hr = Injected(D3DCall::CreateOffscreenPlainSurface); FAILED(hr)) return hr;
    // Depth formats are excluded separately, since a plain surface passes no usage flag that would
    // tell them apart.
    if (!Direct3D::FormatUsable(format, 0, D3DRTYPE_SURFACE) || IsDepthFormat(format)) return D3DERR_INVALIDCALL;
    const FormatInfo& f = *FindFormat(format);
    if (f.kind == FormatKind::Compressed && (width % 4 || height % 4)) return D3DERR_INVALIDCALL;
    const UINT64 bytes = pool == D3DPOOL_DEFAULT ? LevelBytes(f, width, height) : 0;
    if (!Charge(bytes)) return D3DERR_OUTOFVIDEOMEMORY;
    const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    return Out<IDirect3DSurface9>(surface, new Surface(this, desc, bytes, true));
}

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
    PELAGOR_D3D_CALL(CreateVertexShader, "%s", "");
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    // ShaderCode reads through the pointer at once, so null must be refused before it is called.
    if (!function) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = Injected(D3DCall::CreateVertexShader); FAILED(hr)) return hr;
    DWORD version = 0;
    std::vector<DWORD> code = ShaderCode(function, true, GetHooks().caps.VertexShaderVersion, version);
    // An empty result stands for each way the code can be unsuitable: bad blob, no measurable end,
    // wrong kind or too high a version. They all give the same error.
    if (code.empty()) return D3DERR_INVALIDCALL;
    return Out<IDirect3DVertexShader9>(shader, new VertexShader(this, "vertexshader", std::move(code), version));
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
    PELAGOR_D3D_CALL(CreatePixelShader, "%s", "");
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if (!function) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = Injected(D3DCall::CreatePixelShader); FAILED(hr)) return hr;
    DWORD version = 0;
    // Passing false asks for a pixel shader, and the limit comes from the pixel shader cap, which
    // is separate from the vertex one.
    std::vector<DWORD> code = ShaderCode(function, false, GetHooks().caps.PixelShaderVersion, version);
    if (code.empty()) return D3DERR_INVALIDCALL;
    return Out<IDirect3DPixelShader9>(shader, new PixelShader(this, "pixelshader", std::move(code), version));
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) {
    PELAGOR_D3D_CALL(CreateVertexDeclaration, "%s", "");
    if (!declaration) return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    if (!elements) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = Injected(D3DCall::CreateVertexDeclaration); FAILED(hr)) return hr;
    std::vector<D3DVERTEXELEMENT9> list;
    // The smaller of the two limits wins, so raising the cap beyond kStreams does not let a
    // declaration name a stream past kStreams.
    const UINT streams = std::min<UINT>(GetHooks().caps.MaxStreams, kStreams);
    if (!ValidDeclaration(elements, streams, list)) return D3DERR_INVALIDCALL;
    // The list is moved in with its end marker, so the declaration has its own copy and does not
    // depend on the caller's array.
    return Out<IDirect3DVertexDeclaration9>(declaration, new VertexDeclaration(this, std::move(list)));
}

}  // namespace platform::d3d9
