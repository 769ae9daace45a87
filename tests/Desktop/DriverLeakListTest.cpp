// The leak list every test program links (common/DriverLeaks.cpp), as this suite needs it: GDK
// probes GLX on a display it opens, libglvnd loads the GLX vendor library, and closing the display
// would unload it with what it keeps.
#include <dlfcn.h>

#include <string>
#include <string_view>

extern "C" const char* __lsan_default_suppressions();

namespace pelagor::test {
namespace {

// Whether LeakSanitizer passes over a leak whose frames lie in this module: a "leak:" line whose
// text the module's path holds.
bool DriverLeakListCovers(std::string_view module) {
    std::string_view rest = __lsan_default_suppressions();
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.substr(0, 5) == "leak:" && line.size() > 5 && module.find(line.substr(5)) != std::string_view::npos)
            return true;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return false;
}

TEST(DriverLeakListTest, NamesTheDriversAndDesktopLibrariesAndNoneOfOurs) {
    for (const char* module : {"/usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/libGLX_nvidia.so.0",
                               "/usr/lib/x86_64-linux-gnu/libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/libEGL_nvidia.so.0",
                               "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1",
                               "/usr/lib/x86_64-linux-gnu/libGLdispatch.so.0", "/usr/lib/x86_64-linux-gnu/libfontconfig.so.1",
                               "/usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0"})
        EXPECT_TRUE(DriverLeakListCovers(module)) << module;
    for (const char* module : {"/work/build/tests/Desktop/test_desktop", "/usr/lib/x86_64-linux-gnu/libgtk-3.so.0",
                               "/usr/lib/x86_64-linux-gnu/libglib-2.0.so.0", "/usr/lib/x86_64-linux-gnu/libX11.so.6"})
        EXPECT_FALSE(DriverLeakListCovers(module)) << module;
}

// A library closes a vendor library through the process's dlclose, as libglvnd does: it stays
// loaded, so its leaks keep their module. Mesa's EGL vendor library is there wherever the tests
// draw (scripts/setup).
TEST(DriverLeakListTest, AListedLibraryClosedByAnotherLibraryStaysLoaded) {
    const auto closeAsALibraryWould = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "dlclose"));
    ASSERT_NE(closeAsALibraryWould, nullptr);
    void* vendor = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(vendor, nullptr) << dlerror();
    EXPECT_EQ(closeAsALibraryWould(vendor), 0);
    void* still = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr) << "the vendor library was unloaded";
    if (still) dlclose(still);
}

}  // namespace
}  // namespace pelagor::test
