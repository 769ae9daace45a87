// The plankton's renderer: corner tables, the vertex fill and its limits, the draw, and
// "particle.vsh" itself on the CPU evaluator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <vector>

#include "Engine/ManagedBuffer.h"
#include "PlanktonFixture.h"
#include "Utils/Log.h"
#include "platform/D3DX9.h"
#include "platform/ShaderEvaluator.h"

namespace pelagor::test {
namespace {

// Follows the plankton renderer from its sine and cosine tables through the vertex fill and the
// draw call to the vertex program. Fixture tests queue records with Add, then either create and
// fill the buffers by hand and read them through Corners, or call Render and look at the device
// calls, the state cache and the log. The two tests without the fixture need no particles: one
// checks table indices, the other compares the assembled shader with the same sum done in D3DX
// matrices.
class ParticleRendererTest : public PlanktonTest {
protected:
    // Sets drawPosition directly, as no Update runs here to derive it. The returned reference lets
    // a test change the record after the renderer has been given its address.
    TParticle& Add(float opacity, float angle = 0, float size = 1) {
        TParticle& p = m_records.emplace_back(MakeParticle(m_options, {1, 2, 3}));
        p.opacity = opacity;
        p.angle = angle;
        p.size = size;
        p.drawPosition = {1, 2, 3};
        m_renderer.AddParticle(&p);
        return p;
    }
    // Usable only once the buffers exist; before that GetVertexBuffer returns null.
    const ParticleVertex* Corners() const {
        return reinterpret_cast<const ParticleVertex*>(m_renderer.GetVertexBuffer()->GetData());
    }

    TParticleOptions m_options = PlainOptions();
    // The renderer is handed addresses, and a list never moves its elements as it grows, which a
    // vector would. Declared before the renderer, the records are also destroyed after it.
    std::list<TParticle> m_records;
    CSmokeParticleRenderer m_renderer;
};

TEST(ParticleTableTest, CornersOfAnUnturnedParticleAndTurningBackwards) {
    const float quarter = 1.5707964f;
    const struct {
        float angle;
        int index;
        // Both 0 marks a row that checks the index alone, as no angle has a zero cosine and a zero
        // sine.
        float cos, sin;
    } cases[] = {
        {0, 0, 1, 0},
        {quarter, 1569, 0, 1},
        {quarter + quarter, 3138, -1, 0},
        {quarter + quarter + quarter, 4707, 0, -1},
        {-0.5f, 5781, 0, 0},  // int(-499.5) = -499, plus 6280
        {7.0f, 713, 0, 0},    // int(6993) wraps past the table's end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        // The expected indices are the angle times 999, cut towards zero: 1.5707964 gives 1569.2
        // and so 1569, and 7 gives 6993, which less 6280 is 713.
        const int index = CSmokeParticleRenderer::TableIndex(c.angle);
        EXPECT_EQ(index, c.index);
        if (c.cos != 0 || c.sin != 0) {
            // Close, not exact: the table's steps of 0.001 drift from the quarter turns.
            EXPECT_NEAR(CSmokeParticleRenderer::TableCos(index), c.cos, 6e-3f);
            EXPECT_NEAR(CSmokeParticleRenderer::TableSin(index), c.sin, 6e-3f);
        }
    }
    // No particular index is expected for these, only one inside the table, since converting such
    // a float straight to int is undefined in C++.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e38f, -3e38f}) {
        const int index = CSmokeParticleRenderer::TableIndex(bad);
        EXPECT_GE(index, 0);
        EXPECT_LT(index, int(CSmokeParticleRenderer::kTableSize));
    }
}

TEST_F(ParticleRendererTest, FillWritesFourCornersAndDropsTheDead) {
    Add(0.3f, 0, 2);
    // Marked only after it was added, so the fill itself has to drop it: four records go in and
    // three come out.
    Add(0.5f).dead = true;
    Add(std::numeric_limits<float>::quiet_NaN());
    Add(7.0f);
    m_renderer.CreateBuffers();
    ASSERT_EQ(m_renderer.FillVertexBuffer(), 3u);
    EXPECT_EQ(m_renderer.GetParticles().size(), 3u);
    const ParticleVertex* v = Corners();
    // Opacity 0.3 is alpha byte 76 on white; NaN is 0 and anything above 1 is full.
    EXPECT_EQ(v[0].colour, 0x4CFFFFFFu);
    // Four vertices belong to each particle and the dead one takes no room, so the NaN record
    // starts at vertex 4 and the 7.0 one at 8.
    EXPECT_EQ(v[4].colour, 0x00FFFFFFu);
    EXPECT_EQ(v[8].colour, 0xFFFFFFFFu);
    // At angle 0 the corners lie on the axes, a quarter turn apart, at a distance equal to the
    // size of 2.
    const float offsets[4][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].x, 1.0f);
        EXPECT_EQ(v[k].z, 3.0f);
        // The tolerance is the tables' 6e-3 multiplied by the size of 2.
        EXPECT_NEAR(v[k].offsetX, offsets[k][0], 12e-3f) << k;
        EXPECT_NEAR(v[k].offsetY, offsets[k][1], 12e-3f) << k;
        EXPECT_EQ(v[k].u, uv[k][0]);
        EXPECT_EQ(v[k].v, uv[k][1]);
    }
    // The index pattern: two triangles sharing the diagonal 1-3.
    const auto* indices = reinterpret_cast<const uint16_t*>(m_renderer.GetIndexBuffer()->GetData());
    // The first particle's pattern 0, 1, 3, 1, 2, 3 with four added to each index.
    const uint16_t second[6] = {4, 5, 7, 5, 6, 7};
    EXPECT_EQ(std::memcmp(indices + 6, second, sizeof second), 0);
    // The last of 10000 particles ends at vertex 39999, which still fits a 16-bit index.
    EXPECT_EQ(indices[6 * 9999 + 5], 4 * 9999 + 3);
}

TEST_F(ParticleRendererTest, MoreThanTheBuffersHoldDrawsOnlyAFullBuffer) {
    for (uint32_t i = 0; i < CSmokeParticleRenderer::kMaxParticles + 50; ++i) Add(1);
    ClearCalls();
    m_renderer.Render();
    // The limit applies to the draw only; the surplus particles stay in the list.
    EXPECT_EQ(m_renderer.GetParticles().size(), size_t(CSmokeParticleRenderer::kMaxParticles + 50));
    bool drawn = false;
    for (const std::string& call : Calls())
        if (call.rfind("DrawIndexedPrimitive", 0) == 0) {
            drawn = true;
            // A full buffer is 10000 particles, at four vertices and two triangles each.
            EXPECT_NE(call.find("40000"), std::string::npos) << call;
            EXPECT_NE(call.find("20000"), std::string::npos) << call;
        }
    EXPECT_TRUE(drawn);
}

TEST_F(ParticleRendererTest, NoParticlesTouchNoState) {
    ClearCalls();
    m_renderer.Render();
    EXPECT_TRUE(Calls().empty());
    // The buffers are made by the first Render that has something to draw, so none exist yet.
    EXPECT_EQ(m_renderer.GetVertexBuffer(), nullptr);
}

TEST_F(ParticleRendererTest, DrawsInsidePushedStatesWithTheProgram) {
    Add(0.5f);
    ClearCalls();
    m_renderer.Render();
    ASSERT_NE(m_renderer.GetVertexShader(), nullptr) << NewLog();
    std::vector<std::string> draws;
    for (const std::string& call : Calls())
        if (call.rfind("DrawIndexedPrimitive", 0) == 0) draws.push_back(call);
    ASSERT_EQ(draws.size(), 1u);
    // Everything it set is undone: the cache holds what it held before.
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_ONE));
    // TRUE here and D3DBLEND_ONE above are Direct3D's own defaults for these states.
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ZWRITEENABLE), DWORD(TRUE));
}

TEST_F(ParticleRendererTest, ShaderFileMissingOrBrokenIsLoggedAndRetried) {
    Add(0.5f);
    platform::testing::ClearResources();
    m_renderer.Render();
    EXPECT_NE(NewLog().find("FAILED to load particle vertex shader file: particle.vsh\n"), std::string::npos);
    // The version line is valid and the instruction is not, so this file is found but fails to
    // assemble. "#10" is the numeric form of RT_RCDATA.
    platform::testing::AddResource("#10", "PARTICLE.VSH", "vs_1_1\nbogus r0, v0\n");
    m_renderer.Render();
    EXPECT_NE(NewLog().find("CSmokeParticleRenderer::CreateVertexShader (src/PlanktonParticleSystem/ParticleSmoke): "),
              std::string::npos);
    EXPECT_EQ(m_renderer.GetVertexShader(), nullptr);
    // The same renderer gets the real file now, so an earlier failure must not be remembered.
    platform::testing::AddResource("#10", "PARTICLE.VSH", ContentFileText("shaders/particle.vsh"));
    m_renderer.Render();
    EXPECT_NE(m_renderer.GetVertexShader(), nullptr);
}

TEST(ParticleProgramTest, ACornerLandsAtItsViewSpaceOffset) {
    const std::string text = ContentFileText("shaders/particle.vsh");
    ID3DXBuffer* program = nullptr;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text.data(), UINT(text.size()), nullptr, nullptr, 0, &program, &errors), D3D_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    platform::VertexShaderEvaluator vs;
    std::string error;
    // The length is counted in DWORDs, hence the division by 4.
    ASSERT_TRUE(vs.Load(static_cast<const DWORD*>(program->GetBufferPointer()), program->GetBufferSize() / 4, &error)) << error;
    program->Release();
    D3DXMATRIX view, projection, viewT, projectionT;
    const D3DXVECTOR3 eye(5, -40, 7), at(5, 0, 7), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    // D3DX matrices act on row vectors. Transposed, each constant register holds one column, so a
    // dot product with the position yields one output component.
    D3DXMatrixTranspose(&viewT, &view);
    D3DXMatrixTranspose(&projectionT, &projection);
    vs.SetConstantF(0, static_cast<const float*>(viewT), 4);
    vs.SetConstantF(4, static_cast<const float*>(projectionT), 4);
    vs.SetInput(0, {8, 10, 9, 1});
    vs.SetInput(1, {1, 1, 1, 0.3f});
    vs.SetInput(2, {0.5f, -0.25f, 0, 0});
    vs.SetInput(3, {1, 0, 0, 0});
    platform::VertexShaderEvaluator::Outputs out;
    ASSERT_TRUE(vs.Run(out, &error)) << error;
    // Expected: the particle in view space, moved by the offset, then projected.
    D3DXVECTOR4 inView;
    const D3DXVECTOR4 position(8, 10, 9, 1);
    // The eye looks along +y, so (8, 10, 9) is (-3, 2, 50) in view space and (-2.5, 1.75, 50)
    // after the offset; the projection makes w the depth, 50.
    D3DXVec4Transform(&inView, &position, &view);
    inView.x += 0.5f;
    inView.y -= 0.25f;
    D3DXVECTOR4 clip;
    D3DXVec4Transform(&clip, &inView, &projection);
    EXPECT_NEAR(out.position[0], clip.x, 1e-4f);
    EXPECT_NEAR(out.position[1], clip.y, 1e-4f);
    EXPECT_NEAR(out.position[3], clip.w, 1e-4f);
    EXPECT_FLOAT_EQ(out.diffuse[3], 0.3f);
    EXPECT_FLOAT_EQ(out.texcoord[0][0], 1.0f);
}

}  // namespace
}  // namespace pelagor::test
