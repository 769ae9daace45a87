// The nine seaweed programs run on the CPU evaluator against a C++ rendering of their steps.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "AssembleShader.h"
#include "EvaluatorLanes.h"
#include "common/SuiteFolders.h"
#include "platform/ShaderEvaluator.h"

namespace pelagor::test {
namespace {

using LeavesLanes = std::array<float, 4>;

// Runs the nine seaweed vertex programs in software and checks their outputs against the same
// arithmetic written in C++. One set of constants goes two ways: LoadLeavesConstants puts it into
// the registers the programs read, and LeavesSteps uses it directly. For each program the test
// assembles the text, loads it into an evaluator, feeds it every vertex of the table and compares
// position, fog, texture coordinates and, except for the shadow programs, colour. A change to a
// program's formula or register layout has to be repeated in these helpers.
struct LeavesProgramConstants {
    LeavesLanes distort[3] = {{2, 1, -1, 0.5f}, {0.5f, -1.5f, 1, 2}, {0.2f, 0.1f, -0.3f, 0.4f}};
    LeavesLanes dirX = {-0.4f, 0.1f, 0.5f, 0.8f}, dirY = {0.4f, 0.1f, 0.5f, -0.2f}, speed = {0.3f, 0.7f, 1.1f, 0.5f};
    LeavesLanes lightingScale = {0.1f, 0.2f, 0.3f, 0.4f}, scaleBias = {0.5f, 0.9f, 0.4f, 0.4f};
    LeavesLanes ambient = {0.8f, 0.9f, 0.7f, 0.7f};
    float time = 13.37f, frequency = 0.5f;
    float fogStart = 10, fogEnd = 300, density = 0.01f;
    D3DXMATRIX world, view, projection, shadow;

    LeavesProgramConstants() {
        D3DXMATRIX turn, move;
        D3DXMatrixRotationZ(&turn, 0.4f);
        D3DXMatrixTranslation(&move, 5, -3, 2);
        // Vectors are rows here, so the turn is applied first and the move second. The other order
        // would swing the move round the origin as well.
        world = turn * move;
        const D3DXVECTOR3 eye(0, -60, 20), at(0, 0, 15), up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 4.0f / 3.0f, 1.0f, 500.0f);
        D3DXMatrixPerspectiveFovLH(&shadow, 1.2f, 1.0f, 2.0f, 100.0f);
        // Adds 0.3 to the projected x of a point whose w is 1, so a program that lost the w lane
        // on the way would give a different shadow coordinate.
        shadow._41 = 0.3f;
    }
};

struct LeavesProgramVertex {
    float x, y, z, u, v, u1, v1;
};

// What every program computes, step by step, in single precision.
struct LeavesReference {
    // The clip position comes from the displaced point, but eyeDistance comes from the undisplaced
    // one, so swaying does not change a vertex's fog.
    D3DXVECTOR4 position, displaced, clip;
    LeavesLanes sines;
    float eyeDistance;
};

LeavesReference LeavesSteps(const LeavesProgramConstants& c, const LeavesProgramVertex& in) {
    LeavesReference r;
    const float qx = in.x * c.frequency, qy = in.y * c.frequency;
    for (size_t k = 0; k < 4; ++k) {
        // The phase is in cycles and uses the model-space position. For the vertex (3, -2, 10) and
        // the first wave, qx is 1.5 and qy is -1, which gives -0.6 - 0.4 + 0.3 * 13.37 = 3.011.
        // The fraction 0.011 then becomes an angle of about -3.068.
        const float p = c.dirX[k] * qx + c.dirY[k] * qy + c.speed[k] * c.time;
        const float a = ((p - std::floor(p)) * 1.07f - 0.5f) * 6.2831855f;
        const float a2 = a * a;
        // The cubic factor is -0.16161616 and not -1/6, so this only resembles a sine. At an angle
        // of 3 it is about 0.14 higher than std::sin, so the polynomial must be kept as it is to
        // agree with register c8.
        r.sines[k] = a + a * a2 * (-0.16161616f) + a * a2 * a2 * 0.0083333f + a * a2 * a2 * a2 * (-0.00019841f) +
                     a * a2 * a2 * a2 * a2 * 2.7557310e-6f;
    }
    const auto dot = [&](const LeavesLanes& w) { return r.sines[0] * w[0] + r.sines[1] * w[1] + r.sines[2] * w[2] + r.sines[3] * w[3]; };
    // The sway fades with the square of the height along the blade: v = 1 gives 0, v = 0.6 gives
    // 0.16, v = 0.25 gives 0.5625 and v = 0 gives the full 1.
    const float weight = (1 - in.v) * (1 - in.v);
    r.position = D3DXVECTOR4(in.x, in.y, in.z, 1);
    r.displaced = D3DXVECTOR4(in.x + dot(c.distort[0]) * weight, in.y + dot(c.distort[1]) * weight,
                              in.z + dot(c.distort[2]) * weight, 1);
    const D3DXMATRIX all = c.world * c.view * c.projection, worldView = c.world * c.view;
    D3DXVec4Transform(&r.clip, &r.displaced, &all);
    D3DXVECTOR4 eye;
    D3DXVec4Transform(&eye, &r.position, &worldView);
    r.eyeDistance = std::sqrt(eye.x * eye.x + eye.y * eye.y + eye.z * eye.z);
    return r;
}

float LeavesLightingDot(const LeavesReference& r, const LeavesLanes& w) {
    return r.sines[0] * w[0] + r.sines[1] * w[1] + r.sines[2] * w[2] + r.sines[3] * w[3];
}

void LoadLeavesConstants(platform::VertexShaderEvaluator& e, const LeavesProgramConstants& c, bool shadow) {
    const auto set = [&](UINT reg, LeavesLanes v) { e.SetConstantF(reg, v.data(), 1); };
    // D3DX matrices multiply row vectors, while the program takes the dot product of the vector
    // with each register. Transposing puts one matrix column into each of the four registers.
    const auto matrix = [&](UINT reg, const D3DXMATRIX& m) {
        D3DXMATRIX t;
        D3DXMatrixTranspose(&t, &m);
        e.SetConstantF(reg, t, 4);
    };
    set(0, {0, 0.5f, 1, 2});
    set(1, {c.time, 0, 0, 0});
    matrix(4, c.world * c.view * c.projection);
    set(8, {-0.16161616f, 0.0083333f, -0.00019841f, 2.7557310e-6f});
    set(10, {1.07f, 0, 0, 0});
    for (UINT axis = 0; axis < 3; ++axis) set(11 + axis, c.distort[axis]);
    set(14, c.dirX);
    set(15, c.dirY);
    set(16, c.speed);
    set(17, {4, 1.5707964f, 3.1415927f, 6.2831855f});
    set(18, c.lightingScale);
    set(19, c.scaleBias);
    set(20, {c.fogStart, c.fogEnd, 1 / (c.fogEnd - c.fogStart), c.density});
    matrix(21, c.world * c.view);
    set(25, {c.frequency, 0.01f, 0.001f, 0.0001f});
    // Both uses start at c26: the shadow matrix fills c26 to c29, while the other programs find
    // the ambient colour in c26 alone. Loading the wrong kind would hand a program a matrix row as
    // its colour.
    if (shadow) matrix(26, c.shadow);
    else set(26, c.ambient);
}

enum class LeavesColour { kLit, kUnlit, kShadow };
enum class LeavesFog { kExp, kExp2, kLinear };

// The colour and fog fields choose which expected formulas the test applies to the file, so an
// entry has to describe what its program really computes.
struct LeavesProgramCase {
    const char* file;
    LeavesColour colour;
    LeavesFog fog;
};

const LeavesProgramCase kLeavesPrograms[] = {
    {"LEAVESFOGEXP.VSH", LeavesColour::kLit, LeavesFog::kExp},
    {"LEAVESFOGEXP2.VSH", LeavesColour::kLit, LeavesFog::kExp2},
    {"LEAVESFOGLINEAR.VSH", LeavesColour::kLit, LeavesFog::kLinear},
    {"LEAVESNOLIGHTINGFOGEXP.VSH", LeavesColour::kUnlit, LeavesFog::kExp},
    {"LEAVESNOLIGHTINGFOGEXP2.VSH", LeavesColour::kUnlit, LeavesFog::kExp2},
    {"LEAVESNOLIGHTINGFOGLINEAR.VSH", LeavesColour::kUnlit, LeavesFog::kLinear},
    {"LEAVESPROJSHADOWSFOGEXP.VSH", LeavesColour::kShadow, LeavesFog::kExp},
    {"LEAVESPROJSHADOWSFOGEXP2.VSH", LeavesColour::kShadow, LeavesFog::kExp2},
    {"LEAVESPROJSHADOWSFOGLINEAR.VSH", LeavesColour::kShadow, LeavesFog::kLinear},
};

// Roots (v = 1) that must not move, tips (v = 0) that move fully, and points between.
const LeavesProgramVertex kLeavesVertices[] = {
    {0, 0, 0, 0.5f, 1, 0.5f, 1},     {3, -2, 10, 0, 0, 0.1f, 0.2f},    {12.5f, 7, 40, 1, 0.25f, 0.9f, 0.3f},
    {-8, 30, 25, 0.3f, 0.6f, 0, 0},  {-20, -15, 5, 0.7f, 1, 0.4f, 0.6f}, {40, 2, 60, 0.2f, 0, 1, 1},
};

TEST(LeavesProgramTest, EveryProgramFollowsTheWaveStepsForATableOfVertices) {
    const LeavesProgramConstants c;
    for (const LeavesProgramCase& program : kLeavesPrograms) {
        SCOPED_TRACE(program.file);
        const std::string text = ContentFileText(std::string("shaders/") + program.file);
        ASSERT_FALSE(text.empty());
        const std::vector<DWORD> tokens = Assemble(text.c_str());
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens[0], D3DVS_VERSION(1, 1));
        // A new evaluator for each program keeps constants such as the shadow matrix from carrying
        // over into the next one.
        platform::VertexShaderEvaluator e;
        std::string error;
        ASSERT_TRUE(e.Load(tokens.data(), tokens.size(), &error)) << error;
        LoadLeavesConstants(e, c, program.colour == LeavesColour::kShadow);
        for (const LeavesProgramVertex& in : kLeavesVertices) {
            SCOPED_TRACE(testing::Message() << "vertex " << in.x << "," << in.y << "," << in.z << " v " << in.v);
            e.SetInput(0, {in.x, in.y, in.z, 1});
            e.SetInput(3, {0, 0, 1, 0});
            e.SetInput(7, {in.u, in.v, 0, 1});
            e.SetInput(8, {in.u1, in.v1, 0, 1});
            platform::VertexShaderEvaluator::Outputs out;
            ASSERT_TRUE(e.Run(out, &error)) << error;
            const LeavesReference r = LeavesSteps(c, in);
            ExpectLanes(out.position, r.clip, 2e-3f);
            // The comparison with 1 is exact because the table holds the literal. This check does
            // not rely on the sine arithmetic: it transforms the plain position and allows half
            // the tolerance used above.
            if (in.v == 1) {
                // The root stays where it stands.
                const D3DXMATRIX all = c.world * c.view * c.projection;
                D3DXVECTOR4 still;
                D3DXVec4Transform(&still, &r.position, &all);
                ExpectLanes(out.position, still, 1e-3f);
            }
            // The exponential kinds use powers of two, not of e. At a distance of 70 with density
            // 0.01, exp gives 2^-0.7 = 0.616, exp2 gives 2^-0.49 = 0.712 and linear gives 230 /
            // 290 = 0.793. The table's vertices lie roughly 38 to 95 units from the eye, inside
            // the 10 to 300 fog range, so the linear result needs no clamp.
            const float scaled = r.eyeDistance * c.density;
            const float fog = program.fog == LeavesFog::kExp    ? std::exp2(-scaled)
                              : program.fog == LeavesFog::kExp2 ? std::exp2(-scaled * scaled)
                                                                : (c.fogEnd - r.eyeDistance) / (c.fogEnd - c.fogStart);
            EXPECT_NEAR(out.fog, fog, 1e-4f);
            if (program.colour == LeavesColour::kShadow) {
                const D3DXMATRIX worldView = c.world * c.view;
                D3DXVECTOR4 eye, projected;
                D3DXVec4Transform(&eye, &r.displaced, &worldView);
                D3DXVec4Transform(&projected, &eye, &c.shadow);
                // The shadow matrix starts from eye space and is applied to the displaced point,
                // so the shadow follows the sway. The program is expected to have divided by w
                // already.
                EXPECT_NEAR(out.texcoord[1][0], projected.x / projected.w, 1e-4f);
                EXPECT_NEAR(out.texcoord[1][1], projected.y / projected.w, 1e-4f);
                // The shadow programs order their coordinates differently: the second set goes to
                // outputs 0 and 2, the first set to output 3, and the projected shadow to output
                // 1. Tolerance 0 demands an untouched copy.
                ExpectLanes(out.texcoord[0], D3DXVECTOR4(in.u1, in.v1, 0, 1), 0);
                ExpectLanes(out.texcoord[2], D3DXVECTOR4(in.u1, in.v1, 0, 1), 0);
                ExpectLanes(out.texcoord[3], D3DXVECTOR4(in.u, in.v, 0, 1), 0);
                continue;
            }
            ExpectLanes(out.texcoord[0], D3DXVECTOR4(in.u, in.v, 0, 1), 0);
            ExpectLanes(out.texcoord[1], D3DXVECTOR4(in.u1, in.v1, 0, 1), 0);
            if (program.colour == LeavesColour::kUnlit) {
                ExpectLanes(out.diffuse, D3DXVECTOR4(c.ambient[0], c.ambient[1], c.ambient[2], c.ambient[3]), 0);
            } else {
                const float l = LeavesLightingDot(r, c.lightingScale);
                // Red and blue share the first scale and green has its own. With l = 0.2, red is
                // 0.9 - 0.5 * 0.2 = 0.8 and green is 0.9 - 0.4 * 0.2 = 0.82. After the ambient
                // factors the colour is 0.64, 0.738, 0.56.
                const float red = c.scaleBias[1] - c.scaleBias[0] * l, green = c.scaleBias[1] - c.scaleBias[2] * l;
                EXPECT_NEAR(out.diffuse[0], red * c.ambient[0], 1e-5f);
                EXPECT_NEAR(out.diffuse[1], green * c.ambient[1], 1e-5f);
                EXPECT_NEAR(out.diffuse[2], red * c.ambient[2], 1e-5f);
            }
        }
    }
}

}  // namespace
}  // namespace pelagor::test
