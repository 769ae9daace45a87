#pragma once
// The GL copies of the device's textures, surfaces and buffers. Memory stays the device's; a copy
// is refreshed when the memory's version moved on, and render targets are read back on demand.
#include <memory>
#include <vector>

#include "d3d9/Objects.h"
#include "gl/GlContext.h"
#include "gl/GlFormats.h"

namespace platform::gl {

using d3d9::Surface;

struct GlTexture final : d3d9::BackendCopy {
    GlTexture(std::shared_ptr<GlContext> context, GLenum target);
    ~GlTexture() override;
    std::shared_ptr<GlContext> context;
    GLuint name = 0;
    GLenum target;
    const GlFormat* format = nullptr;
    bool converted = false;  // uploaded through ARGB
    UINT levels = 1;               // GL's: a generated chain has more than the device's one
    std::vector<UINT64> uploaded;  // version per face and level
    bool generateMips = false;     // D3DUSAGE_AUTOGENMIPMAP: the chain follows level 0
    bool mipsStale = false;        // level 0 changed since the chain was made
};

struct GlBuffer final : d3d9::BackendCopy {
    explicit GlBuffer(std::shared_ptr<GlContext> context);
    ~GlBuffer() override;
    std::shared_ptr<GlContext> context;
    GLuint name = 0;
    UINT64 uploaded = 0;
};

// The GL texture holding a surface (its own for stand-alone surfaces, its container's for levels),
// created on first use; `index` is its slot in `uploaded`. Null for a surface GL cannot hold.
GlTexture* TextureOf(const std::shared_ptr<GlContext>& context, Surface& surface, UINT& index);
// Brings the GL copy of the surface up to its memory unless GL holds the newer texels.
void Refresh(GlTexture& texture, Surface& surface, UINT index);
// Reads the GL copy back into the surface's memory.
void ReadBack(GlTexture& texture, Surface& surface);
// A texture ready for sampling (every level current), or null.
GlTexture* SampledTexture(const std::shared_ptr<GlContext>& context, IDirect3DBaseTexture9* texture);
// The GL buffer of a vertex or index buffer with the changed bytes uploaded.
GLuint BufferOf(const std::shared_ptr<GlContext>& context, d3d9::VertexBuffer& buffer);
GLuint BufferOf(const std::shared_ptr<GlContext>& context, d3d9::IndexBuffer& buffer);

// Attaches a surface's texture to the bound framebuffer (target GL_DRAW_FRAMEBUFFER or GL_READ_FRAMEBUFFER).
void Attach(GLenum framebuffer, GLenum attachment, const GlTexture& texture, const Surface& surface);

}  // namespace platform::gl
