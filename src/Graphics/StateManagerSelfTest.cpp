// A consistency check of the cache against the device: random changes in random scopes.
#include <string>

#include "Engine/StateManager.h"
#include "Utils/Log.h"
#include "platform/CRT.h"

namespace {

// One state the test may change: its Direct3D number, the name used in log lines and how its
// random values are drawn.
struct NamedState {
    DWORD state;
    const char* name;
    DWORD range;  // values are drawn from 0..range-1 (0: any 15-bit value)
};

// The ranges bound what RandomValue draws: 16 for ColorWriteEnable gives 0 to 15, every mix of the
// four channel bits. ScissorTestEnable and SlopeScaleDepthBias have no entry in the cache's table
// of defaults, so they also try the values that LoadDefaults reads from the device.
const NamedState kCheckedRenderStates[] = {
    {D3DRS_ZENABLE, "ZEnable", 3}, {D3DRS_FILLMODE, "FillMode", 4}, {D3DRS_SHADEMODE, "ShadeMode", 4},
    {D3DRS_ZWRITEENABLE, "ZWriteEnable", 2}, {D3DRS_ALPHATESTENABLE, "AlphaTestEnable", 2},
    {D3DRS_LASTPIXEL, "LastPixel", 2}, {D3DRS_SRCBLEND, "SrcBlend", 16}, {D3DRS_DESTBLEND, "DestBlend", 16},
    {D3DRS_CULLMODE, "CullMode", 4}, {D3DRS_ZFUNC, "ZFunc", 9}, {D3DRS_ALPHAREF, "AlphaRef", 256},
    {D3DRS_ALPHAFUNC, "AlphaFunc", 9}, {D3DRS_DITHERENABLE, "DitherEnable", 2},
    {D3DRS_ALPHABLENDENABLE, "AlphaBlendEnable", 2}, {D3DRS_FOGENABLE, "FogEnable", 2},
    {D3DRS_SPECULARENABLE, "SpecularEnable", 2}, {D3DRS_FOGCOLOR, "FogColor", 0},
    {D3DRS_FOGTABLEMODE, "FogTableMode", 4}, {D3DRS_FOGSTART, "FogStart", 0}, {D3DRS_FOGEND, "FogEnd", 0},
    {D3DRS_FOGDENSITY, "FogDensity", 0}, {D3DRS_RANGEFOGENABLE, "RangeFogEnable", 2},
    {D3DRS_STENCILENABLE, "StencilEnable", 2}, {D3DRS_STENCILFAIL, "StencilFail", 9},
    {D3DRS_STENCILZFAIL, "StencilZFail", 9}, {D3DRS_STENCILPASS, "StencilPass", 9},
    {D3DRS_STENCILFUNC, "StencilFunc", 9}, {D3DRS_STENCILREF, "StencilRef", 256},
    {D3DRS_STENCILMASK, "StencilMask", 0}, {D3DRS_STENCILWRITEMASK, "StencilWriteMask", 0},
    {D3DRS_TEXTUREFACTOR, "TextureFactor", 0}, {D3DRS_WRAP0, "Wrap0", 16}, {D3DRS_WRAP1, "Wrap1", 16},
    {D3DRS_WRAP2, "Wrap2", 16}, {D3DRS_WRAP3, "Wrap3", 16}, {D3DRS_WRAP4, "Wrap4", 16}, {D3DRS_WRAP5, "Wrap5", 16},
    {D3DRS_WRAP6, "Wrap6", 16}, {D3DRS_WRAP7, "Wrap7", 16}, {D3DRS_CLIPPING, "Clipping", 2},
    {D3DRS_LIGHTING, "Lighting", 2}, {D3DRS_AMBIENT, "Ambient", 0}, {D3DRS_FOGVERTEXMODE, "FogVertexMode", 4},
    {D3DRS_COLORVERTEX, "ColorVertex", 2}, {D3DRS_LOCALVIEWER, "LocalViewer", 2},
    {D3DRS_NORMALIZENORMALS, "NormalizeNormals", 2}, {D3DRS_DIFFUSEMATERIALSOURCE, "DiffuseMaterialSource", 3},
    {D3DRS_SPECULARMATERIALSOURCE, "SpecularMaterialSource", 3},
    {D3DRS_AMBIENTMATERIALSOURCE, "AmbientMaterialSource", 3},
    {D3DRS_EMISSIVEMATERIALSOURCE, "EmissiveMaterialSource", 3}, {D3DRS_VERTEXBLEND, "VertexBlend", 4},
    {D3DRS_CLIPPLANEENABLE, "ClipPlaneEnable", 64}, {D3DRS_POINTSIZE, "PointSize", 0},
    {D3DRS_POINTSIZE_MIN, "PointSizeMin", 0}, {D3DRS_POINTSPRITEENABLE, "PointSpriteEnable", 2},
    {D3DRS_POINTSCALEENABLE, "PointScaleEnable", 2}, {D3DRS_POINTSCALE_A, "PointScaleA", 0},
    {D3DRS_POINTSCALE_B, "PointScaleB", 0}, {D3DRS_POINTSCALE_C, "PointScaleC", 0},
    {D3DRS_MULTISAMPLEANTIALIAS, "MultisampleAntialias", 2}, {D3DRS_MULTISAMPLEMASK, "MultisampleMask", 0},
    {D3DRS_PATCHEDGESTYLE, "PatchEdgeStyle", 2}, {D3DRS_POINTSIZE_MAX, "PointSizeMax", 0},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, "IndexedVertexBlendEnable", 2},
    {D3DRS_COLORWRITEENABLE, "ColorWriteEnable", 16}, {D3DRS_TWEENFACTOR, "TweenFactor", 0},
    {D3DRS_BLENDOP, "BlendOp", 6}, {D3DRS_SCISSORTESTENABLE, "ScissorTestEnable", 2},
    {D3DRS_SLOPESCALEDEPTHBIAS, "SlopeScaleDepthBias", 0},
};
// SelfTest draws its index with rand() % 69, so a new entry means changing both numbers; otherwise
// the build stops here.
static_assert(sizeof kCheckedRenderStates / sizeof kCheckedRenderStates[0] == 69);

const NamedState kCheckedStageStates[] = {
    {D3DTSS_COLOROP, "ColorOp", 27}, {D3DTSS_COLORARG1, "ColorArg1", 7}, {D3DTSS_COLORARG2, "ColorArg2", 7},
    {D3DTSS_ALPHAOP, "AlphaOp", 27}, {D3DTSS_ALPHAARG1, "AlphaArg1", 7}, {D3DTSS_ALPHAARG2, "AlphaArg2", 7},
    {D3DTSS_BUMPENVMAT00, "BumpEnvMat00", 0}, {D3DTSS_BUMPENVMAT01, "BumpEnvMat01", 0},
    {D3DTSS_BUMPENVMAT10, "BumpEnvMat10", 0}, {D3DTSS_BUMPENVMAT11, "BumpEnvMat11", 0},
    {D3DTSS_TEXCOORDINDEX, "TexCoordIndex", 8}, {D3DTSS_BUMPENVLSCALE, "BumpEnvLScale", 0},
    {D3DTSS_BUMPENVLOFFSET, "BumpEnvLOffset", 0}, {D3DTSS_TEXTURETRANSFORMFLAGS, "TextureTransformFlags", 5},
    {D3DTSS_COLORARG0, "ColorArg0", 7}, {D3DTSS_ALPHAARG0, "AlphaArg0", 7}, {D3DTSS_RESULTARG, "ResultArg", 6},
};
// Tied in the same way to the rand() % 17 in SelfTest.
static_assert(sizeof kCheckedStageStates / sizeof kCheckedStageStates[0] == 17);

// A range of 0 has to be handled apart, as a remainder by zero is undefined. With range 4, a draw
// of 10 gives 2.
DWORD RandomValue(DWORD range) { return range ? DWORD(rand()) % range : DWORD(rand()); }

// Shows the value as signed, so 0xFFFFFFFF reads -1. The longest text, -2147483648, takes 12 bytes
// with its terminator and fits.
std::string AsInt(DWORD value) {
    char text[16];
    snprintf(text, sizeof text, "%i", int(value));
    return text;
}

}  // namespace

// Changes random states through the cache's own setters and after each change compares the cached
// value with the device's. A mismatch is logged and the run goes on, so one call can report
// several. False also means that there was no device, while zero rounds give true. Changes made
// while none of its own scopes is open are not undone by the test, so the states may differ after
// it.
bool CStateManager::SelfTest(unsigned rounds, unsigned changesPerRound) {
    if (!m_pDevice) return false;
    bool consistent = true;
    unsigned openScopes = 0;
    for (unsigned round = 0; round < rounds; ++round) {
        for (unsigned change = 0; change < changesPerRound; ++change) {
            if (rand() % 2) {
                // Only stages 0 to 3 are tried.
                const DWORD stage = DWORD(rand()) % 4;
                const NamedState& s = kCheckedStageStates[rand() % 17];
                SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(s.state), RandomValue(s.range));
                // Starts at 0, so if the read fails without writing, a nonzero cached value shows
                // up as a mismatch.
                DWORD device = 0;
                m_pDevice->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(s.state), &device);
                // Read back through the getter rather than taken from the drawn value, so the test
                // covers the cache as later callers see it.
                const DWORD cached = GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(s.state));
                if (device != cached) {
                    consistent = false;
                    // The temporary strings live until the whole call has ended, so their c_str()
                    // pointers stay valid while the line is written.
                    LogMessage(GetMainLog(),
                               "Error: TextureStageState values not equal(Stage: %u; State: %s; ManagerValue: %s; "
                               "DeviceValue: %s)\n",
                               stage, s.name, AsInt(cached).c_str(), AsInt(device).c_str());
                }
            } else {
                const NamedState& s = kCheckedRenderStates[rand() % 69];
                SetRenderState(D3DRENDERSTATETYPE(s.state), RandomValue(s.range));
                DWORD device = 0;
                m_pDevice->GetRenderState(D3DRENDERSTATETYPE(s.state), &device);
                const DWORD cached = GetRenderState(D3DRENDERSTATETYPE(s.state));
                if (device != cached) {
                    consistent = false;
                    LogMessage(GetMainLog(),
                               "Error: RenderState values not equal(State: %s; ManagerValue: %s; DeviceValue: %s)\n",
                               s.name, AsInt(cached).c_str(), AsInt(device).c_str());
                }
            }
        }
        // About one round in ten tries to open or close a scope, with even odds. Restored values
        // are not compared at once; an error shows when the same state is drawn again. If a pop
        // left 3 in the cache but 1 on the device, drawing 3 would be skipped by Set and the
        // device would still read 1.
        if (rand() % 10 == 0) {
            const bool open = rand() % 2 == 0;
            // Holds the test to nine scopes of its own; scopes the caller already has open are not
            // counted here.
            if (open && openScopes < 9) {
                PushStates();
                ++openScopes;
            } else if (!open && openScopes > 0) {
                PopStates();
                --openScopes;
            }
        }
    }
    while (openScopes-- > 0) PopStates();
    // By now every scope the test opened has been closed by the loop above, so the nesting is back
    // where the caller had it.
    return consistent;
}
