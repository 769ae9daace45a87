// Presents without a trip through memory: the back buffer is copied onto a GL copy of the front
// buffer, and that is blitted into the desktop window's surface. Memory gets the front buffer only
// when someone asks for its pixels.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gl/GlBackend.h"
#include "gl/GlResources.h"
#include "platform/testing/Direct3D.h"
#include "windows/DesktopWindows.h"

namespace platform::gl {

using namespace d3d9;

GlBackend::FrontCopy& GlBackend::FrontOf(FrontBuffer& front) {
    FrontCopy& copy = m_fronts[&front];
    if (copy.texture) return copy;
    glGenTextures(1, &copy.texture);
    glBindTexture(GL_TEXTURE_2D, copy.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // It starts as memory has it: what lies outside the back buffer stays.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(front.width), GLsizei(front.height), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, front.bits.data());
    glGenFramebuffers(1, &copy.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy.framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, copy.texture, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_context->DrawFramebuffer());
    return copy;
}

// A back buffer the size of the front buffer in its texture format trades textures with it: the
// frame moves to the front without a copy.
bool GlBackend::FlipFront(FrontBuffer& front, GlTexture& back, const Surface& backBuffer) {
    const D3DSURFACE_DESC& d = backBuffer.Desc();
    if (d.Width != front.width || d.Height != front.height || d.MultiSampleType != D3DMULTISAMPLE_NONE ||
        back.format->internal != GL_RGBA8 || back.levels != 1 || back.target != GL_TEXTURE_2D)
        return false;
    FrontCopy& copy = FrontOf(front);
    std::swap(back.name, copy.texture);
    // The front's old texture becomes the back buffer: it samples as the back buffer's format.
    glBindTexture(GL_TEXTURE_2D, back.name);
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, back.format->swizzle);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy.framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, copy.texture, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_context->DrawFramebuffer());
    m_context->TextureDeleted(copy.texture);  // no longer the back buffer where it is attached
    front.newerInBackend = true;
    return true;
}

// --- Drawing straight into the window ---

namespace {
// Presents a chain stays off screen after a frame that needed its back buffer as a texture.
constexpr int kDirectHoldOff = 30;
std::atomic<unsigned> g_framesInWindow{0};
}  // namespace

void GlBackend::SetWindowRows(GLsizei rows) {
    if (rows == m_windowRows) return;
    m_windowRows = rows;
    glClipControl(rows ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    // Sprites' coordinates start at the top row: the window's highest.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, rows ? GL_UPPER_LEFT : GL_LOWER_LEFT);
}

// Binds the window's framebuffer when the armed back buffer is the only target and the depth
// surface used with it, if any, can be the window's depth buffer. A draw that uses the back buffer
// otherwise moves its picture (and the depth surface's) into their textures first.
bool GlBackend::IntoWindow(const DeviceState& state, Surface* depthUsed, bool depthWhollyCleared) {
    Surface* back = m_direct.backBuffer;
    bool involved = false, alone = state.renderTargets[0] == back;
    for (UINT i = 0; i < kRenderTargets; ++i) {
        involved |= state.renderTargets[i] == back;
        if (i > 0) alone &= state.renderTargets[i] == nullptr;
    }
    if (!involved) return false;
    if (!alone || (depthUsed && !DepthFitsWindow(*depthUsed))) {
        LeaveWindow();
        return false;
    }
    if (!m_direct.live) {
        if (m_direct.holdOff > 0) return false;
        UINT index = 0;
        GlTexture* t = TextureOf(m_context, *back, index);
        // Texels written through memory since the present stay with the texture.
        if (!t || (!back->NewerElsewhere() && t->uploaded[index] != back->Version())) {
            LeaveWindow();
            return false;
        }
        // The size the desktop last told: asking the surface costs a round trip to the server,
        // which is still taking the last swap.
        int wide = 0, high = 0;
        if ((eglGetCurrentSurface(EGL_DRAW) != m_direct.surface && !m_context->MakeCurrentWith(m_direct.surface)) ||
            !windows::DesktopWindowPixels(m_direct.window, wide, high) || wide != m_direct.width ||
            high != m_direct.height) {
            m_direct.backBuffer = nullptr;
            return false;
        }
        m_direct.live = true;
        ++g_framesInWindow;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    SetWindowRows(m_direct.height);
    if (depthUsed) DepthIntoWindow(*depthUsed, depthWhollyCleared);
    return true;
}

// A stand-alone depth surface of the window's size whose texture has the window's depth layout.
bool GlBackend::DepthFitsWindow(Surface& depth) {
    const D3DSURFACE_DESC& d = depth.Desc();
    if (&depth == m_direct.depth) return true;
    if (!m_direct.depthFits || depth.IsLevel() || GLsizei(d.Width) != m_direct.width ||
        GLsizei(d.Height) != m_direct.height || d.MultiSampleType != D3DMULTISAMPLE_NONE)
        return false;
    UINT index = 0;
    const GlTexture* t = TextureOf(m_context, depth, index);
    return t && t->format->depth && t->format->internal == GL_DEPTH24_STENCIL8 && t->target == GL_TEXTURE_2D;
}

// Copies depth and stencil from the read framebuffer to the draw framebuffer, rows turned over:
// the window's rows run bottom-up, a texture's as memory's.
void GlBackend::FlipDepthBetweenWindowAndTexture() {
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);
    const GLint w = m_direct.width, h = m_direct.height;
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
}

// The window's depth buffer takes the surface's texels, unless the clear about to be made replaces
// them all. The one there before goes back into its texture.
void GlBackend::DepthIntoWindow(Surface& depth, bool whollyCleared) {
    UINT index = 0;
    GlTexture* t = TextureOf(m_context, depth, index);
    if (!t) return;
    // Texels written through memory since it came in replace the window's.
    const bool current = &depth == m_direct.depth && (depth.NewerElsewhere() || t->uploaded[index] == depth.Version());
    if (current) return;
    if (m_direct.depth && m_direct.depth != &depth) DepthOutOfWindow();
    m_direct.depth = &depth;
    if (whollyCleared) return;
    Refresh(*t, depth, index);
    GlContext& c = *m_context;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.ReadFramebuffer());
    Attach(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, *t, depth);
    FlipDepthBetweenWindowAndTexture();
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
}

// The window's depth buffer goes back into its surface's texture.
void GlBackend::DepthOutOfWindow() {
    Surface* depth = m_direct.depth;
    m_direct.depth = nullptr;
    UINT index = 0;
    GlTexture* t = depth ? TextureOf(m_context, *depth, index) : nullptr;
    if (!t) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    BindSoleTarget(*t, *depth, true);
    FlipDepthBetweenWindowAndTexture();
    MarkNewer(*depth);
}

// The frame so far goes from the window into the back buffer's texture, and the chain stays off
// screen for a while.
void GlBackend::LeaveWindow() {
    m_direct.holdOff = kDirectHoldOff;
    if (!m_direct.live) return;
    DepthOutOfWindow();
    m_direct.live = false;
    m_direct.presenting = false;
    SetWindowRows(0);
    Surface& back = *m_direct.backBuffer;
    UINT index = 0;
    GlTexture* t = TextureOf(m_context, back, index);
    if (!t) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    BindSoleTarget(*t, back);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLint w = m_direct.width, h = m_direct.height;
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    MarkNewer(back);
}

// After a present into its window, a discarding chain whose back buffer fills the window draws
// the next frame there.
void GlBackend::ArmDirect(FrontBuffer& front, HWND window, EGLSurface surface, UINT width, UINT height, int wide,
                          int high) {
    Surface* back = m_presented;
    m_presented = nullptr;
    // One chain at a time: another's picture still in its window is kept for a read.
    if (m_direct.front && m_direct.front != &front && m_direct.frontInWindow) return;
    if (m_direct.holdOff > 0) --m_direct.holdOff;
    const bool eligible = back && m_clipControl && back->Desc().Format == D3DFMT_X8R8G8B8 &&
                          back->Desc().Width == width && back->Desc().Height == height && GLint(width) == wide &&
                          GLint(height) == high;
    if (!eligible) {
        m_direct.backBuffer = nullptr;
        return;
    }
    // The front's picture stays in the window after the swap until the next frame draws there.
    if (m_direct.surface != surface &&
        !eglSurfaceAttrib(m_context->Desktop(), surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED)) {
        m_direct.backBuffer = nullptr;
        return;
    }
    if (m_direct.surface != surface) {
        EGLint id = 0, count = 0, depthBits = 0, stencilBits = 0;
        EGLConfig config = nullptr;
        const EGLDisplay desktop = m_context->Desktop();
        eglQuerySurface(desktop, surface, EGL_CONFIG_ID, &id);
        const EGLint wanted[] = {EGL_CONFIG_ID, id, EGL_NONE};
        if (eglChooseConfig(desktop, wanted, &config, 1, &count) && count == 1) {
            eglGetConfigAttrib(desktop, config, EGL_DEPTH_SIZE, &depthBits);
            eglGetConfigAttrib(desktop, config, EGL_STENCIL_SIZE, &stencilBits);
        }
        m_direct.depthFits = depthBits == 24 && stencilBits == 8;
    }
    m_direct.backBuffer = back;
    m_direct.front = &front;
    m_direct.surface = surface;
    m_direct.window = window;
    m_direct.width = GLsizei(wide);
    m_direct.height = GLsizei(high);
}

// --- Front buffers ---

bool GlBackend::KeepFront(FrontBuffer& front, Surface& backBuffer, bool flip) {
    if (front.width == 0 || front.height == 0 || !m_context->MakeCurrent()) return false;
    m_presented = flip ? &backBuffer : nullptr;
    if (m_direct.live && &backBuffer == m_direct.backBuffer) {
        if (flip && &front == m_direct.front) {  // ShowInWindow swaps the window's picture in
            m_direct.presenting = true;
            front.newerInBackend = true;
            return true;
        }
        LeaveWindow();
    }
    if (m_direct.front == &front) m_direct.frontInWindow = false;
    UINT index = 0;
    GlTexture* t = TextureOf(m_context, backBuffer, index);
    if (!t || t->converted || t->format->depth) return false;
    Refresh(*t, backBuffer, index);
    if (flip && FlipFront(front, *t, backBuffer)) return true;
    const FrontCopy& copy = FrontOf(front);
    const GLint w = GLint(std::min(backBuffer.Desc().Width, front.width));
    const GLint h = GLint(std::min(backBuffer.Desc().Height, front.height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_context->ReadFramebuffer());
    Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, *t, backBuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy.framebuffer);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_context->DrawFramebuffer());
    front.newerInBackend = true;
    return true;
}

void GlBackend::FetchFront(FrontBuffer& front) {
    if (m_direct.front == &front && m_context->MakeCurrent()) {
        // A front buffer that is read stays off screen from now on.
        m_frontsRead.insert(&front);
        const bool inWindow = m_direct.presenting || m_direct.frontInWindow;
        const bool lost = m_direct.frontInWindow && m_direct.live && !m_direct.presenting;
        if (lost)
            std::fprintf(stderr, "pelagor: the front buffer was read while the next frame was drawn in its window; "
                                 "it holds that frame so far\n");
        if (m_direct.live && !m_direct.presenting) LeaveWindow();
        DepthOutOfWindow();
        const Direct was = m_direct;
        m_direct = Direct{};
        m_direct.holdOff = was.holdOff;
        SetWindowRows(0);
        if (inWindow && !lost && (eglGetCurrentSurface(EGL_DRAW) == was.surface || m_context->MakeCurrentWith(was.surface))) {
            FetchFront(front);  // what lies outside the window
            const GLsizei w = std::min(was.width, GLsizei(front.width));
            const GLsizei h = std::min(was.height, GLsizei(front.height));
            std::vector<uint8_t> rows(size_t(w) * h * 4);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
            for (GLsizei y = 0; y < h; ++y)  // the window's lowest row is the picture's last
                std::memcpy(&front.bits[size_t(y) * front.width * 4], &rows[size_t(h - 1 - y) * w * 4], size_t(w) * 4);
            for (size_t i = 3; i < front.bits.size(); i += 4) front.bits[i] = 0xff;
            front.newerInBackend = false;
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_context->DrawFramebuffer());
            return;
        }
    }
    const auto it = m_fronts.find(&front);
    if (!front.newerInBackend || it == m_fronts.end() || !m_context->MakeCurrent()) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, it->second.framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, GLsizei(front.width), GLsizei(front.height), GL_BGRA, GL_UNSIGNED_BYTE, front.bits.data());
    // The front buffer is opaque whatever the back buffer's alpha held.
    for (size_t i = 3; i < front.bits.size(); i += 4) front.bits[i] = 0xff;
    front.newerInBackend = false;
}

void GlBackend::ForgetFront(FrontBuffer& front) {
    m_frontsRead.erase(&front);
    if (m_direct.front == &front) {
        if (m_context->MakeCurrent()) {
            DepthOutOfWindow();  // the depth surface may outlive the chain
            SetWindowRows(0);
        }
        m_direct = Direct{};
    }
    const auto it = m_fronts.find(&front);
    if (it == m_fronts.end()) return;
    if (m_context->MakeCurrent()) {
        glDeleteFramebuffers(1, &it->second.framebuffer);
        glDeleteTextures(1, &it->second.texture);
        m_context->TextureDeleted(it->second.texture);  // a flip may have left it attached
    }
    m_fronts.erase(it);
    front.newerInBackend = false;
}

namespace {

// The display server may go while a frame is drawn: Mesa's X11 software rasteriser, whose round
// trip for the window's size then broke the connection, splits the picture by the broken
// connection's request limit (0) and loops for minutes. The swap goes only to a server still there.
bool SwapIfStillThere(EGLDisplay desktop, EGLSurface surface) {
    return windows::DesktopStillThere() && eglSwapBuffers(desktop, surface) == EGL_TRUE;
}

}  // namespace

bool GlBackend::ShowInWindow(FrontBuffer& front, HWND window, UINT width, UINT height, int interval) {
    const EGLDisplay desktop = m_context->Desktop();
    if (desktop == EGL_NO_DISPLAY || !m_context->MakeCurrent()) return false;
    int wide = 0, high = 0;
    const EGLSurface surface = windows::DesktopSurface(window, desktop, width, height, wide, high);
    if (surface == EGL_NO_SURFACE || wide <= 0 || high <= 0) return false;
    if (m_direct.presenting && &front == m_direct.front && eglGetCurrentSurface(EGL_DRAW) == m_direct.surface) {
        // The frame was drawn in the window: only the swap is left.
        DepthOutOfWindow();
        m_direct.presenting = m_direct.live = false;
        SetWindowRows(0);
        eglSwapInterval(desktop, interval);
        const bool shown = SwapIfStillThere(desktop, m_direct.surface);
        m_direct.frontInWindow = true;
        ArmDirect(front, window, surface, width, height, wide, high);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_context->DrawFramebuffer());
        return shown;
    }
    if (m_direct.live && m_direct.surface != surface) LeaveWindow();  // another window takes the context
    DepthOutOfWindow();
    m_direct.presenting = false;
    const bool fresh = m_fronts.find(&front) == m_fronts.end();
    const FrontCopy& copy = FrontOf(front);
    if (!front.newerInBackend && !fresh) {  // memory made this picture: GL's copy follows it
        glBindTexture(GL_TEXTURE_2D, copy.texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(front.width), GLsizei(front.height), GL_BGRA,
                        GL_UNSIGNED_BYTE, front.bits.data());
    }
    // The window stays bound after its swap: rebinding a window costs the rasteriser a round trip
    // to the display server, and everything else draws into framebuffers of its own.
    if (eglGetCurrentSurface(EGL_DRAW) != surface && !m_context->MakeCurrentWith(surface)) return false;
    eglSwapInterval(desktop, interval);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, copy.framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A context first made current without a surface has no draw buffer for windows yet.
    glDrawBuffer(GL_BACK);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Memory's first row is GL's lowest; a window's top row is its highest.
    const bool scaled = GLint(width) != wide || GLint(height) != high;
    glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, high, wide, 0, GL_COLOR_BUFFER_BIT,
                      scaled ? GL_LINEAR : GL_NEAREST);
    const bool shown = SwapIfStillThere(desktop, surface);
    if (!m_frontsRead.count(&front)) ArmDirect(front, window, surface, width, height, wide, high);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_context->DrawFramebuffer());
    return shown;
}

}  // namespace platform::gl

namespace platform::testing {

unsigned FramesDrawnInWindow() { return gl::g_framesInWindow.load(); }

}  // namespace platform::testing
