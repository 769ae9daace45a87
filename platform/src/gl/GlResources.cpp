/*
 * Keeps GL textures and buffers in step with Direct3D resources whose bytes stay in device memory.
 * Each resource carries its GL object as a backend copy: CopyOf fetches it, or drops one that
 * belongs to another context, and the callers of CopyOf make a missing one. Version numbers decide
 * what travels towards GL, as an upload happens when the version last sent differs from the
 * memory's. ReadBack goes the other way, through the context's read framebuffer. A caller gets a
 * texture and its slot from TextureOf before it calls Refresh, and bindings changed on the way are
 * not put back.
 */
#include "gl/GlResources.h"

#include "d3d9/Formats.h"
#include "d3d9/Hooks.h"

#include <cmath>
#include <cstring>

namespace platform::gl {
namespace {

using d3d9::FormatKind;

// Storage and parameters belong to the whole cube, but uploads and attachments need one face. GL
// numbers the six face targets in sequence in Direct3D's order, so face 2 gives
// GL_TEXTURE_CUBE_MAP_POSITIVE_Y.
GLenum FaceTarget(const GlTexture& t, UINT face) {
    return t.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : t.target;
}

// Creates the immutable storage of a texture for a format and size.
void Allocate(GlTexture& t, D3DFORMAT format, UINT width, UINT height, UINT depth, UINT levels) {
    t.format = FindGlFormat(format);
    const d3d9::FormatInfo* info = d3d9::FindFormat(format);
    const bool compressed = info && info->kind == FormatKind::Compressed;
    // True when GL can take the memory's bytes as they are. A transfer format of 0 stands both for
    // compressed blocks, which qualify, and for texels without a GL layout, which do not.
    const bool packed = t.format && (t.format->format != 0 || compressed);
    // A CPU rasteriser fetches decoded texels several times faster than it decodes blocks: it
    // gets the texels, at four to eight times the memory.
    const bool decode = compressed && t.context->Software() && d3d9::GetHooks().decodeBlocksForSoftware;
    // Depth formats with a table entry stay out of the ARGB path, since colour storage could not
    // serve as a depth attachment.
    t.converted = !t.format || (!packed && !t.format->depth) || decode;
    // Replacing the format here also steers later uploads: they test t.format->format for 0, so
    // decoded blocks go through the uncompressed calls.
    if (t.converted) t.format = &ConvertedFormat();
    t.levels = levels;
    glGenTextures(1, &t.name);
    glBindTexture(t.target, t.name);
    if (t.target == GL_TEXTURE_3D)
        glTexStorage3D(t.target, GLsizei(levels), t.format->internal, GLsizei(width), GLsizei(height), GLsizei(depth));
    else
        glTexStorage2D(t.target, GLsizei(levels), t.format->internal, GLsizei(width), GLsizei(height));
    // Levels count from 0, so a texture of 4 levels ends at level 3.
    glTexParameteri(t.target, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    if (!t.format->depth) glTexParameteriv(t.target, GL_TEXTURE_SWIZZLE_RGBA, t.format->swizzle);
}

// A texture that makes its own mip chain holds the whole chain in GL.
UINT GlLevels(const D3DSURFACE_DESC& d, UINT levels) {
    const d3d9::FormatInfo* info = d3d9::FindFormat(d.Format);
    if (!(d.Usage & D3DUSAGE_AUTOGENMIPMAP) || !info || info->kind == FormatKind::Compressed) return levels;
    // Counts halvings of the longer side down to 1: 256x64 gives 9 levels, and 300 also gives 9
    // (300, 150, 75, 37, 18, 9, 4, 2, 1).
    UINT full = 1;
    for (UINT size = d.Width > d.Height ? d.Width : d.Height; size > 1; size /= 2) ++full;
    return full;
}

// The child's copy in this context. A copy made by another device's context names nothing here
// (the child outlived that device, or is shared with it): it goes, and is made again here.
template <class T>
T* CopyOf(const std::shared_ptr<GlContext>& context, d3d9::DeviceChild& child) {
    // The cast is unchecked, so T must be the type stored for this kind of child: GlTexture for
    // textures and surfaces, GlBuffer for buffers.
    auto* copy = static_cast<T*>(child.Copy());
    if (!copy || copy->context == context) return copy;
    child.SetCopy(nullptr);  // deletes its names in its own context, made current for that
    // The deletion may have left the other context current, and the caller is about to create
    // names that must belong to this one.
    context->MakeCurrent();
    return nullptr;
}

// Finds or creates the copy with its storage, but uploads no texels. A null base, or one that is
// no DeviceChild, gives null; so does a kind none of the branches handles, because nothing is
// stored for the last lookup to find.
GlTexture* TextureFor(const std::shared_ptr<GlContext>& context, IDirect3DBaseTexture9* base) {
    auto* child = dynamic_cast<d3d9::DeviceChild*>(base);
    if (!child) return nullptr;
    if (auto* t = CopyOf<GlTexture>(context, *child)) return t;
    if (auto* tex = dynamic_cast<d3d9::Texture*>(base)) {
        const D3DSURFACE_DESC& d = tex->Level(0)->Desc();
        auto t = std::make_unique<GlTexture>(context, GL_TEXTURE_2D);
        const UINT levels = GlLevels(d, tex->GetLevelCount());
        Allocate(*t, d.Format, d.Width, d.Height, 1, levels);
        // True only when GL holds more levels than the device exposes, e.g. 9 against 1 for a
        // 256x256 texture that generates its chain.
        t->generateMips = levels > tex->GetLevelCount();
        // Slots start at version 0, so a level is first uploaded once its version differs from 0.
        t->uploaded.assign(levels, 0);
        child->SetCopy(std::move(t));
    } else if (auto* cube = dynamic_cast<d3d9::CubeTexture*>(base)) {
        const D3DSURFACE_DESC& d = cube->Face(0, 0)->Desc();
        auto t = std::make_unique<GlTexture>(context, GL_TEXTURE_CUBE_MAP);
        const UINT levels = GlLevels(d, cube->GetLevelCount());
        Allocate(*t, d.Format, d.Width, d.Height, 1, levels);
        t->generateMips = levels > cube->GetLevelCount();
        // Slots run face by face, counted in GL's levels: with 4 levels, face 2 level 1 is slot 2
        // * 4 + 1 = 9. TextureOf and SampledTexture use the same formula and must change with it.
        t->uploaded.assign(6 * levels, 0);
        child->SetCopy(std::move(t));
    } else if (auto* volume = dynamic_cast<d3d9::VolumeTexture*>(base)) {
        const D3DVOLUME_DESC& d = volume->Desc(0);
        auto t = std::make_unique<GlTexture>(context, GL_TEXTURE_3D);
        Allocate(*t, d.Format, d.Width, d.Height, d.Depth, volume->GetLevelCount());
        // A volume has one version for all its levels, so one slot is enough and a change sends
        // the whole volume again.
        t->uploaded.assign(1, 0);
        child->SetCopy(std::move(t));
    }
    return CopyOf<GlTexture>(context, *child);
}

// Texels of a format uploaded through ARGB (no GL twin, or blocks decoded) as D3DCOLORs, BGRA
// bytes in memory: `height` rows of `width` into `out`, read from rows (block rows) `pitch` apart.
void Convert(D3DFORMAT format, const uint8_t* bits, UINT pitch, UINT bytes, UINT width, UINT height, D3DCOLOR* out) {
    // For block formats `pitch` spans a row of blocks and `bytes` is not used; width and height
    // still count texels.
    if (d3d9::IsBlockFormat(format)) {
        d3d9::GetHooks().blockLevelsDecoded.fetch_add(1, std::memory_order_relaxed);
        return d3d9::DecodeBlocks(format, bits, pitch, width, height, out);
    }
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            d3d9::UnpackColor(format, bits + size_t(y) * pitch + size_t(x) * bytes, &out[size_t(y) * width + x]);
}

void UploadVolume(GlTexture& t, d3d9::VolumeTexture& v) {
    glBindTexture(GL_TEXTURE_3D, t.name);
    for (UINT level = 0; level < v.GetLevelCount(); ++level) {
        const D3DVOLUME_DESC& d = v.Desc(level);
        const uint8_t* bits = v.LevelBits(level);
        std::vector<D3DCOLOR> converted;
        if (t.converted) {
            // Slice by slice: a slice of blocks ends on a whole block row.
            const size_t slice = size_t(d.Width) * d.Height;
            converted.resize(slice * d.Depth);
            for (UINT z = 0; z < d.Depth; ++z)
                Convert(d.Format, bits + size_t(z) * v.SlicePitchOf(level), v.RowPitchOf(level),
                        v.Format().blockBytes, d.Width, d.Height, converted.data() + z * slice);
            // The pointer now leads into `converted`, which therefore lives outside the branch
            // until GL has taken the texels.
            bits = reinterpret_cast<const uint8_t*>(converted.data());
        }
        if (t.format->format == 0)
            glCompressedTexSubImage3D(GL_TEXTURE_3D, GLint(level), 0, 0, 0, GLsizei(d.Width), GLsizei(d.Height),
                                      GLsizei(d.Depth), t.format->internal,
                                      GLsizei(size_t(v.SlicePitchOf(level)) * d.Depth), bits);
        else
            glTexSubImage3D(GL_TEXTURE_3D, GLint(level), 0, 0, 0, GLsizei(d.Width), GLsizei(d.Height),
                            GLsizei(d.Depth), t.format->format, t.format->type, bits);
    }
    t.uploaded[0] = v.Version();
}

// D24FS8 and D15S1 memory has no GL twin: it travels as GL's depth-stencil words (float depth
// and a stencil word, or 24-bit depth over 8-bit stencil), packed the device's way on return.
bool Repacked(D3DFORMAT format) { return format == D3DFMT_D24FS8 || format == D3DFMT_D15S1; }

std::vector<uint32_t> DepthToGl(Surface& surface) {
    const D3DSURFACE_DESC& d = surface.Desc();
    const bool floats = d.Format == D3DFMT_D24FS8;
    // D24FS8 needs two words per texel, float depth then stencil; D15S1 fits in one.
    std::vector<uint32_t> out(size_t(d.Width) * d.Height * (floats ? 2 : 1));
    for (UINT y = 0; y < d.Height; ++y)
        for (UINT x = 0; x < d.Width; ++x) {
            const uint8_t* p = surface.RawBits() + size_t(y) * surface.Pitch() + size_t(x) * (floats ? 4 : 2);
            const size_t i = size_t(y) * d.Width + x;
            if (floats) {
                uint32_t v;
                std::memcpy(&v, p, 4);
                // Clearing the low byte leaves a valid float with its last bits zero: 0x3f800005
                // becomes depth 0x3f800000 (1.0) and stencil 5.
                out[2 * i] = v & ~0xffu;  // the float's top 24 bits
                out[2 * i + 1] = v & 0xff;
            } else {
                uint16_t v;
                std::memcpy(&v, p, 2);
                // Depth is the upper 15 bits and stencil the lowest. Scaling by the ratio of the
                // maxima, not by a shift, keeps the far end exact: 0xffff gives depth 16777215 and
                // the word 0xffffff01.
                out[i] = (uint32_t(std::lround(double(v >> 1) / 32767.0 * 16777215.0)) << 8) | (v & 1u);
            }
        }
    return out;
}

void DepthFromGl(const std::vector<uint32_t>& words, Surface& surface) {
    const D3DSURFACE_DESC& d = surface.Desc();
    const bool floats = d.Format == D3DFMT_D24FS8;
    for (UINT y = 0; y < d.Height; ++y)
        for (UINT x = 0; x < d.Width; ++x) {
            const size_t i = size_t(y) * d.Width + x;
            float z;
            uint32_t stencil;
            if (floats) {
                std::memcpy(&z, &words[2 * i], 4);
                stencil = words[2 * i + 1] & 0xff;
            } else {
                // Undoes DepthToGl's layout: 0xffffff01 gives depth 1.0 and stencil 1.
                z = float(double(words[i] >> 8) / 16777215.0);
                stencil = words[i] & 0xff;
            }
            uint8_t* p = surface.RawBits() + size_t(y) * surface.Pitch() + size_t(x) * (floats ? 4 : 2);
            d3d9::PackDepthStencil(d.Format, z, stencil, true, true, p);
        }
}

}  // namespace

GlTexture::GlTexture(std::shared_ptr<GlContext> c, GLenum t) : context(std::move(c)), target(t) {}

// Makes the owning context current as a side effect. If that fails, the name is left alone,
// because deleting it elsewhere could hit an unrelated texture with the same number.
GlTexture::~GlTexture() {
    if (name && context->MakeCurrent()) {
        glDeleteTextures(1, &name);
        // GL may give a freed name to a later texture, so the context is told that this one is
        // gone.
        context->TextureDeleted(name);
    }
}

// The name comes from whichever context is current, so `c` must already be current here.
GlBuffer::GlBuffer(std::shared_ptr<GlContext> c) : context(std::move(c)) { glGenBuffers(1, &name); }

GlBuffer::~GlBuffer() {
    if (name && context->MakeCurrent()) glDeleteBuffers(1, &name);
}

GlTexture* TextureOf(const std::shared_ptr<GlContext>& context, Surface& surface, UINT& index) {
    if (IDirect3DBaseTexture9* container = surface.Container()) {
        GlTexture* t = TextureFor(context, container);
        if (!t) return nullptr;
        // Uses GL's level count, not the device's, to match the layout of `uploaded`.
        index = surface.FaceIndex() * t->levels + surface.LevelIndex();
        return t;
    }
    index = 0;
    if (auto* t = CopyOf<GlTexture>(context, surface)) return t;
    auto t = std::make_unique<GlTexture>(context, GL_TEXTURE_2D);
    Allocate(*t, surface.Desc().Format, surface.Desc().Width, surface.Desc().Height, 1, 1);
    t->uploaded.assign(1, 0);
    surface.SetCopy(std::move(t));
    return CopyOf<GlTexture>(context, surface);
}

// Does nothing when GL holds newer texels, which an upload would overwrite, or when this version
// was already sent. The index must come from TextureOf or follow its formula.
void Refresh(GlTexture& t, Surface& surface, UINT index) {
    if (surface.NewerElsewhere() || t.uploaded[index] == surface.Version()) return;
    t.uploaded[index] = surface.Version();
    t.mipsStale = t.generateMips;
    const D3DSURFACE_DESC& d = surface.Desc();
    const uint8_t* bits = surface.RawBits();
    // Both vectors stay in scope until the upload because `bits` may point into either.
    std::vector<D3DCOLOR> converted;
    std::vector<uint32_t> depth;
    if (Repacked(d.Format)) {
        depth = DepthToGl(surface);
        bits = reinterpret_cast<const uint8_t*>(depth.data());
    } else if (t.converted) {
        converted.resize(size_t(d.Width) * d.Height);
        Convert(d.Format, bits, surface.Pitch(), surface.Format().blockBytes, d.Width, d.Height, converted.data());
        bits = reinterpret_cast<const uint8_t*>(converted.data());
    }
    glBindTexture(t.target, t.name);
    const GLenum target = FaceTarget(t, surface.FaceIndex());
    const GLint level = GLint(surface.LevelIndex());
    // Rows then start at multiples of 4 bytes: three 2-byte texels take 6 bytes and the next row
    // begins at byte 8. Converted texels and depth words fill whole words already.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (t.format->format == 0)
        glCompressedTexSubImage2D(target, level, 0, 0, GLsizei(d.Width), GLsizei(d.Height), t.format->internal,
                                  GLsizei(surface.ByteSize()), bits);
    else
        glTexSubImage2D(target, level, 0, 0, GLsizei(d.Width), GLsizei(d.Height), t.format->format, t.format->type,
                        bits);
}

void Attach(GLenum framebuffer, GLenum attachment, const GlTexture& t, const Surface& surface) {
    const GLenum target = FaceTarget(t, surface.FaceIndex());
    glFramebufferTexture2D(framebuffer, attachment, target, t.name, GLint(surface.LevelIndex()));
}

void ReadBack(GlTexture& t, Surface& surface) {
    if (t.converted || t.format->format == 0) return;  // no memory twin: memory keeps what it had
    GlContext& c = *t.context;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.ReadFramebuffer());
    // The attachment point must suit the format: combined depth-stencil, depth alone or colour.
    const GLenum attachment = !t.format->depth                            ? GL_COLOR_ATTACHMENT0
                              : t.format->format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                          : GL_DEPTH_ATTACHMENT;
    Attach(GL_READ_FRAMEBUFFER, attachment, t, surface);
    if (!t.format->depth) glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const D3DSURFACE_DESC& d = surface.Desc();
    if (Repacked(d.Format)) {
        std::vector<uint32_t> words(size_t(d.Width) * d.Height * (d.Format == D3DFMT_D24FS8 ? 2 : 1));
        glReadPixels(0, 0, GLsizei(d.Width), GLsizei(d.Height), t.format->format, t.format->type, words.data());
        DepthFromGl(words, surface);
    } else {
        glReadPixels(0, 0, GLsizei(d.Width), GLsizei(d.Height), t.format->format, t.format->type, surface.RawBits());
    }
    // Detaches from the same point, so that the shared read framebuffer holds no leftover when the
    // next surface uses another attachment.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
}

GlTexture* SampledTexture(const std::shared_ptr<GlContext>& context, IDirect3DBaseTexture9* base) {
    GlTexture* t = TextureFor(context, base);
    if (!t) return nullptr;
    if (auto* tex = dynamic_cast<d3d9::Texture*>(base)) {
        // Walks the device's levels only; the generated ones have no memory to upload from.
        for (UINT level = 0; level < tex->GetLevelCount(); ++level) Refresh(*t, *tex->Level(level), level);
    } else if (auto* cube = dynamic_cast<d3d9::CubeTexture*>(base)) {
        for (UINT face = 0; face < 6; ++face)
            for (UINT level = 0; level < cube->GetLevelCount(); ++level)
                Refresh(*t, *cube->Face(face, level), face * t->levels + level);
    } else if (auto* volume = dynamic_cast<d3d9::VolumeTexture*>(base)) {
        if (t->uploaded[0] != volume->Version()) UploadVolume(*t, *volume);
    }
    // The chain is made when the texture is next read, as GenerateMipSubLevels would.
    if (t->mipsStale) {
        glBindTexture(t->target, t->name);
        glGenerateMipmap(t->target);
        t->mipsStale = false;
    }
    return t;
}

namespace {

template <class B>
GLuint BufferFor(const std::shared_ptr<GlContext>& context, B& buffer, GLenum target) {
    auto* copy = CopyOf<GlBuffer>(context, buffer);
    if (!copy) {
        auto b = std::make_unique<GlBuffer>(context);
        glBindBuffer(target, b->name);
        // Only what was written goes across: the rest is undefined, as in a new Direct3D buffer,
        // and a large buffer is not filled a second time inside the driver.
        glBufferData(target, GLsizeiptr(buffer.Size()), nullptr, GL_DYNAMIC_DRAW);
        UINT begin, end;
        buffer.TakeChanged(begin, end);
        buffer.Written(begin, end);  // a copy made again (another context) needs all of it
        if (begin < end) glBufferSubData(target, GLintptr(begin), GLsizeiptr(end - begin), buffer.Bytes() + begin);
        // Taken after Written, so the stored version is the one the next call compares with.
        b->uploaded = buffer.Version();
        copy = b.get();
        buffer.SetCopy(std::move(b));
        return copy->name;
    }
    glBindBuffer(target, copy->name);
    if (copy->uploaded != buffer.Version()) {
        UINT begin, end;
        buffer.TakeChanged(begin, end);
        // An empty range sends nothing, yet the version below is still brought up to date.
        if (begin < end) glBufferSubData(target, GLintptr(begin), GLsizeiptr(end - begin), buffer.Bytes() + begin);
        copy->uploaded = buffer.Version();
    }
    return copy->name;
}

}  // namespace

GLuint BufferOf(const std::shared_ptr<GlContext>& context, d3d9::VertexBuffer& buffer) {
    return BufferFor(context, buffer, GL_ARRAY_BUFFER);
}

GLuint BufferOf(const std::shared_ptr<GlContext>& context, d3d9::IndexBuffer& buffer) {
    return BufferFor(context, buffer, GL_ELEMENT_ARRAY_BUFFER);
}

}  // namespace platform::gl
