// Presents without a trip through memory: the back buffer is copied onto a GL copy of the front
// buffer, and that is blitted into the desktop window's surface. Memory gets the front buffer only
// when someone asks for its pixels.
#include <algorithm>
#include <cstdio>

#include "gl/GlBackend.h"
#include "gl/GlResources.h"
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

bool GlBackend::KeepFront(FrontBuffer& front, Surface& backBuffer, bool flip) {
    if (front.width == 0 || front.height == 0 || !m_context->MakeCurrent()) return false;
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

bool GlBackend::ShowInWindow(FrontBuffer& front, HWND window, UINT width, UINT height, int interval) {
    const EGLDisplay desktop = m_context->Desktop();
    if (desktop == EGL_NO_DISPLAY || !m_context->MakeCurrent()) return false;
    int wide = 0, high = 0;
    const EGLSurface surface = windows::DesktopSurface(window, desktop, width, height, wide, high);
    if (surface == EGL_NO_SURFACE || wide <= 0 || high <= 0) return false;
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
    const bool shown = eglSwapBuffers(desktop, surface) == EGL_TRUE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_context->DrawFramebuffer());
    return shown;
}

}  // namespace platform::gl
