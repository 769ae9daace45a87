#pragma once
// While it lives, devices made from the environment rasterise through OpenGL (for tests that read
// pixels back); the test's own draw back end comes back afterwards.
#include <cstdlib>
#include <optional>
#include <string>

namespace pelagor::test {

class GlBackendForTest {
public:
    GlBackendForTest() {
        if (const char* backend = std::getenv("PELAGOR_DRAW_BACKEND")) m_previous = backend;
        setenv("PELAGOR_DRAW_BACKEND", "gl", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    }
    ~GlBackendForTest() {
        if (m_previous) setenv("PELAGOR_DRAW_BACKEND", m_previous->c_str(), 1);
        else unsetenv("PELAGOR_DRAW_BACKEND");
    }
    GlBackendForTest(const GlBackendForTest&) = delete;
    GlBackendForTest& operator=(const GlBackendForTest&) = delete;

private:
    std::optional<std::string> m_previous;
};

}  // namespace pelagor::test
