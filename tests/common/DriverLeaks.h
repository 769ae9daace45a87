#pragma once
#include <dlfcn.h>
#include <link.h>

#include <string_view>

// The GL driver and the desktop's libraries keep a little memory for the life of the process after
// their display goes; not ours. Mesa's EGL, DRM, PCI and GL dispatch libraries, its ELF reader and
// SDL's Wayland video show up only where the suite opens a Wayland display. Stacks are the fast
// ones (the slow unwinder deadlocks once the driver's shader compiler registers code of its own),
// so a leak names only the library that allocated it, and the list is of libraries.
#define PELAGOR_DRIVER_LEAKS                                                                        \
    "leak:_dri.so\nleak:libLLVM\nleak:libdbus\nleak:libEGL_mesa\nleak:libGLdispatch\nleak:libdrm\n" \
    "leak:libpciaccess\nleak:libelf\nleak:libSDL2\n"

namespace pelagor::test {

// Whether a loaded library's path names one of the libraries above.
inline bool IsLeakingDriverLibrary(const char* path) {
    if (!path) return false;
    const std::string_view loaded(path);
    for (std::string_view rest = PELAGOR_DRIVER_LEAKS; !rest.empty();) {
        const size_t end = rest.find('\n');
        const std::string_view entry = rest.substr(0, end);
        if (entry.size() > 5 && loaded.find(entry.substr(5)) != std::string_view::npos) return true;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return false;
}

// A library unloaded before the leak check leaves its leaks' frames in no module, which no
// suppression matches: the driver's libraries stay loaded instead.
inline int CloseUnlessLeakingDriverLibrary(void* handle) {
    link_map* map = nullptr;
    if (handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && IsLeakingDriverLibrary(map->l_name))
        return 0;
    static const auto next = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    return next ? next(handle) : -1;
}

}  // namespace pelagor::test

// One definition per test program: the runtime reads it before main.
#define PELAGOR_SUPPRESS_DRIVER_LEAKS()                                                            \
    extern "C" const char* __lsan_default_suppressions() { return PELAGOR_DRIVER_LEAKS; }         \
    extern "C" int dlclose(void* handle) { return pelagor::test::CloseUnlessLeakingDriverLibrary(handle); }
