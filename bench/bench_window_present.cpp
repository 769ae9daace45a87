// Presenting 1920x1080 frames into a desktop window on a private Xvfb: our device's frame (a clear
// drawn straight into the window's EGL surface and a swap; `frames_in_window` counts the frames
// that went that way) against a plain EGL clear and swap of a window of the same size, as a ratio.
// Each side is a program's frame loop: it takes its window's events (ours through PeekMessage, as
// the product's loop does; the plain one through Xlib), then draws and swaps.
// The product's chain has an automatic depth buffer: its frame clears colour and depth and draws a
// depth-tested triangle, against a plain program's clear and the same triangle in a window with a
// depth buffer.
// Beside them, the read-back every present used to make (the whole back buffer into memory), in
// milliseconds per frame.
#include <benchmark/benchmark.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <memory>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "BenchRatio.h"
#include "GlProgram.h"
#include "common/PrivateDisplay.h"
#include "platform/Direct3D9.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

// Last: Xlib's macros would rename pieces of the headers above.
#include <X11/Xlib.h>

namespace {

constexpr UINT kWidth = 1920, kHeight = 1080;

LRESULT CALLBACK QuietProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Our device on a window of its own, drawing with OpenGL.
struct DeviceWindow {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    HWND window = nullptr;
    bool depth;

    explicit DeviceWindow(bool depth = false) : depth(depth) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = QuietProc;
        wc.lpszClassName = "Pelagor Present Bench";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, wc.lpszClassName, "Pelagor", WS_POPUP, 0, 0, int(kWidth), int(kHeight), nullptr,
                                 nullptr, nullptr, nullptr);
        platform::testing::UseDrawBackend(platform::testing::DrawBackendChoice::OpenGL);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p{};
        p.Windowed = TRUE;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.hDeviceWindow = window;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        p.EnableAutoDepthStencil = depth;
        p.AutoDepthStencilFormat = D3DFMT_D24X8;  // the product's pick
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    }
    ~DeviceWindow() {
        if (device) device->Release();
        d3d->Release();
        DestroyWindow(window);
    }
    void Frame(D3DCOLOR colour) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        device->Clear(0, nullptr, depth ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER : D3DCLEAR_TARGET, colour, 1.f, 0);
        if (depth) {
            struct Vertex {
                float x, y, z, rhw;
                D3DCOLOR colour;
            };
            const Vertex triangle[3] = {{100.f, 100.f, 0.5f, 1.f, ~colour}, {900.f, 200.f, 0.5f, 1.f, ~colour},
                                        {300.f, 800.f, 0.5f, 1.f, ~colour}};
            device->BeginScene();
            device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex));
            device->EndScene();
        }
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

// The reference: an X window of the same size with an EGL surface of its own, cleared and swapped.
struct PlainWindow {
    Display* x = nullptr;
    Window window = 0;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    bool depth;
    GLuint program = 0, vao = 0, buffer = 0;
    GLint colour = -1;

    PlainWindow(const char* name, bool depth) : depth(depth) {
        x = XOpenDisplay(name);
        if (!x) return;
        // Beside ours, so neither window hides the other.
        window = XCreateSimpleWindow(x, DefaultRootWindow(x), kWidth, 0, kWidth, kHeight, 0, 0, 0);
        XSelectInput(x, window, ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask | KeyReleaseMask |
                                    ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
        XMapWindow(x, window);
        XSync(x, False);
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, x, nullptr);
        eglInitialize(display, nullptr, nullptr);
        eglBindAPI(EGL_OPENGL_API);
        const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                 EGL_DEPTH_SIZE, depth ? 24 : 0, EGL_STENCIL_SIZE, depth ? 8 : 0, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        eglChooseConfig(display, wanted, &config, 1, &count);
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
        surface = eglCreatePlatformWindowSurfaceEXT(display, config, &window, nullptr);
        eglMakeCurrent(display, surface, surface, context);
        eglSwapInterval(display, 0);
        if (depth) MakeTriangle();
    }
    // The same depth-tested triangle ours draws, in pixels, as a plain program would draw it.
    void MakeTriangle() {
        const char* vertex =
            "#version 330 core\nlayout(location = 0) in vec2 p;\n"
            "void main() { gl_Position = vec4(p.x / 960.0 - 1.0, 1.0 - p.y / 540.0, 0.0, 1.0); }\n";
        const char* pixel = "#version 330 core\nuniform vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n";
        program = LinkGlProgram(vertex, pixel);
        colour = glGetUniformLocation(program, "c");
        const float corners[6] = {100.f, 100.f, 900.f, 200.f, 300.f, 800.f};
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
        glEnable(GL_DEPTH_TEST);
    }
    ~PlainWindow() {
        if (!x) return;
        if (program) {
            glDeleteBuffers(1, &buffer);
            glDeleteVertexArrays(1, &vao);
            glDeleteProgram(program);
        }
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(display, surface);
        eglDestroyContext(display, context);
        XDestroyWindow(x, window);
        XCloseDisplay(x);
    }
    bool Ready() const { return surface != EGL_NO_SURFACE && context != EGL_NO_CONTEXT; }
    void Frame(float grey) {
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
        }
        glClearColor(grey, grey, grey, 1.f);
        glClear(depth ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
        if (program) {
            glUseProgram(program);
            glUniform4f(colour, 1.f - grey, 1.f - grey, 1.f - grey, 1.f);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        eglSwapBuffers(display, surface);
    }
};

// Runs work on a thread of its own, so the reference's context stays current there and ours in
// the benchmark's thread, as one renderer's context stays current in its thread.
class Worker {
public:
    Worker() : m_thread([this] { Loop(); }) {}
    ~Worker() {
        Run({});
        m_thread.join();
    }
    // Runs `job` there and waits for it; an empty job ends the thread.
    void Run(std::function<void()> job) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_job = std::move(job);
        m_pending = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_pending; });
    }

private:
    void Loop() {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [&] { return m_pending; });
            const bool last = !m_job;
            if (m_job) m_job();
            m_pending = false;
            m_changed.notify_all();
            if (last) return;
        }
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_pending = false;
    std::thread m_thread;
};

void PresentAgainstEgl(benchmark::State& state, bool depth) {
    pelagor::test::PrivateDisplay xvfb("3840x1080x24");
    if (!xvfb.Running()) return state.SkipWithError(xvfb.Why().c_str());
    platform::testing::ResetDirect3D();
    DeviceWindow ours(depth);
    std::unique_ptr<PlainWindow> plain;
    Worker worker;
    worker.Run([&] { plain = std::make_unique<PlainWindow>(xvfb.Name().c_str(), depth); });
    if (!ours.device || !platform::testing::DeviceDrawsPixels(ours.device) || !plain->Ready()) {
        worker.Run([&] { plain.reset(); });
        return state.SkipWithError("no OpenGL context on the private display");
    }
    ours.Frame(0xff000000);  // the first frame opens the window and its surface
    worker.Run([&] { plain->Frame(0.f); });
    int n = 0;
    const unsigned inWindow = platform::testing::FramesDrawnInWindow();
    ReportMedianRatio(state, "ratio_to_egl_swap", 5, [&] { ours.Frame(0xff000000u | D3DCOLOR(++n)); },
                [&] { worker.Run([&] { plain->Frame(float(n & 0xff) / 255.f); }); });
    worker.Run([&] { plain.reset(); });
    state.counters["frames"] = n;
    state.counters["frames_in_window"] = platform::testing::FramesDrawnInWindow() - inWindow;
    platform::testing::ResetDirect3D();
}

void BM_PresentIntoWindow1080p(benchmark::State& state) { PresentAgainstEgl(state, false); }
BENCHMARK(BM_PresentIntoWindow1080p)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_PresentWithDepthIntoWindow1080p(benchmark::State& state) { PresentAgainstEgl(state, true); }
BENCHMARK(BM_PresentWithDepthIntoWindow1080p)->Unit(benchmark::kMillisecond)->Iterations(40);

// What each present cost before: the 1920x1080 back buffer read back into memory.
void BM_ReadBackPerFrame1080p(benchmark::State& state) {
    platform::testing::ResetDirect3D();
    DeviceWindow ours;  // headless here: no private display
    if (!ours.device || !platform::testing::DeviceDrawsPixels(ours.device))
        return state.SkipWithError("no OpenGL context");
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    ours.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    ours.device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    D3DCOLOR n = 0;
    for (auto _ : state) {
        ours.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u | ++n, 1.f, 0);
        ours.device->GetRenderTargetData(back, copy);
    }
    copy->Release();
    back->Release();
    platform::testing::ResetDirect3D();
}
BENCHMARK(BM_ReadBackPerFrame1080p)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
