#pragma once
// The OpenGL back end: draws every accepted call of the device with the fixed-function pipeline
// generated as GLSL, into GL copies of the device's targets, read back when memory is needed.
#include <map>
#include <memory>
#include <tuple>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "d3d9/DrawBackend.h"
#include "gl/FixedFunction.h"
#include "gl/GlContext.h"
#include "gl/ShaderTranslator.h"

namespace platform::gl {

struct GlTexture;

class GlBackend final : public d3d9::DrawBackend, public d3d9::TexelSource {
public:
    explicit GlBackend(std::shared_ptr<GlContext> context);
    ~GlBackend() override;

    void Draw(const d3d9::DeviceState& state, const d3d9::DrawCall& call) override;
    bool Clear(const d3d9::DeviceState& state, const std::vector<RECT>& pieces, DWORD flags, D3DCOLOR color,
               float z, DWORD stencil) override;
    bool StretchRect(d3d9::Surface& source, const RECT& from, d3d9::Surface& dest, const RECT& to,
                     D3DTEXTUREFILTERTYPE filter) override;
    bool DrawsPixels() const override { return true; }
    void WarmUp(bool on) override;
    unsigned DrawsLeftOut() const override { return m_leftOut; }

    void Fetch(d3d9::Surface& surface) override;
    void Forget(d3d9::Surface& surface) override;

    // Front buffers and windows (GlPresent.cpp).
    bool KeepFront(d3d9::FrontBuffer& front, d3d9::Surface& backBuffer, bool flip) override;
    void FetchFront(d3d9::FrontBuffer& front) override;
    void ForgetFront(d3d9::FrontBuffer& front) override;
    bool ShowInWindow(d3d9::FrontBuffer& front, HWND window, UINT width, UINT height, int interval) override;

private:
    struct FrontCopy {
        GLuint texture = 0, framebuffer = 0;
    };
    FrontCopy& FrontOf(d3d9::FrontBuffer& front);
    bool FlipFront(d3d9::FrontBuffer& front, GlTexture& back, const d3d9::Surface& backBuffer);
    // A discarding chain's back buffer the size of its window draws straight into the window's
    // framebuffer, rows bottom-up there: the clip origin, viewport and scissor turn over with it.
    struct Direct {
        d3d9::Surface* backBuffer = nullptr;  // armed for the next frame
        const d3d9::FrontBuffer* front = nullptr;
        EGLSurface surface = EGL_NO_SURFACE;
        HWND window = nullptr;
        GLsizei width = 0, height = 0;
        bool live = false;        // the window holds the back buffer's newest picture
        bool presenting = false;  // ... and KeepFront made it the front's: ShowInWindow swaps it
        bool frontInWindow = false;  // the front's picture is the window's, kept there since the swap
        int holdOff = 0;          // presents to stay off screen after a frame that needed the texture
        bool depthFits = false;   // the window has a 24-bit depth and 8-bit stencil buffer
        // The depth surface whose newest texels are the window's depth buffer, while live. A swap
        // leaves a window's depth undefined: it goes back into its texture before each.
        d3d9::Surface* depth = nullptr;
    };
    bool IntoWindow(const d3d9::DeviceState& state, d3d9::Surface* depthUsed, bool depthWhollyCleared);
    bool DepthFitsWindow(d3d9::Surface& depth);
    void DepthIntoWindow(d3d9::Surface& depth, bool whollyCleared);
    void DepthOutOfWindow();
    void FlipDepthBetweenWindowAndTexture();
    void LeaveWindow();
    void SetWindowRows(GLsizei rows);
    void ArmDirect(d3d9::FrontBuffer& front, HWND window, EGLSurface surface, UINT width, UINT height, int wide,
                   int high);
    struct Program;
    struct ShaderProgram;
    struct ShaderKey {
        std::vector<DWORD> vertex, pixel;
        std::string tail;           // the PixelTail's bytes
        std::string fixedFunction;  // the FixedFunctionKey's bytes when one stage is fixed function
        bool operator<(const ShaderKey& o) const {
            return std::tie(vertex, pixel, tail, fixedFunction) < std::tie(o.vertex, o.pixel, o.tail, o.fixedFunction);
        }
    };

    bool BindTargets(const d3d9::DeviceState& state, bool color, bool depth, bool clearing = false,
                     bool depthWhollyCleared = false);
    void BindSoleTarget(const GlTexture& texture, const d3d9::Surface& surface, bool depth = false);
    void MarkNewer(d3d9::Surface& surface);
    bool BindVertexInput(const d3d9::DeviceState& state, const d3d9::DrawCall& call, VertexInputs& inputs);
    Program* ProgramFor(const FixedFunctionKey& key);
    void SetUniforms(const Program& program, const d3d9::DeviceState& state, const FixedFunctionKey& key);
    void BindTextures(const Program& program, const d3d9::DeviceState& state, const FixedFunctionKey& key);
    GlTexture* BindSampler(const d3d9::DeviceState& state, UINT stage);
    ShaderProgram* ShaderProgramFor(const d3d9::DeviceState& state, const d3d9::DrawCall& call,
                                    const FixedFunctionKey* fixedFunction);
    static UINT Instances(const d3d9::DeviceState& state, const d3d9::DrawCall& call);
    static bool PointSprites(const d3d9::DeviceState& state, const d3d9::DrawCall& call);
    bool DrawWithShaders(const d3d9::DeviceState& state, const d3d9::DrawCall& call);
    void SetBumpUniforms(const ShaderProgram& program, const d3d9::DeviceState& state);
    void ApplyRenderStates(const d3d9::DeviceState& state);
    // While warming up: true when a draw of this kind was drawn already; its index buffer and the
    // textures of the sampler slots in `sampled` (a bit per slot) are then made ready instead.
    bool LeftOut(const d3d9::DeviceState& state, const d3d9::DrawCall& call, const void* program, uint32_t sampled);
    void Submit(const d3d9::DeviceState& state, const d3d9::DrawCall& call);

    std::shared_ptr<GlContext> m_context;
    GLuint m_vao = 0, m_upVertices = 0, m_upIndices = 0;
    static constexpr UINT kPixelSamplers = 16;
    static constexpr UINT kVertexSamplerSlot = 17;  // D3DVERTEXTEXTURESAMPLER0's slot; units follow slots
    GLuint m_samplers[d3d9::kSamplers] = {};
    DWORD m_samplerStates[d3d9::kSamplers][d3d9::kSamplerStates] = {};
    UINT m_samplerLevels[d3d9::kSamplers] = {};
    std::unordered_map<FixedFunctionKey, std::unique_ptr<Program>, FixedFunctionKeyHash> m_programs;
    std::map<ShaderKey, std::unique_ptr<ShaderProgram>> m_shaderPrograms;
    const ShaderKey* m_lastShaderKey = nullptr;  // the last lookup's entry and its program
    ShaderProgram* m_lastShaderProgram = nullptr;
    std::set<d3d9::Surface*> m_pending;  // surfaces whose newest texels are in GL
    bool m_loggedNoContext = false;
    GLuint m_divisors[kAttributes] = {};  // per-instance step of each attribute, as the array holds it
    std::map<const d3d9::FrontBuffer*, FrontCopy> m_fronts;  // front buffers whose pictures live here
    std::set<const d3d9::FrontBuffer*> m_frontsRead;          // read back: never drawn in their windows
    Direct m_direct;
    d3d9::Surface* m_presented = nullptr;  // the back buffer KeepFront may flip, for ShowInWindow
    GLsizei m_windowRows = 0;              // the window's height while it is the target, else 0
    bool m_clipControl = false;
    bool m_warmingUp = false;
    std::unordered_set<std::string> m_warmKinds;  // the kinds drawn since the warm-up began
    std::string m_kind;                           // the current draw's, reused
    unsigned m_leftOut = 0;
};

}  // namespace platform::gl
