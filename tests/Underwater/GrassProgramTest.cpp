// The six grass programs run on the CPU evaluator against a C++ rendering of their steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "AssembleShader.h"
#include "EvaluatorLanes.h"
#include "common/SuiteFolders.h"
#include "platform/ShaderEvaluator.h"

namespace pelagor::test {
namespace {

using GrassLanes = std::array<float, 4>;

// One instance feeds both sides: LoadGrassConstants packs it into registers and GrassSteps
// computes from it directly, so a value changed here moves both results together. Each axis of
// distort holds the same number in all four lanes, so its offset is that number times the sum of
// the four sines.
struct GrassProgramConstants {
    GrassLanes distort[3] = {{2, 2, 2, 2}, {-1.5f, -1.5f, -1.5f, -1.5f}, {0.3f, 0.3f, 0.3f, 0.3f}};
    GrassLanes dirX = {-0.04f, 0.01f, 0.05f, 0.08f}, dirY = {0.04f, 0.01f, 0.05f, -0.02f}, speed = {0.3f, 0.7f, 1.1f, 0.5f};
    GrassLanes lightingScale = {0.1f, 0.2f, 0.3f, 0.4f}, scaleBias = {0.5f, 0.9f, 0.4f, 0.4f};
    GrassLanes ambient = {0.3f, 0.35f, 0.25f, 0.25f};
    float time = 7.25f;
    float fogStart = 10, fogEnd = 300, density = 0.01f;
    float netMaxX = 180, netMaxY = 220, extentX = 400, extentY = 380;
    D3DXMATRIX world, view, projection, shadow;

    GrassProgramConstants() {
        D3DXMatrixTranslation(&world, 5, 40, -2);
        const D3DXVECTOR3 eye(0, -160, 25), at(0, 0, 0), up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 4.0f / 3.0f, 1.0f, 1000.0f);
        // The perspective makes w follow the eye depth and the fourth-row offset shifts x before
        // the divide, so a result that skipped the divide would not match.
        D3DXMatrixPerspectiveFovLH(&shadow, 1.2f, 1.0f, 2.0f, 100.0f);
        shadow._41 = 0.3f;
    }
};

struct GrassProgramVertex {
    float x, y, z, u, v, scale;
};

struct GrassReference {
    D3DXVECTOR4 position, displaced, clip;
    GrassLanes sines;
    float eyeDistance, lightU, lightV;
};

float GrassDot(const GrassLanes& a, const GrassLanes& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

GrassReference GrassSteps(const GrassProgramConstants& c, const GrassProgramVertex& in) {
    GrassReference r;
    for (size_t k = 0; k < 4; ++k) {
        // The floor keeps the fraction in [0, 1) for a negative phase too, and the next line turns
        // it into an angle from -pi up to about 3.58. At the origin lane 0 has p = 0.3 * 7.25 =
        // 2.175, fraction 0.175 and a = (0.175 * 1.07 - 0.5) * 2 pi, about -1.965.
        const float p = c.dirX[k] * in.x + c.dirY[k] * in.y + c.speed[k] * c.time;
        const float a = ((p - std::floor(p)) * 1.07f - 0.5f) * 6.2831855f, a2 = a * a;
        // Same coefficients as register 8. std::sin would not match, since the cubic term is
        // 0.1616 rather than 1/6.
        r.sines[k] = a + a * a2 * (-0.161616161f) + a * a2 * a2 * 0.0083333f + a * a2 * a2 * a2 * (-0.000198409994f) +
                     a * a2 * a2 * a2 * a2 * 0.00000275573097f;
    }
    // The root stays, the tip moves most, a big tuft more than a small one.
    const float weight = (1 - in.v) * (1 - in.v) * in.scale;
    r.position = D3DXVECTOR4(in.x, in.y, in.z, 1);
    // With v = 0.25 and scale 2.5 the weight is 0.75 * 0.75 * 2.5, about 1.41.
    r.displaced = D3DXVECTOR4(in.x + GrassDot(r.sines, c.distort[0]) * weight, in.y + GrassDot(r.sines, c.distort[1]) * weight,
                              in.z + GrassDot(r.sines, c.distort[2]) * weight, 1);
    const D3DXMATRIX all = c.world * c.view * c.projection, worldView = c.world * c.view;
    D3DXVec4Transform(&r.clip, &r.displaced, &all);
    D3DXVECTOR4 eye;
    D3DXVec4Transform(&eye, &r.position, &worldView);
    // Measured from the resting vertex, so the expected fog does not change as a blade sways.
    r.eyeDistance = std::sqrt(eye.x * eye.x + eye.y * eye.y + eye.z * eye.z);
    // u grows with x while v falls as y grows: at x = 0, y = 0 they are 1 - 180 / 400 = 0.55 and
    // 220 / 380, about 0.58.
    r.lightU = 1 - (c.netMaxX - in.x) / c.extentX;
    r.lightV = (c.netMaxY - in.y) / c.extentY;
    return r;
}

void LoadGrassConstants(platform::VertexShaderEvaluator& e, const GrassProgramConstants& c, bool shadow) {
    const auto set = [&](UINT reg, GrassLanes v) { e.SetConstantF(reg, v.data(), 1); };
    // Transposed so that each register holds one column, whose dot product with the row vector
    // gives one output coordinate.
    const auto matrix = [&](UINT reg, const D3DXMATRIX& m) {
        D3DXMATRIX t;
        D3DXMatrixTranspose(&t, &m);
        e.SetConstantF(reg, t, 4);
    };
    set(0, {0, 0.5f, 1, 2});
    set(1, {c.time, 0, 0, 0});
    matrix(4, c.world * c.view * c.projection);
    set(8, {-0.161616161f, 0.0083333f, -0.000198409994f, 0.00000275573097f});
    set(10, {1.07f, 0, 0, 0});
    for (UINT axis = 0; axis < 3; ++axis) set(11 + axis, c.distort[axis]);
    set(14, c.dirX);
    set(15, c.dirY);
    set(16, c.speed);
    set(17, {4, 1.5707964f, 3.1415927f, 6.2831855f});
    set(18, c.lightingScale);
    set(19, c.scaleBias);
    set(20, {1 / c.extentX, 1 / c.extentY, 30, 0});
    set(21, {c.netMaxX, c.netMaxY, 0, 0});
    set(22, {c.fogStart, c.fogEnd, 1 / (c.fogEnd - c.fogStart), c.density});
    matrix(23, c.world * c.view);
    set(27, {0, 0, 1, 0});
    set(28, {0.999f, c.fogEnd, 1 / (c.fogEnd - c.fogStart), 1});
    // The shadow matrix covers registers 27 to 30 and replaces the values just written at 27 and
    // 28. It has to come after them, or they would overwrite its first two columns.
    if (shadow) matrix(27, c.shadow);
    set(38, c.ambient);
}

enum class GrassFog { kExp, kExp2, kLinear };

struct GrassProgramCase {
    const char* file;
    bool shadow;
    GrassFog fog;
};

const GrassProgramCase kGrassPrograms[] = {
    {"GRASSFOGEXP.VSH", false, GrassFog::kExp},
    {"GRASSFOGEXP2.VSH", false, GrassFog::kExp2},
    {"GRASSFOGLINEAR.VSH", false, GrassFog::kLinear},
    {"GRASSPROJSHADOWSFOGEXP.VSH", true, GrassFog::kExp},
    {"GRASSPROJSHADOWSFOGEXP2.VSH", true, GrassFog::kExp2},
    {"GRASSPROJSHADOWSFOGLINEAR.VSH", true, GrassFog::kLinear},
};

// Roots (v = 1), tips (v = 0) of small and big tufts, a tuft of scale 0, and points between.
const GrassProgramVertex kGrassVertices[] = {
    {0, 0, 0, 0.5f, 1, 1},      {3, -2, 10, 0, 0, 1},       {12.5f, 7, 14, 1, 0.25f, 2.5f},
    {-8, 30, 5, 0.3f, 0.6f, 0.4f}, {-20, -15, 5, 0.7f, 0, 0}, {150, 190, 12, 0.2f, 0, 1.2f},
};

// Each program is assembled, loaded and given its constants once, then run for every vertex
// against GrassSteps. An ASSERT stops where later steps would have nothing to work on; an EXPECT
// lets the remaining vertices and programs still report.
TEST(GrassProgramTest, EveryProgramFollowsTheWaveStepsForATableOfVertices) {
    const GrassProgramConstants c;
    for (const GrassProgramCase& program : kGrassPrograms) {
        SCOPED_TRACE(program.file);
        const std::string text = ContentFileText(std::string("shaders/") + program.file);
        ASSERT_FALSE(text.empty());
        const std::vector<DWORD> tokens = Assemble(text.c_str());
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens[0], D3DVS_VERSION(1, 1));
        platform::VertexShaderEvaluator e;
        std::string error;
        ASSERT_TRUE(e.Load(tokens.data(), tokens.size(), &error)) << error;
        LoadGrassConstants(e, c, program.shadow);
        for (const GrassProgramVertex& in : kGrassVertices) {
            SCOPED_TRACE(testing::Message() << "vertex " << in.x << "," << in.y << "," << in.z << " v " << in.v);
            e.SetInput(0, {in.x, in.y, in.z, 1});
            e.SetInput(7, {in.u, in.v, in.scale, 1});
            platform::VertexShaderEvaluator::Outputs out;
            ASSERT_TRUE(e.Run(out, &error)) << error;
            const GrassReference r = GrassSteps(c, in);
            ExpectLanes(out.position, r.clip, 2e-3f);
            // The weight is 0 here, so the sines drop out and the result must equal the resting
            // vertex, whatever the wave reference says.
            if (in.v == 1 || in.scale == 0) {
                const D3DXMATRIX all = c.world * c.view * c.projection;
                D3DXVECTOR4 still;
                D3DXVec4Transform(&still, &r.position, &all);
                ExpectLanes(out.position, still, 1e-3f);
            }
            const float scaled = r.eyeDistance * c.density;
            // The falloff is base 2, not e. At distance 160 and density 0.01, kExp gives 2^-1.6,
            // about 0.33, kExp2 gives 2^-2.56, about 0.17, and kLinear gives (300 - 160) / 290,
            // about 0.48.
            float fog = program.fog == GrassFog::kExp    ? std::exp2(-scaled)
                        : program.fog == GrassFog::kExp2 ? std::exp2(-scaled * scaled)
                                                         : (c.fogEnd - r.eyeDistance) / (c.fogEnd - c.fogStart);
            // The cap is the 0.999 in register 28, which the matrix takes over for the shadow
            // programs, so none is expected there.
            if (!program.shadow) fog = std::min(fog, 0.999f);
            EXPECT_NEAR(out.fog, fog, 1e-4f);
            const float l = GrassDot(r.sines, c.lightingScale);
            // Red and blue share one scale and green has its own: with l = 1, red is 0.9 - 0.5 =
            // 0.4 and green 0.9 - 0.4 = 0.5 before the ambient colour.
            const float red = c.scaleBias[1] - c.scaleBias[0] * l, green = c.scaleBias[1] - c.scaleBias[2] * l;
            EXPECT_NEAR(out.diffuse[0], red * c.ambient[0], 1e-5f);
            EXPECT_NEAR(out.diffuse[1], green * c.ambient[1], 1e-5f);
            EXPECT_NEAR(out.diffuse[2], red * c.ambient[2], 1e-5f);
            const D3DXVECTOR4 lightMap(r.lightU, r.lightV, 0, 1);
            // Shadow programs carry the light map in sets 0 and 2, the shadow in 1 and the tuft's
            // own coordinates in 3. The projection starts from the displaced vertex, unlike the
            // fog, so the shadow lands where the swayed blade is.
            if (program.shadow) {
                const D3DXMATRIX worldView = c.world * c.view;
                D3DXVECTOR4 eye, projected;
                D3DXVec4Transform(&eye, &r.displaced, &worldView);
                D3DXVec4Transform(&projected, &eye, &c.shadow);
                EXPECT_NEAR(out.texcoord[1][0], projected.x / projected.w, 1e-4f);
                EXPECT_NEAR(out.texcoord[1][1], projected.y / projected.w, 1e-4f);
                ExpectLanes(out.texcoord[0], lightMap, 1e-5f);
                ExpectLanes(out.texcoord[2], lightMap, 1e-5f);
                ExpectLanes(out.texcoord[3], D3DXVECTOR4(in.u, in.v, in.scale, 1), 0);
                continue;
            }
            ExpectLanes(out.texcoord[0], D3DXVECTOR4(in.u, in.v, in.scale, 1), 0);
            ExpectLanes(out.texcoord[1], lightMap, 1e-5f);
        }
    }
}

}  // namespace
}  // namespace pelagor::test
