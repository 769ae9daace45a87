#pragma once
// The objects a reference device creates: surfaces, textures, buffers, shaders and declarations.
#include <memory>
#include <vector>

#include "d3d9/Formats.h"
#include "platform/Direct3D9.h"

namespace platform::d3d9 {

class Device;
class Surface;

// Pools the CPU reads back into (front-buffer copies): system memory and scratch.
inline bool CpuPool(D3DPOOL pool) { return pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH; }

// What a drawing back end keeps of a resource (a GL texture or buffer), dropped with the resource.
class BackendCopy {
public:
    virtual ~BackendCopy() = default;
};

// A back end that drew into a surface holds its newest texels until the device needs the memory.
class TexelSource {
public:
    virtual void Fetch(Surface& surface) = 0;
    virtual void Forget(Surface& surface) = 0;

protected:
    ~TexelSource() = default;
};

// Bookkeeping for everything a device creates. The device is not referenced: when it goes away
// first, the object lives on orphaned (its memory stays valid until its last Release).
class DeviceChild {
public:
    DeviceChild(Device* device, const char* kind, D3DPOOL pool, UINT64 videoBytes);
    virtual ~DeviceChild();
    DeviceChild(const DeviceChild&) = delete;
    DeviceChild& operator=(const DeviceChild&) = delete;

    Device* OwnerDevice() const { return m_device; }
    const char* Kind() const { return m_kind; }
    D3DPOOL Pool() const { return m_pool; }
    UINT64 VideoBytes() const { return m_videoBytes; }
    void Orphan() { m_device = nullptr; }
    HRESULT GetOwnerDevice(IDirect3DDevice9** device);
    BackendCopy* Copy() const { return m_copy.get(); }
    void SetCopy(std::unique_ptr<BackendCopy> copy) { m_copy = std::move(copy); }

private:
    std::unique_ptr<BackendCopy> m_copy;
    Device* m_device;
    const char* m_kind;
    D3DPOOL m_pool;
    UINT64 m_videoBytes;
};

// Reference count and QueryInterface for a device child implementing interface I.
template <class I>
class ChildObject : public I, public DeviceChild {
public:
    using DeviceChild::DeviceChild;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || Implements(riid)) {
            *object = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG RefCount() const { return m_refs; }

protected:
    virtual bool Implements(REFIID riid) const = 0;
    std::atomic<ULONG> m_refs{1};
};

// Resource methods common to textures, surfaces and buffers.
template <class I>
class ResourceObject : public ChildObject<I> {
public:
    using ChildObject<I>::ChildObject;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return this->GetOwnerDevice(device); }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override {
        const DWORD old = m_priority;
        if (this->Pool() == D3DPOOL_MANAGED) m_priority = priority;
        return old;
    }
    DWORD STDMETHODCALLTYPE GetPriority() override { return m_priority; }
    void STDMETHODCALLTYPE PreLoad() override {}

private:
    DWORD m_priority = 0;
};

// One 2-D image in memory: a level of a texture or cube face, or a stand-alone surface.
// A level's reference count is its container's, as documented.
class Surface final : public ResourceObject<IDirect3DSurface9> {
public:
    // Stand-alone surface (render target, depth stencil, offscreen plain, back buffer).
    Surface(Device* device, const D3DSURFACE_DESC& desc, UINT64 videoBytes, bool lockable);
    // Level of a texture; `container` holds the count.
    Surface(IDirect3DBaseTexture9* container, const D3DSURFACE_DESC& desc, UINT face = 0, UINT level = 0);
    ~Surface() override;

    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** container) override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;

    const D3DSURFACE_DESC& Desc() const { return m_desc; }
    const FormatInfo& Format() const { return *m_format; }
    UINT Pitch() const { return m_pitch; }
    // Memory for reading: texels a back end drew are fetched first.
    const uint8_t* Texels() {
        FetchPending();
        return m_bits.data();
    }
    // Memory for writing: also tells a back end its copy is stale.
    uint8_t* Bits() {
        FetchPending();
        ++m_version;
        return m_bits.data();
    }
    size_t ByteSize() const { return m_bits.size(); }
    bool Locked() const { return m_locked; }
    bool IsLevel() const { return m_container != nullptr; }
    void SetDevice(Device* device) { m_owner = device; }

    // For back ends: the memory as it is, its version (bumped by every write access), and where
    // newer texels are held.
    uint8_t* RawBits() { return m_bits.data(); }
    UINT64 Version() const { return m_version; }
    void SetNewerIn(TexelSource* source) { m_newerIn = source; }
    bool NewerElsewhere() const { return m_newerIn != nullptr; }
    IDirect3DBaseTexture9* Container() const { return m_container; }
    UINT FaceIndex() const { return m_face; }
    UINT LevelIndex() const { return m_level; }

protected:
    bool Implements(REFIID riid) const override;

private:
    void FetchPending() {
        if (m_newerIn) {
            TexelSource* source = m_newerIn;
            m_newerIn = nullptr;
            source->Fetch(*this);
        }
    }

    IDirect3DBaseTexture9* m_container = nullptr;
    Device* m_owner = nullptr;  // device of a level (through its container)
    UINT m_face = 0, m_level = 0;
    UINT64 m_version = 1;
    TexelSource* m_newerIn = nullptr;
    D3DSURFACE_DESC m_desc;
    const FormatInfo* m_format;
    UINT m_pitch;
    std::vector<uint8_t> m_bits;
    bool m_lockable = true;
    bool m_locked = false;
};

// Checks a lock rectangle against a surface and returns the byte offset of its first texel.
HRESULT LockRectangle(Surface& surface, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags);

class Texture final : public ResourceObject<IDirect3DTexture9> {
public:
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
            UINT64 videoBytes);
    ~Texture() override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD STDMETHODCALLTYPE SetLOD(DWORD lod) override;
    DWORD STDMETHODCALLTYPE GetLOD() override { return m_lod; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return DWORD(m_levels.size()); }
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return m_autoGenFilter; }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override {}
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT*) override { return D3D_OK; }

    Surface* Level(UINT level) { return level < m_levels.size() ? m_levels[level] : nullptr; }

protected:
    bool Implements(REFIID riid) const override;

private:
    std::vector<Surface*> m_levels;
    DWORD m_lod = 0;
    D3DTEXTUREFILTERTYPE m_autoGenFilter = D3DTEXF_LINEAR;
};

class CubeTexture final : public ResourceObject<IDirect3DCubeTexture9> {
public:
    CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                UINT64 videoBytes);
    ~CubeTexture() override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD STDMETHODCALLTYPE SetLOD(DWORD lod) override;
    DWORD STDMETHODCALLTYPE GetLOD() override { return m_lod; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return m_levelCount; }
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return m_autoGenFilter; }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override {}
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                                       DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }

    Surface* Face(UINT face, UINT level) {
        return face < 6 && level < m_levelCount ? m_faces[face * m_levelCount + level] : nullptr;
    }

protected:
    bool Implements(REFIID riid) const override;

private:
    UINT m_levelCount;
    std::vector<Surface*> m_faces;  // face-major
    DWORD m_lod = 0;
    D3DTEXTUREFILTERTYPE m_autoGenFilter = D3DTEXF_LINEAR;
};

class VolumeTexture final : public ResourceObject<IDirect3DVolumeTexture9> {
public:
    VolumeTexture(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                  D3DPOOL pool, UINT64 videoBytes);
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    DWORD STDMETHODCALLTYPE SetLOD(DWORD lod) override;
    DWORD STDMETHODCALLTYPE GetLOD() override { return m_lod; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return DWORD(m_levels.size()); }
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3DERR_INVALIDCALL; }
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return D3DTEXF_NONE; }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override {}
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockBox(UINT level, D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockBox(UINT level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyBox(const D3DBOX*) override { return D3D_OK; }

    // For back ends.
    const FormatInfo& Format() const { return *m_format; }
    const D3DVOLUME_DESC& Desc(UINT level) const { return m_levels[level].desc; }
    UINT RowPitchOf(UINT level) const { return m_levels[level].rowPitch; }
    UINT SlicePitchOf(UINT level) const { return m_levels[level].slicePitch; }
    const uint8_t* LevelBits(UINT level) const { return m_levels[level].bits.data(); }
    UINT64 Version() const { return m_version; }

protected:
    bool Implements(REFIID riid) const override;

private:
    struct Level {
        D3DVOLUME_DESC desc;
        UINT rowPitch, slicePitch;
        std::vector<uint8_t> bits;
        bool locked = false;
    };
    const FormatInfo* m_format;
    std::vector<Level> m_levels;
    DWORD m_lod = 0;
    UINT64 m_version = 1;
};

// Zeroed memory for a buffer. Large ones are mapped straight from the system, whose fresh pages are
// zero already and cost nothing until written: the heap would clear a reused block byte by byte.
uint8_t* AllocateBufferBytes(UINT size, size_t& mapped);
void FreeBufferBytes(uint8_t* bytes, size_t mapped);

// Vertex and index buffers share their memory and lock rules.
template <class I, class Desc>
class Buffer : public ResourceObject<I> {
public:
    Buffer(Device* device, const char* kind, const Desc& desc, UINT64 videoBytes)
        : ResourceObject<I>(device, kind, desc.Pool, videoBytes), m_desc(desc), m_bytes(ZeroedBytes(desc.Size)),
          m_size(desc.Size) {}
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE GetDesc(Desc* desc) override {
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = m_desc;
        return D3D_OK;
    }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return m_desc.Type; }
    const Desc& Description() const { return m_desc; }
    const uint8_t* Bytes() const { return m_bytes.get(); }
    UINT Size() const { return m_size; }
    unsigned LockCount() const { return m_locks; }
    // For back ends: bumped by every unlock; the bytes changed since the last TakeChanged.
    UINT64 Version() const { return m_version; }
    // Every byte ever locked lies in [begin, end): a new copy needs only those.
    void Written(UINT& begin, UINT& end) const {
        begin = m_writtenBegin;
        end = m_writtenEnd;
    }
    void TakeChanged(UINT& begin, UINT& end) {
        begin = m_changedBegin;
        end = m_changedEnd;
        m_changedBegin = m_size;
        m_changedEnd = 0;
    }

private:
    struct FreeBytes {
        size_t mapped = 0;  // bytes mapped from the system; 0: from the heap
        void operator()(uint8_t* p) const { FreeBufferBytes(p, mapped); }
    };
    static std::unique_ptr<uint8_t[], FreeBytes> ZeroedBytes(UINT size) {
        size_t mapped = 0;
        uint8_t* p = AllocateBufferBytes(size, mapped);
        return std::unique_ptr<uint8_t[], FreeBytes>(p, FreeBytes{mapped});
    }
    Desc m_desc;
    std::unique_ptr<uint8_t[], FreeBytes> m_bytes;
    UINT m_size;
    unsigned m_locks = 0;
    UINT64 m_version = 1;
    // Nothing written yet: a back end's first copy needs only what is written before it.
    UINT m_changedBegin = m_size, m_changedEnd = 0;
    UINT m_writtenBegin = m_size, m_writtenEnd = 0;
};

class VertexBuffer final : public Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC> {
public:
    using Buffer::Buffer;

protected:
    bool Implements(REFIID riid) const override;
};

// The smallest and largest of `count` (at least one) 16-bit, or with `wide` 32-bit, indices at `data`.
void IndexExtent(const uint8_t* data, UINT count, bool wide, UINT& low, UINT& high);

class IndexBuffer final : public Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC> {
public:
    using Buffer::Buffer;
    // The smallest and largest of `count` (at least one) indices from `start`, which must lie in
    // the buffer. Draws check their indices every frame: a range is read again only after the
    // bytes changed.
    void IndexRange(UINT start, UINT count, UINT& low, UINT& high) const;

protected:
    bool Implements(REFIID riid) const override;

private:
    struct Range {
        UINT64 version = 0;  // the bytes' version it was read at; 0: none
        UINT start = 0, count = 0, low = 0, high = 0;
    };
    static constexpr unsigned kRangeBits = 9;  // 512 ranges: the meshes a frame draws from one shared buffer
    mutable std::unique_ptr<Range[]> m_ranges;  // made at the first draw
};

// A shader is its code (assembled tokens or a compiled HLSL blob), kept whole for a back end to
// translate.
template <class I>
class Shader final : public ChildObject<I> {
public:
    Shader(Device* device, const char* kind, std::vector<DWORD> tokens, DWORD version)
        : ChildObject<I>(device, kind, D3DPOOL_DEFAULT, 0), m_tokens(std::move(tokens)), m_version(version) {}
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return this->GetOwnerDevice(device); }
    HRESULT STDMETHODCALLTYPE GetFunction(void* data, UINT* sizeOfData) override;
    const std::vector<DWORD>& Tokens() const { return m_tokens; }
    DWORD Version() const { return m_version; }

protected:
    bool Implements(REFIID riid) const override;

private:
    std::vector<DWORD> m_tokens;
    DWORD m_version;
};
using VertexShader = Shader<IDirect3DVertexShader9>;
using PixelShader = Shader<IDirect3DPixelShader9>;

class VertexDeclaration final : public ChildObject<IDirect3DVertexDeclaration9> {
public:
    VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
        : ChildObject(device, "declaration", D3DPOOL_DEFAULT, 0), m_elements(std::move(elements)) {}
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return GetOwnerDevice(device); }
    HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) override;
    // Elements including the end marker.
    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_elements; }

protected:
    bool Implements(REFIID riid) const override;

private:
    std::vector<D3DVERTEXELEMENT9> m_elements;
};

// Byte size of one element of a declaration type; 0 for an unknown type.
UINT DeclTypeSize(BYTE type);

}  // namespace platform::d3d9
