#pragma once

// The GL driver and the desktop's libraries keep a little memory for the life of the process after
// their display goes; not ours. Mesa's EGL, DRM, PCI and GL dispatch libraries, its ELF reader and
// SDL's Wayland video show up only where the suite opens a Wayland display. Stacks are the fast
// ones (the slow unwinder deadlocks once the driver's shader compiler registers code of its own),
// so a leak names only the library that allocated it, and the list is of libraries.
#define PELAGOR_DRIVER_LEAKS                                                                        \
    "leak:_dri.so\nleak:libLLVM\nleak:libdbus\nleak:libEGL_mesa\nleak:libGLdispatch\nleak:libdrm\n" \
    "leak:libpciaccess\nleak:libelf\nleak:libSDL2\n"

// One definition per test program: the runtime reads it before main.
#define PELAGOR_SUPPRESS_DRIVER_LEAKS() \
    extern "C" const char* __lsan_default_suppressions() { return PELAGOR_DRIVER_LEAKS; }
