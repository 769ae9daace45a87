#pragma once
// The OpenGL back end: draws every accepted call of the device with the fixed-function pipeline
// generated as GLSL, into GL copies of the device's targets, read back when memory is needed.
#include <map>
#include <memory>
#include <tuple>
#include <set>
#include <string>
#include <unordered_map>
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

    bool BindTargets(const d3d9::DeviceState& state, bool color, bool depth);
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
};

}  // namespace platform::gl
