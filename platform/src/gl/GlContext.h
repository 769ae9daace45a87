#pragma once
// An OpenGL 3.3+ core context on EGL, made current on demand in the thread that draws, without a
// surface. It lives on the desktop's display when frames show in windows (their surfaces share
// it), else on Mesa's surfaceless platform. Everything the back end creates lives in one context.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <memory>
#include <string>

namespace platform::gl {

// The driver's GL_VENDOR, GL_RENDERER and dedicated memory (0 where GL does not tell it), read
// through a context of its own on Mesa's surfaceless display; false where none can be made.
bool ReadDriverFacts(std::string& vendor, std::string& renderer, unsigned long long& dedicatedKiB);

// The free room the driver's shader cache needs in the data folder.
constexpr unsigned long long kShaderCacheRoomBytes = 64ull << 20;
// Points the driver's shader cache at the data folder, or turns it off where it cannot be kept.
void PointShaderCacheAtDataFolder();

class GlContext {
public:
    // Null, with the reason in `why`, when the machine has no usable context.
    static std::shared_ptr<GlContext> Create(std::string& why);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // False when the context is current in another thread or its display was terminated under
    // it (the draw, or the deletion, is skipped: the driver frees what it held with it).
    bool MakeCurrent();
    // Draws into a window surface of the desktop (EGL_NO_SURFACE: none again).
    bool MakeCurrentWith(EGLSurface surface);
    // The desktop's display, whose window surfaces this context can draw into; EGL_NO_DISPLAY
    // when headless.
    EGLDisplay Desktop() const { return m_onDesktop ? m_display : EGL_NO_DISPLAY; }
    // Drawn by the CPU (llvmpipe and its kind), where sampling a block-compressed texture
    // decodes its block at every fetch.
    bool Software() const { return m_software; }

    // The one framebuffer the back end draws through; attachments are cached by texture name.
    GLuint DrawFramebuffer() const { return m_drawFbo; }
    GLuint ReadFramebuffer() const { return m_readFbo; }
    // A deleted texture name may come back for another texture: forget where it was attached.
    void TextureDeleted(GLuint name);
    GLuint attached[5] = {};  // colour targets 0..3, depth
    bool complete = false;    // the draw framebuffer as attached

private:
    GlContext() = default;
    bool Alive() const;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    bool m_onDesktop = false;
    bool m_software = false;
    GLuint m_drawFbo = 0, m_readFbo = 0;
};

}  // namespace platform::gl
