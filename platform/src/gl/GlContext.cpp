#include "gl/GlContext.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "d3d9/DriverAdapter.h"
#include "platform/Paths.h"
#include "windows/DesktopWindows.h"

namespace platform::gl {
namespace {

// Contexts alive in this process, by display. A display is let go with its last one, so the
// rasteriser's threads end with the last device instead of running on into the exit. Never
// destroyed: a device held by a process-wide object goes in the exit hook, after the statics.
std::recursive_mutex& g_displayLock = *new std::recursive_mutex;
std::map<EGLDisplay, int>& g_liveContexts = *new std::map<EGLDisplay, int>;

// Keeps Mesa's driver loaded once EGL opened it: letting the display go would unload it, and the
// next device would load and compile everything again.
void KeepDriverLoaded() {
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const char* name = info->dlpi_name;
            const size_t n = name ? std::strlen(name) : 0;
            if (n > 7 && std::strcmp(name + n - 7, "_dri.so") == 0) *static_cast<std::string*>(out) = name;
            return 0;
        },
        &path);
    if (!path.empty()) dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

// Mesa compiles each generated program once per machine: its cache lives in our data folder.
// Without a private data folder there is no cache (an empty folder would make the path relative
// to wherever the program runs), nor where the disk has too little room: the driver maps its
// index file and dies of a bus error when the disk cannot hold the pages it writes there.
void PointShaderCacheAtDataFolder() {
    if (std::getenv("MESA_SHADER_CACHE_DIR")) return;
    const std::string data = platform::DataFolder();
    if (data.empty()) {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        return;
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(data) / "cache" / "mesa";
    std::filesystem::create_directories(folder, ec);
    struct statvfs room {};
    if (ec || statvfs(folder.c_str(), &room) != 0 ||
        (unsigned long long)room.f_bavail * room.f_frsize < kShaderCacheRoomBytes) {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        return;
    }
    setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 0);
}

namespace {

// The desktop's display when frames show in windows, else Mesa's surfaceless one.
EGLDisplay OpenDisplay(bool& onDesktop, std::string& why) {
    EGLenum platform = 0;
    void* native = nullptr;
    onDesktop = windows::DesktopDisplay(platform, native);
    if (onDesktop) {
        // Without the extension (no EGL driver at all) libepoxy would abort the call.
        EGLDisplay display = epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")
                                 ? eglGetPlatformDisplayEXT(platform, native, nullptr)
                                 : EGL_NO_DISPLAY;
        EGLint major = 0, minor = 0;
        if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) return display;
        std::fprintf(stderr, "pelagor: EGL cannot open the desktop's display; drawing headless\n");
        onDesktop = false;
    }
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        why = "EGL has no surfaceless platform";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        why = "EGL display could not be initialised";
        return EGL_NO_DISPLAY;
    }
    return display;
}

}  // namespace

std::shared_ptr<GlContext> GlContext::Create(std::string& why) {
    PointShaderCacheAtDataFolder();
    std::lock_guard<std::recursive_mutex> lock(g_displayLock);
    bool onDesktop = false;
    EGLDisplay display = OpenDisplay(onDesktop, why);
    if (display == EGL_NO_DISPLAY) return nullptr;
    KeepDriverLoaded();
    auto release = [&] {
        if (g_liveContexts[display] == 0) eglTerminate(display);
    };
    if (!eglBindAPI(EGL_OPENGL_API)) {
        why = "EGL has no desktop OpenGL";
        release();
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        why = "no OpenGL 3.3 core context";
        release();
        return nullptr;
    }
    ++g_liveContexts[display];
    std::shared_ptr<GlContext> gl(new GlContext);
    gl->m_display = display;
    gl->m_context = context;
    gl->m_onDesktop = onDesktop;
    if (!gl->MakeCurrent()) {
        why = "the OpenGL context could not be made current";
        return nullptr;  // the destructor lets the display go
    }
    glGenFramebuffers(1, &gl->m_drawFbo);
    glGenFramebuffers(1, &gl->m_readFbo);
    const GLubyte* renderer = glGetString(GL_RENDERER);
    gl->m_software = renderer && d3d9::IsSoftwareRenderer(reinterpret_cast<const char*>(renderer));
    return gl;
}

bool ReadDriverFacts(std::string& vendor, std::string& renderer, unsigned long long& dedicatedKiB) {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) return false;
    std::lock_guard<std::recursive_mutex> lock(g_displayLock);
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return false;
    KeepDriverLoaded();
    // Whatever this thread drew with stays current afterwards.
    const EGLDisplay previousDisplay = eglGetCurrentDisplay();
    const EGLContext previous = eglGetCurrentContext();
    const EGLSurface previousDraw = eglGetCurrentSurface(EGL_DRAW), previousRead = eglGetCurrentSurface(EGL_READ);
    const EGLenum previousApi = eglQueryAPI();
    bool read = false;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglBindAPI(EGL_OPENGL_API)
                             ? eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes)
                             : EGL_NO_CONTEXT;
    if (context != EGL_NO_CONTEXT) {
        if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            const auto text = [](GLenum name) {
                const GLubyte* s = glGetString(name);
                return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
            };
            vendor = text(GL_VENDOR);
            renderer = text(GL_RENDERER);
            dedicatedKiB = 0;
            if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
                GLint kib = 0;
                glGetIntegerv(GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, &kib);
                if (kib > 0) dedicatedKiB = static_cast<unsigned long long>(kib);
            }
            read = !renderer.empty();
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(display, context);
    }
    if (previous != EGL_NO_CONTEXT) {
        eglBindAPI(previousApi);
        eglMakeCurrent(previousDisplay, previousDraw, previousRead, previous);
    }
    if (g_liveContexts[display] == 0) eglTerminate(display);
    return read;
}

GlContext::~GlContext() {
    if (m_context == EGL_NO_CONTEXT) return;
    if (MakeCurrent()) {
        glDeleteFramebuffers(1, &m_drawFbo);
        glDeleteFramebuffers(1, &m_readFbo);
    }
    // Let go of it even where its display was terminated under it (the driver frees it then):
    // EGL calls below that the dispatcher resolves now would read a terminated current display.
    if (eglGetCurrentContext() == m_context) eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_display, m_context);
    std::lock_guard<std::recursive_mutex> lock(g_displayLock);
    if (--g_liveContexts[m_display] == 0) {
        if (m_onDesktop) windows::ForgetDesktopSurfaces(m_display);
        eglTerminate(m_display);
        eglReleaseThread();
    }
}

bool GlContext::MakeCurrent() {
    // Only the desktop's display is shared with another user of it; the check costs an EGL call.
    if (eglGetCurrentContext() == m_context) return !m_onDesktop || Alive();
    return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
}

// The desktop's toolkit shares our display on Wayland and terminates it with its last window. The
// context then stays bound to this thread until it is let go, but it is gone: a GL call through it
// that the dispatcher has not resolved yet aborts the process, so none is made.
bool GlContext::Alive() const {
    EGLint api = 0;
    return eglQueryContext(m_display, m_context, EGL_CONTEXT_CLIENT_TYPE, &api) == EGL_TRUE;
}

bool GlContext::MakeCurrentWith(EGLSurface surface) {
    return eglMakeCurrent(m_display, surface, surface, m_context) == EGL_TRUE;
}

void GlContext::TextureDeleted(GLuint name) {
    for (GLuint& a : attached)
        if (a == name) {
            a = 0;
            complete = false;
        }
}

}  // namespace platform::gl
