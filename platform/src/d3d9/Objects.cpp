/*
 * Implements the objects that a device hands out: surfaces, the three kinds of texture, vertex and
 * index buffers, shaders and vertex declarations. Their shared base registers an object with its
 * device on construction and unregisters it on destruction. Pixels and buffer bytes lie in
 * ordinary memory, and a lock checks its arguments and state before it returns a pointer into
 * them. The levels of 2D and cube textures are Surface objects that the texture owns and that pass
 * reference counting on to it. Buffers raise a version on unlock, which tells IndexBuffer when its
 * remembered index ranges are stale.
 */
#include "d3d9/Objects.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "d3d9/Device.h"

namespace platform::d3d9 {

// --- DeviceChild ---

DeviceChild::DeviceChild(Device* device, const char* kind, D3DPOOL pool, UINT64 videoBytes)
    : m_device(device), m_kind(kind), m_pool(pool), m_videoBytes(videoBytes) {
    // Texture levels pass a null device and are not registered here; the texture that holds them
    // is.
    if (m_device) m_device->Register(this);
}

DeviceChild::~DeviceChild() {
    if (m_device) m_device->Unregister(this);
}

// On success the caller owns a reference to the device and must release it. Without a device the
// output is set to null and the call fails.
HRESULT DeviceChild::GetOwnerDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    *device = m_device;
    if (!m_device) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    return D3D_OK;
}

// --- Surface ---

Surface::Surface(Device* device, const D3DSURFACE_DESC& desc, UINT64 videoBytes, bool lockable)
    : ResourceObject(device, "surface", desc.Pool, videoBytes),
      m_owner(device),
      m_desc(desc),
      m_format(FindFormat(desc.Format)),
      m_pitch(RowPitch(*m_format, desc.Width)),
      m_bits(LevelBytes(*m_format, desc.Width, desc.Height)),
      m_lockable(lockable) {}

// Makes a texture level. It reports no video memory of its own, as the texture is given the bytes
// for all its levels. The format must be one that FindFormat knows, because the result is
// dereferenced at once, and m_format must stay declared before m_pitch and m_bits, which are
// computed from it.
Surface::Surface(IDirect3DBaseTexture9* container, const D3DSURFACE_DESC& desc, UINT face, UINT level)
    : ResourceObject(nullptr, "level", desc.Pool, 0),
      m_container(container),
      m_face(face),
      m_level(level),
      m_desc(desc),
      m_format(FindFormat(desc.Format)),
      m_pitch(RowPitch(*m_format, desc.Width)),
      m_bits(LevelBytes(*m_format, desc.Width, desc.Height)) {}

Surface::~Surface() {
    // Runs while the surface's members still exist, so Forget can still look at them.
    if (m_newerIn) m_newerIn->Forget(*this);
}

// A level has no lifetime of its own: references to it count on the texture, so holding one level
// keeps the whole texture alive, and releasing a level never deletes just that level.
ULONG Surface::AddRef() { return m_container ? m_container->AddRef() : ResourceObject::AddRef(); }
ULONG Surface::Release() { return m_container ? m_container->Release() : ResourceObject::Release(); }

HRESULT Surface::GetDevice(IDirect3DDevice9** device) {
    return m_container ? m_container->GetDevice(device) : GetOwnerDevice(device);
}

bool Surface::Implements(REFIID riid) const {
    return riid == IID_IDirect3DSurface9 || riid == IID_IDirect3DResource9;
}

// A level asks its texture for the interface, while a surface that stands alone asks its device.
HRESULT Surface::GetContainer(REFIID riid, void** container) {
    if (!container) return D3DERR_INVALIDCALL;
    if (m_container) return m_container->QueryInterface(riid, container);
    IDirect3DDevice9* device = nullptr;
    if (FAILED(GetOwnerDevice(&device))) {
        *container = nullptr;
        return E_NOINTERFACE;
    }
    const HRESULT hr = device->QueryInterface(riid, container);
    // Gives back the reference from GetOwnerDevice. A successful QueryInterface has added one of
    // its own for the caller.
    device->Release();
    return hr;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

// Checks the rectangle and works out pitch and pointer, but neither tests nor sets the locked
// state; Surface::LockRect does that around it. The output pointer must not be null.
HRESULT LockRectangle(Surface& surface, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
    const D3DSURFACE_DESC& d = surface.Desc();
    const FormatInfo& f = surface.Format();
    size_t offset = 0;
    if (rect) {
        // Negative edges are refused before the casts to UINT, which would turn them into huge
        // values. Empty and reversed rectangles fail as well.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            UINT(rect->right) > d.Width || UINT(rect->bottom) > d.Height)
            return D3DERR_INVALIDCALL;
        // Block formats lock whole blocks only.
        if (rect->left % LONG(f.blockWidth) || rect->top % LONG(f.blockHeight)) return D3DERR_INVALIDCALL;
        // Counts in blocks, not pixels. With 4x4 blocks of 8 bytes and a pitch of 128, left 8 and
        // top 4 give 1 * 128 + 2 * 8 = 144.
        offset = size_t(rect->top / LONG(f.blockHeight)) * surface.Pitch() +
                 size_t(rect->left / LONG(f.blockWidth)) * f.blockBytes;
    }
    out->Pitch = INT(surface.Pitch());
    // A read-only lock takes its pointer from Texels(), so Bits() is called just for locks that
    // may write. The cast is needed because pBits is not const.
    out->pBits = (flags & D3DLOCK_READONLY ? const_cast<uint8_t*>(surface.Texels()) : surface.Bits()) + offset;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    if (!lockedRect) return D3DERR_INVALIDCALL;
    // Comes before the state checks, so an injected failure is used up even by a lock that would
    // have been refused anyway.
    if (const HRESULT hr = Injected(D3DCall::LockRect); FAILED(hr)) return hr;
    if (m_locked || !m_lockable) return D3DERR_INVALIDCALL;
    // A depth-stencil surface in the default pool that stands alone can be locked in the lockable
    // formats alone. Texture levels skip this test.
    if (!m_container && m_desc.Pool == D3DPOOL_DEFAULT && (m_desc.Usage & D3DUSAGE_DEPTHSTENCIL) &&
        m_desc.Format != D3DFMT_D16_LOCKABLE && m_desc.Format != D3DFMT_D32F_LOCKABLE &&
        m_desc.Format != D3DFMT_D32_LOCKABLE && m_desc.Format != D3DFMT_S8_LOCKABLE)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = LockRectangle(*this, lockedRect, rect, flags);
    // Set on success alone, so a failed lock needs no unlock and does not block the next try.
    if (SUCCEEDED(hr)) m_locked = true;
    return hr;
}

HRESULT Surface::UnlockRect() {
    if (!m_locked) return D3DERR_INVALIDCALL;
    m_locked = false;
    return D3D_OK;
}

// --- Textures ---

namespace {

// Fields not set here, such as the multisample quality, stay zero.
D3DSURFACE_DESC LevelDesc(UINT width, UINT height, UINT level, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
    D3DSURFACE_DESC d{};
    d.Format = format;
    d.Type = D3DRTYPE_SURFACE;
    d.Usage = usage;
    d.Pool = pool;
    d.MultiSampleType = D3DMULTISAMPLE_NONE;
    d.Width = MipSize(width, level);
    d.Height = MipSize(height, level);
    return d;
}

// Returns the previous value, as SetLOD must, and changes it for managed textures alone. With 4
// levels a request for 9 is stored as 3. There must be at least one level, or levels - 1 would
// wrap around.
DWORD ClampLod(DWORD lod, DWORD levels, D3DPOOL pool, DWORD* current) {
    const DWORD old = *current;
    if (pool == D3DPOOL_MANAGED) *current = lod < levels ? lod : levels - 1;
    return old;
}

}  // namespace

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                 UINT64 videoBytes)
    : ResourceObject(device, "texture", pool, videoBytes) {
    for (UINT i = 0; i < levels; ++i) {
        // The texture owns these raw pointers. Passing itself as the container is what makes the
        // level forward AddRef and Release to it.
        m_levels.push_back(new Surface(this, LevelDesc(width, height, i, usage, format, pool), 0, i));
        m_levels.back()->SetDevice(device);
    }
}

Texture::~Texture() {
    // Deleted directly, because Release on a level would go back to the reference count of this
    // texture.
    for (Surface* s : m_levels) delete s;
}

bool Texture::Implements(REFIID riid) const {
    return riid == IID_IDirect3DTexture9 || riid == IID_IDirect3DBaseTexture9 || riid == IID_IDirect3DResource9;
}

DWORD Texture::SetLOD(DWORD lod) { return ClampLod(lod, GetLevelCount(), Pool(), &m_lod); }

HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) {
    if (filter == D3DTEXF_NONE) return D3DERR_INVALIDCALL;
    m_autoGenFilter = filter;
    return D3D_OK;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    Surface* s = Level(level);
    return s ? s->GetDesc(desc) : D3DERR_INVALIDCALL;
}

// The reference taken for the caller lands on the texture, through Surface::AddRef. A level that
// does not exist sets the output to null and fails.
HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = Level(level);
    if (!*surface) return D3DERR_INVALIDCALL;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    Surface* s = Level(level);
    if (!s) return D3DERR_INVALIDCALL;
    // Default-pool textures are lockable only when dynamic.
    if (Pool() == D3DPOOL_DEFAULT && !(s->Desc().Usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    // The null check, the injected failure and the one-lock-at-a-time rule are left to the
    // surface, so each level is locked independently of the others.
    return s->LockRect(lockedRect, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
    Surface* s = Level(level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

CubeTexture::CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                         UINT64 videoBytes)
    : ResourceObject(device, "cubetexture", pool, videoBytes), m_levelCount(levels) {
    // Stores all levels of one face before the next face: with 3 levels, face 2 level 1 is entry 2
    // * 3 + 1 = 7. Code that indexes m_faces depends on this order.
    for (UINT face = 0; face < 6; ++face)
        for (UINT i = 0; i < levels; ++i) {
            m_faces.push_back(new Surface(this, LevelDesc(edge, edge, i, usage, format, pool), face, i));
            m_faces.back()->SetDevice(device);
        }
}

CubeTexture::~CubeTexture() {
    for (Surface* s : m_faces) delete s;
}

bool CubeTexture::Implements(REFIID riid) const {
    return riid == IID_IDirect3DCubeTexture9 || riid == IID_IDirect3DBaseTexture9 || riid == IID_IDirect3DResource9;
}

DWORD CubeTexture::SetLOD(DWORD lod) { return ClampLod(lod, m_levelCount, Pool(), &m_lod); }

HRESULT CubeTexture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) {
    if (filter == D3DTEXF_NONE) return D3DERR_INVALIDCALL;
    m_autoGenFilter = filter;
    return D3D_OK;
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    // Face 0 can answer for the whole cube, since all six faces are built with the same
    // description at a given level.
    Surface* s = Face(0, level);
    return s ? s->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = Face(UINT(face), level);
    if (!*surface) return D3DERR_INVALIDCALL;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                              DWORD flags) {
    Surface* s = Face(UINT(face), level);
    if (!s) return D3DERR_INVALIDCALL;
    // The same rule as for 2D textures: in the default pool, a texture must be dynamic to be
    // locked.
    if (Pool() == D3DPOOL_DEFAULT && !(s->Desc().Usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    return s->LockRect(lockedRect, rect, flags);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    Surface* s = Face(UINT(face), level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

// Unlike the other textures, the levels here are plain records with their own bytes and locked
// flag, not Surface objects, so there is nothing to delete by hand.
VolumeTexture::VolumeTexture(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                             D3DFORMAT format, D3DPOOL pool, UINT64 videoBytes)
    : ResourceObject(device, "volumetexture", pool, videoBytes), m_format(FindFormat(format)) {
    for (UINT i = 0; i < levels; ++i) {
        Level l;
        l.desc = {format, D3DRTYPE_VOLUME, usage, pool, MipSize(width, i), MipSize(height, i), MipSize(depth, i)};
        l.rowPitch = RowPitch(*m_format, l.desc.Width);
        l.slicePitch = l.rowPitch * RowCount(*m_format, l.desc.Height);
        // The cast makes the product size_t, so on a 64-bit build a large volume does not overflow
        // 32 bits.
        l.bits.resize(size_t(l.slicePitch) * l.desc.Depth);
        m_levels.push_back(std::move(l));
    }
}

bool VolumeTexture::Implements(REFIID riid) const {
    return riid == IID_IDirect3DVolumeTexture9 || riid == IID_IDirect3DBaseTexture9 || riid == IID_IDirect3DResource9;
}

DWORD VolumeTexture::SetLOD(DWORD lod) { return ClampLod(lod, GetLevelCount(), Pool(), &m_lod); }

HRESULT VolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) {
    if (!desc || level >= m_levels.size()) return D3DERR_INVALIDCALL;
    *desc = m_levels[level].desc;
    return D3D_OK;
}

// Takes no notice of the lock flags. The version goes up at the lock, whereas buffers raise theirs
// at the unlock.
HRESULT VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* out, const D3DBOX* box, DWORD) {
    if (!out || level >= m_levels.size()) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = Injected(D3DCall::LockBox); FAILED(hr)) return hr;
    Level& l = m_levels[level];
    if (l.locked || (Pool() == D3DPOOL_DEFAULT && !(l.desc.Usage & D3DUSAGE_DYNAMIC))) return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (box) {
        // The box fields are unsigned, so no test for negative values is needed. The left and top
        // edges must lie on block boundaries; the right and bottom edges need not.
        if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back ||
            box->Right > l.desc.Width || box->Bottom > l.desc.Height || box->Back > l.desc.Depth ||
            box->Left % m_format->blockWidth || box->Top % m_format->blockHeight)
            return D3DERR_INVALIDCALL;
        // Whole slices, then rows of blocks, then blocks. With one-pixel blocks of 4 bytes, a row
        // pitch of 64 and a slice pitch of 1024, front 1, top 2 and left 3 give 1024 + 128 + 12 =
        // 1164.
        offset = size_t(box->Front) * l.slicePitch + size_t(box->Top / m_format->blockHeight) * l.rowPitch +
                 size_t(box->Left / m_format->blockWidth) * m_format->blockBytes;
    }
    out->RowPitch = INT(l.rowPitch);
    out->SlicePitch = INT(l.slicePitch);
    out->pBits = l.bits.data() + offset;
    l.locked = true;
    ++m_version;
    return D3D_OK;
}

HRESULT VolumeTexture::UnlockBox(UINT level) {
    if (level >= m_levels.size() || !m_levels[level].locked) return D3DERR_INVALIDCALL;
    m_levels[level].locked = false;
    return D3D_OK;
}

// --- Buffers ---

uint8_t* AllocateBufferBytes(UINT size, size_t& mapped) {
    // Buffers of 1 MiB (1048576 bytes) or more get their own mapping and smaller ones come from
    // the heap. Both kinds start out zeroed. `mapped` tells FreeBufferBytes which kind it has, so
    // it must be kept with the pointer.
    constexpr size_t kMapFrom = 1 << 20;
    mapped = 0;
    if (size >= kMapFrom) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A failed mapping is not an error yet: `mapped` stays 0 and the heap is tried next.
        if (p != MAP_FAILED) {
            mapped = size;
            return static_cast<uint8_t*>(p);
        }
    }
    // A size of 0 still asks for one byte, so a null result can only mean that memory ran out.
    auto* p = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    if (!p) throw std::bad_alloc();
    return p;
}

void FreeBufferBytes(uint8_t* bytes, size_t mapped) {
    if (!bytes) return;
    if (mapped) munmap(bytes, mapped);
    else std::free(bytes);
}

template <class I, class Desc>
HRESULT Buffer<I, Desc>::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    if (const HRESULT hr = Injected(D3DCall::LockBuffer); FAILED(hr)) return hr;
    // Offset and size 0 lock the whole buffer.
    if (offset == 0 && size == 0) size = Size();
    // The offset is tested first so that the subtraction cannot wrap. In a buffer of 100 bytes,
    // offset 90 with size 20 fails because 20 > 10.
    if (offset > Size() || size > Size() - offset) return D3DERR_INVALIDCALL;
    if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !(m_desc.Usage & D3DUSAGE_DYNAMIC))
        flags &= ~DWORD(D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE);  // ignored, as documented, on static buffers
    // Locks are counted, so a buffer can be locked again before it is unlocked, unlike a surface.
    ++m_locks;
    // Both ranges grow to one span around all the locks so far: locking 0 to 16 and then 64 to 96
    // gives 0 to 96, with the gap included.
    m_changedBegin = std::min(m_changedBegin, offset);
    m_changedEnd = std::max(m_changedEnd, offset + size);
    m_writtenBegin = std::min(m_writtenBegin, offset);
    m_writtenEnd = std::max(m_writtenEnd, offset + size);
    *data = m_bytes.get() + offset;
    return D3D_OK;
}

template <class I, class Desc>
HRESULT Buffer<I, Desc>::Unlock() {
    if (m_locks == 0) return D3DERR_INVALIDCALL;
    --m_locks;
    // Raised once the caller has finished with the pointer, so that ranges IndexRange worked out
    // earlier no longer match.
    ++m_version;
    return D3D_OK;
}

// The member bodies are in this source file, so other files link against these instantiations. A
// further buffer type needs its own line here.
template class Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

bool VertexBuffer::Implements(REFIID riid) const {
    return riid == IID_IDirect3DVertexBuffer9 || riid == IID_IDirect3DResource9;
}

// With a count of 0 the result is low at the type's maximum (65535 for 16-bit indices) and high at
// 0, so low > high marks an empty range.
void IndexExtent(const uint8_t* data, UINT count, bool wide, UINT& low, UINT& high) {
    const auto scan = [&](auto size) {
        using Index = decltype(size);
        Index lo = std::numeric_limits<Index>::max(), hi = 0;
        for (UINT i = 0; i < count; ++i) {
            Index v;
            // Copied byte by byte because the data need not be aligned for the index type.
            std::memcpy(&v, data + size_t(i) * sizeof(Index), sizeof(Index));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        low = lo;
        high = hi;
    };
    if (wide) scan(uint32_t{});
    else scan(uint16_t{});
}

// Remembers scans in a table with one entry per slot; a different range that falls in the same
// slot overwrites the old one. The caller must keep start + count inside the buffer. Although
// const, it writes to the table, so two threads must not call it on one buffer at once.
void IndexBuffer::IndexRange(UINT start, UINT count, UINT& low, UINT& high) const {
    if (!m_ranges) m_ranges = std::make_unique<Range[]>(size_t(1) << kRangeBits);
    // The products wrap modulo 2^32, and the top kRangeBits bits of the sum pick the slot, so the
    // index stays below the table size.
    Range& r = m_ranges[(start * 0x9E3779B1u + count * 0x85EBCA77u) >> (32 - kRangeBits)];
    if (r.version != Version() || r.start != start || r.count != count) {
        const bool wide = Description().Format == D3DFMT_INDEX32;
        r = {Version(), start, count, 0, 0};
        // Turns the first index into bytes: start 6 is byte 12 with 16-bit indices and byte 24
        // with 32-bit ones.
        IndexExtent(Bytes() + size_t(start) * (wide ? 4 : 2), count, wide, r.low, r.high);
    }
    low = r.low;
    high = r.high;
}

bool IndexBuffer::Implements(REFIID riid) const {
    return riid == IID_IDirect3DIndexBuffer9 || riid == IID_IDirect3DResource9;
}

// --- Shaders and declarations ---

template <class I>
HRESULT Shader<I>::GetFunction(void* data, UINT* sizeOfData) {
    // Meant to be called twice: with null data it reports the size, then it copies. A buffer that
    // is too small fails with neither the data nor the size written.
    if (!sizeOfData) return D3DERR_INVALIDCALL;
    const UINT bytes = UINT(m_tokens.size() * sizeof(DWORD));
    if (data) {
        if (*sizeOfData < bytes) return D3DERR_INVALIDCALL;
        std::memcpy(data, m_tokens.data(), bytes);
    }
    *sizeOfData = bytes;
    return D3D_OK;
}

// These specialisations must stand before the explicit instantiations below, which would otherwise
// use the general template first.
template <>
bool Shader<IDirect3DVertexShader9>::Implements(REFIID riid) const {
    return riid == IID_IDirect3DVertexShader9;
}
template <>
bool Shader<IDirect3DPixelShader9>::Implements(REFIID riid) const {
    return riid == IID_IDirect3DPixelShader9;
}
template class Shader<IDirect3DVertexShader9>;
template class Shader<IDirect3DPixelShader9>;

// Unlike Shader::GetFunction, it does not read the count as a capacity. The caller must provide
// room for all elements, which a first call with null elements reports.
HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) {
    if (!numElements) return D3DERR_INVALIDCALL;
    if (elements) std::memcpy(elements, m_elements.data(), m_elements.size() * sizeof(D3DVERTEXELEMENT9));
    *numElements = UINT(m_elements.size());
    return D3D_OK;
}

bool VertexDeclaration::Implements(REFIID riid) const { return riid == IID_IDirect3DVertexDeclaration9; }

// Indexed by the D3DDECLTYPE value: FLOAT3 is 2 and gives 12 bytes. Values past the table, such as
// D3DDECLTYPE_UNUSED (17), give 0.
UINT DeclTypeSize(BYTE type) {
    static const UINT kSizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < sizeof kSizes / sizeof kSizes[0] ? kSizes[type] : 0;
}

}  // namespace platform::d3d9
