// What LeakSanitizer passes over, for every test program: each links this file once, as an object
// (tests/CMakeLists.txt), so no program can get a second copy or none, whichever configuration.
#include <dlfcn.h>
#include <link.h>

#include <string_view>

namespace {

// The GL driver and the desktop's libraries keep a little memory for the life of the process after
// their display goes; not ours. libglvnd's GLX and EGL vendor libraries (libGLX_mesa: GDK probes
// GLX whenever it opens a display), Mesa's DRI, DRM, PCI and GL dispatch libraries, its ELF reader,
// SDL's Wayland video and fontconfig's cache. Stacks are the fast ones (the slow unwinder deadlocks
// once the driver's shader compiler registers code of its own), so a leak names only the library
// that allocated it, and the list is of libraries.
constexpr const char kDriverLeaks[] =
    "leak:libGLX_\n"
    "leak:libEGL_\n"
    "leak:_dri.so\n"
    "leak:libLLVM\n"
    "leak:libdbus\n"
    "leak:libGLdispatch\n"
    "leak:libdrm\n"
    "leak:libpciaccess\n"
    "leak:libelf\n"
    "leak:libSDL2\n"
    "leak:libfontconfig\n";

// Whether a loaded library's path names one of the libraries above.
bool IsLeakingDriverLibrary(const char* path) {
    if (!path) return false;
    const std::string_view loaded(path);
    for (std::string_view rest = kDriverLeaks; !rest.empty();) {
        const size_t end = rest.find('\n');
        const std::string_view entry = rest.substr(0, end);
        if (entry.size() > 5 && loaded.find(entry.substr(5)) != std::string_view::npos) return true;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return false;
}

// A library unloaded before the leak check leaves its leaks' frames in no module, which no
// suppression matches: the libraries above stay loaded instead. (Apart from dlclose, whose
// declaration says the handle is never null.)
int CloseUnlessLeakingDriverLibrary(void* handle) {
    link_map* map = nullptr;
    if (handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && IsLeakingDriverLibrary(map->l_name))
        return 0;
    static const auto next = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    return next ? next(handle) : -1;
}

}  // namespace

// The runtime reads the list before main.
extern "C" const char* __lsan_default_suppressions() { return kDriverLeaks; }

extern "C" int dlclose(void* handle) { return CloseUnlessLeakingDriverLibrary(handle); }
