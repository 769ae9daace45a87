// Which back end a new device draws with.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d3d9/DrawBackend.h"
#include "d3d9/Hooks.h"
#include "gl/GlBackend.h"

namespace platform::d3d9 {
namespace {

using platform::testing::DrawBackendChoice;

// A hook set to anything but Environment wins over the variable, which is read anew at each call.
DrawBackendChoice Chosen() {
    const DrawBackendChoice hook = GetHooks().drawBackend;
    if (hook != DrawBackendChoice::Environment) return hook;
    const char* env = std::getenv("PELAGOR_DRAW_BACKEND");
    if (env && std::strcmp(env, "counting") == 0) return DrawBackendChoice::Counting;
    // Unset and empty both mean gl without a message; only an unknown word is reported.
    if (env && *env && std::strcmp(env, "gl") != 0)
        std::fprintf(stderr, "pelagor: PELAGOR_DRAW_BACKEND=\"%s\" is neither \"counting\" nor \"gl\"; using gl\n", env);
    return DrawBackendChoice::OpenGL;
}

}  // namespace

// Tells what was asked for, not what was made: it stays true when CreateDrawBackend falls back.
bool GlBackendChosen() { return Chosen() == DrawBackendChoice::OpenGL; }

// Never fails for lack of OpenGL: without a context the device still gets a working object, the
// null back end.
std::unique_ptr<DrawBackend> CreateDrawBackend() {
    if (Chosen() == DrawBackendChoice::Counting) return CreateNullBackend();
    std::string why;
    std::shared_ptr<gl::GlContext> context = gl::GlContext::Create(why);
    if (!context) {
        std::fprintf(stderr, "pelagor: Direct3D draws nothing: %s; using the counting back end\n", why.c_str());
        return CreateNullBackend();
    }
    return std::make_unique<gl::GlBackend>(std::move(context));
}

}  // namespace platform::d3d9
