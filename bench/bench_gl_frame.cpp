// A 1280x720 frame of 200,000 lit, textured, fogged triangles in 50 draws through our device with
// its OpenGL back end, against the same draws made directly in OpenGL in the same run. Both frames
// end with the picture in memory (ours through GetRenderTargetData after its Present, which keeps
// the picture in GL; the reference reads its framebuffer). Reports our frames per second and the ratio of our time to plain GL's.
#include <benchmark/benchmark.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "GlProgram.h"
#include "platform/D3DX9.h"
#include "platform/Direct3D9.h"

namespace {

constexpr UINT kWidth = 1280, kHeight = 720;
// 50 x 4000 gives the 200,000 triangles. The cell counts below must multiply to exactly half of
// kTrianglesPerDraw: our device draws that constant, the reference draws the index count of the
// built patch.
constexpr UINT kDraws = 50, kTrianglesPerDraw = 4000;
constexpr UINT kGrid = 40;  // 40 x 50 cells, two triangles each = 4000 triangles per draw
constexpr UINT kCellsX = kGrid, kCellsY = kTrianglesPerDraw / 2 / kGrid;

// 32 bytes without padding, in the order the FVF code in SetStates demands: position at byte 0,
// normal at 12, texture coordinate at 24. The GL attribute offsets repeat these numbers.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

// One draw's patch: a gently curved grid seen from the front.
void Patch(std::vector<Vertex>& vertices, std::vector<uint16_t>& indices) {
    // Both bounds are included, as n cells need n + 1 vertices: 41 x 51 = 2091 vertices, well
    // within 16-bit indices.
    for (UINT y = 0; y <= kCellsY; ++y)
        for (UINT x = 0; x <= kCellsX; ++x) {
            const float fx = float(x) / kCellsX - 0.5f, fy = float(y) / kCellsY - 0.5f;
            const float z = 0.1f * std::sin(fx * 6.f) * std::cos(fy * 6.f);
            // Row 0 is the top edge because y is negated, and the normal points at the viewer, who
            // looks along +z. The texture coordinates run from -2 to 2, so the texture repeats
            // four times each way.
            vertices.push_back({fx, -fy, z, 0.f, 0.f, -1.f, fx * 4.f, fy * 4.f});
        }
    for (UINT y = 0; y < kCellsY; ++y)
        for (UINT x = 0; x < kCellsX; ++x) {
            // Corners of a cell: a top left, b top right, c bottom left, d bottom right. For x =
            // 0, y = 1 they are 41, 42, 82 and 83.
            const uint16_t a = uint16_t(y * (kCellsX + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + kCellsX + 1),
                           d = uint16_t(c + 1);
            // Both triangles run clockwise as seen by the viewer; the other order would be culled
            // in both frames.
            for (uint16_t i : {a, b, c, b, d, c}) indices.push_back(i);
        }
}

// Lays the draws out in 10 columns and 5 rows at three depths: draw 37 lands at x = 7 - 4.5 = 2.5,
// y = 3 - 2 = 1, z = 6.1. The patches are one unit wide, so the scale of 0.9 leaves a gap between
// neighbours.
D3DXMATRIX WorldOf(UINT draw) {
    D3DXMATRIX scale, move, world;
    D3DXMatrixScaling(&scale, 0.9f, 0.9f, 1.f);
    D3DXMatrixTranslation(&move, float(draw % 10) - 4.5f, float(draw / 10) - 2.f, 6.f + 0.1f * float(draw % 3));
    D3DXMatrixMultiply(&world, &scale, &move);
    return world;
}

D3DXMATRIX ViewProjection(D3DXMATRIX& view, D3DXMATRIX& projection) {
    // The eye is one unit back and looks straight along +z, so the view matrix only moves: a patch
    // at z = 6 lies at depth 7. Directions are the same in world and view space, which lets the
    // reference's shader take the light direction unchanged.
    const D3DXVECTOR3 eye(0, 0, -1.f), at(0, 0, 1), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, float(kWidth) / kHeight, 0.5f, 50.f);
    D3DXMATRIX vp;
    D3DXMatrixMultiply(&vp, &view, &projection);
    return vp;
}

// Direct3D render states are DWORDs, and the fog distances must arrive as the float's bit pattern,
// not its rounded value: 4.0f becomes 0x40800000.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

std::vector<uint32_t> Texels() {
    std::vector<uint32_t> t(256 * 256);
    for (UINT y = 0; y < 256; ++y)
        for (UINT x = 0; x < 256; ++x) t[y * 256 + x] = 0xff000000u | (x << 16) | (y << 8) | ((x ^ y) & 0xff);
    return t;
}

// --- Our device ---

struct DeviceFrame {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;  // the picture in memory
    UINT vertexCount = 0;

    DeviceFrame() {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p{};
        p.Windowed = TRUE;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        // GetRenderTargetData needs the copy to have the back buffer's size and format and to live
        // in system memory, so this format and the one of the copy change together.
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        std::vector<Vertex> v;
        std::vector<uint16_t> i;
        Patch(v, i);
        vertexCount = UINT(v.size());
        void* data = nullptr;
        device->CreateVertexBuffer(UINT(v.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vertices, nullptr);
        vertices->Lock(0, 0, &data, 0);
        std::memcpy(data, v.data(), v.size() * sizeof(Vertex));
        vertices->Unlock();
        device->CreateIndexBuffer(UINT(i.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
        indices->Lock(0, 0, &data, 0);
        std::memcpy(data, i.data(), i.size() * 2);
        indices->Unlock();
        device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        D3DLOCKED_RECT r{};
        texture->LockRect(0, &r, nullptr, 0);
        const std::vector<uint32_t> t = Texels();
        // Row by row, since the locked pitch may be larger than the 256 x 4 = 1024 bytes of a row.
        for (UINT y = 0; y < 256; ++y) std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, &t[y * 256], 1024);
        texture->UnlockRect(0);
        SetStates();
    }
    ~DeviceFrame() {
        device->SetTexture(0, nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        texture->Release();
        indices->Release();
        vertices->Release();
        copy->Release();
        back->Release();
        device->Release();
        d3d->Release();
    }
    void SetStates() {
        D3DXMATRIX view, projection;
        ViewProjection(view, projection);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.f, 1.f, 1.f, 1.f};
        light.Direction = {0.3f, -0.5f, 0.8f};
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        D3DMATERIAL9 m{};
        m.Diffuse = m.Ambient = {1.f, 1.f, 1.f, 1.f};
        device->SetMaterial(&m);
        // 0x30 is 48 / 255 = 0.19, the ambient term of the reference's vertex shader; the white
        // material passes it on unchanged.
        device->SetRenderState(D3DRS_AMBIENT, 0xff303030);
        device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        device->SetRenderState(D3DRS_FOGCOLOR, 0xff103050);
        device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        // Linear fog from depth 4 to 9: a point at depth 7 keeps (9 - 7) / 5 = 0.4 of its own
        // colour. The reference's vertex shader has the same 9 and 5 written in.
        device->SetRenderState(D3DRS_FOGSTART, FloatBits(4.f));
        device->SetRenderState(D3DRS_FOGEND, FloatBits(9.f));
        device->SetTexture(0, texture);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
        device->SetIndices(indices);
    }
    void Frame() {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff103050, 1.f, 0);
        device->BeginScene();
        for (UINT d = 0; d < kDraws; ++d) {
            const D3DXMATRIX world = WorldOf(d);
            device->SetTransform(D3DTS_WORLD, &world);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, kTrianglesPerDraw);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        // Reading the picture back waits for the drawing, so the timed frame holds the rendering
        // itself and not just its queueing, as glReadPixels does for the reference.
        device->GetRenderTargetData(back, copy);
    }
};

// --- The same frame in plain OpenGL ---

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 4) in vec2 aTex;
uniform mat4 uWorldView, uProjection;
uniform vec3 uLight;
out vec4 vColor; out vec2 vTex; out float vFog;
void main() {
    vec4 p = uWorldView * vec4(aPosition, 1.0);
    gl_Position = uProjection * p;
    vec3 n = normalize(mat3(uWorldView) * aNormal);
    vColor = vec4(vec3(0.19) + vec3(max(dot(n, -uLight), 0.0)), 1.0);
    vTex = aTex;
    vFog = clamp((9.0 - p.z) / 5.0, 0.0, 1.0);
})";
// The lit texel is clamped before the fog is mixed in, as fixed-function stages do. The fog colour
// is 0xff103050 as fractions: 16, 48 and 80 over 255.
const char* const kFragmentShader = R"(#version 330 core
in vec4 vColor; in vec2 vTex; in float vFog;
uniform sampler2D uTex;
out vec4 oColor;
void main() {
    vec4 c = clamp(texture(uTex, vTex) * vColor, 0.0, 1.0);
    oColor = vec4(mix(vec3(0.06, 0.19, 0.31), c.rgb, vFog), c.a);
})";

struct PlainFrame {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint program = 0, vao = 0, buffers[2] = {}, texture = 0, fbo = 0, targets[2] = {};
    GLint worldView = -1, projection = -1, light = -1;
    GLsizei indexCount = 0;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4);

    // Makes this context current without a surface. It must run before any GL call here, for the
    // device's OpenGL back end may have made another context current in between.
    bool Begin() { return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context); }
    PlainFrame() {
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major, minor;
        eglInitialize(display, &major, &minor);
        // EGL binds OpenGL ES by default, so desktop OpenGL is chosen before the context is
        // created.
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        Begin();
        program = LinkGlProgram(kVertexShader, kFragmentShader);
        worldView = glGetUniformLocation(program, "uWorldView");
        projection = glGetUniformLocation(program, "uProjection");
        light = glGetUniformLocation(program, "uLight");
        std::vector<Vertex> v;
        std::vector<uint16_t> i;
        Patch(v, i);
        indexCount = GLsizei(i.size());
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(2, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(Vertex)), v.data(), GL_STATIC_DRAW);
        // The vertex array object records this binding, so it has to be bound already; Frame then
        // draws without binding the buffers again.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(i.size() * 2), i.data(), GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
        glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(24));
        for (GLuint a : {0u, 1u, 4u}) glEnableVertexAttribArray(a);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        const std::vector<uint32_t> t = Texels();
        // BGRA bytes are how a little-endian machine stores the 0xAARRGGBB words of Texels.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE, t.data());
        // The default minifying filter wants mipmaps, and a texture with level 0 alone would be
        // incomplete and sample black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glGenTextures(2, targets);
        glBindTexture(GL_TEXTURE_2D, targets[0]);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
        glBindTexture(GL_TEXTURE_2D, targets[1]);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        // Back on unit 0, which uTex reads by default; otherwise the shader would sample the depth
        // target it is drawing to.
        glBindTexture(GL_TEXTURE_2D, texture);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targets[0], 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, targets[1], 0);
        glViewport(0, 0, kWidth, kHeight);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);  // the patches wind clockwise on screen, Direct3D's front faces
        glUseProgram(program);
    }
    ~PlainFrame() {
        Begin();
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(2, targets);
        glDeleteTextures(1, &texture);
        glDeleteBuffers(2, buffers);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }
    void Frame() {
        Begin();
        glClearColor(0.06f, 0.19f, 0.31f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        D3DXMATRIX view, proj;
        ViewProjection(view, proj);
        // No transpose: D3DX's row-major matrices for row vectors have the same memory layout as
        // GL's column-major ones for column vectors. Their depth range of 0 to w lies inside GL's
        // -w to w, so nothing in view is clipped.
        glUniformMatrix4fv(projection, 1, GL_FALSE, &proj.m[0][0]);
        glUniform3f(light, 0.3f, -0.5f, 0.8f);
        for (UINT d = 0; d < kDraws; ++d) {
            D3DXMATRIX world = WorldOf(d), wv;
            D3DXMatrixMultiply(&wv, &world, &view);
            glUniformMatrix4fv(worldView, 1, GL_FALSE, &wv.m[0][0]);
            glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
        }
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    }
};

void BM_Frame200kTriangles(benchmark::State& state) {
    DeviceFrame ours;
    PlainFrame plain;
    ours.Frame();  // compile the programs and upload the buffers first
    plain.Frame();
    using Clock = std::chrono::steady_clock;
    Clock::duration spentOurs{}, spentPlain{};
    // The two frames alternate, so a change in the machine's speed during the run touches both
    // sums alike.
    for (auto _ : state) {
        const auto t0 = Clock::now();
        plain.Frame();
        const auto t1 = Clock::now();
        ours.Frame();
        const auto t2 = Clock::now();
        spentPlain += t1 - t0;
        spentOurs += t2 - t1;
    }
    const double seconds = std::chrono::duration<double>(spentOurs).count();
    // Counts only the time spent in our own frames: 300 iterations that take 1.5 s of it give 200.
    state.counters["fps"] = seconds > 0 ? double(state.iterations()) / seconds : 0.0;
    state.counters["plain_gl_fps"] =
        spentPlain.count() ? double(state.iterations()) / std::chrono::duration<double>(spentPlain).count() : 0.0;
    state.counters["ratio_to_plain_gl"] = spentPlain.count() ? double(spentOurs.count()) / double(spentPlain.count()) : 0.0;
}
BENCHMARK(BM_Frame200kTriangles)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
