// The state-name tables of effect texts.
#include <algorithm>
#include <vector>

#include "platform/Direct3D9.h"
#include "platform/d3dx9/EffectStates.h"

namespace platform {

namespace {

// Values of texture stage states.
const EffectName kTextureOps[] = {
    {"DISABLE", 1},
    {"SELECTARG1", 2},
    {"SELECTARG2", 3},
    {"MODULATE", 4},
    {"MODULATE2X", 5},
    {"MODULATE4X", 6},
    {"ADD", 7},
    {"ADDSIGNED", 8},
    {"ADDSIGNED2X", 9},
    {"SUBTRACT", 10},
    {"ADDSMOOTH", 11},
    {"BLENDDIFFUSEALPHA", 12},
    {"BLENDTEXTUREALPHA", 13},
    {"BLENDFACTORALPHA", 14},
    {"BLENDTEXTUREALPHAPM", 15},
    {"BLENDCURRENTALPHA", 16},
    {"PREMODULATE", 17},
    {"MODULATEALPHAADDCOLOR", 18},
    {"MODULATECOLORADDALPHA", 19},
    {"MODULATEINVALPHAADDCOLOR", 20},
    {"MODULATEINVCOLORADDALPHA", 21},
    {"BUMPENVMAP", 22},
    {"BUMPENVMAPLUMINANCE", 23},
    {"DOTPRODUCT3", 24},
    {"MULTIPLYADD", 25},
    {"LERP", 26},
};
// The values are the D3DTA selectors, which run from 0 to 5; SELECTMASK, 15, covers the selector
// bits. The modifier bits have no names here, so an effect text that wants a complemented texture
// writes the number, 0x12, for 2 plus 0x10.
const EffectName kTextureArgs[] = {
    {"DIFFUSE", 0}, {"CURRENT", 1}, {"TEXTURE", 2}, {"TFACTOR", 3},
    {"SPECULAR", 4}, {"TEMP", 5}, {"SELECTMASK", 15},
};
// These flags occupy the upper 16 bits, while the lower ones hold the coordinate set. A name alone
// therefore means set 0; generated normals with set 1 need the number 0x10001.
const EffectName kTexCoordGen[] = {
    {"CAMERASPACENORMAL", 0x10000},
    {"CAMERASPACEPOSITION", 0x20000},
    {"CAMERASPACEREFLECTIONVECTOR", 0x30000},
};
// Find compares whole strings, so each combination with PROJECTED needs an entry of its own. Its
// value is the sum of both flags: 2 + 256 = 258 for "COUNT2|PROJECTED".
const EffectName kTransformFlags[] = {
    {"DISABLE", 0}, {"COUNT1", 1}, {"COUNT2", 2}, {"COUNT3", 3}, {"COUNT4", 4}, {"PROJECTED", 256},
    {"COUNT1|PROJECTED", 257}, {"COUNT2|PROJECTED", 258}, {"COUNT3|PROJECTED", 259},
    {"COUNT4|PROJECTED", 260},
};
// The state arrays store the addresses of these tables. A table must be defined before the array
// that names it, and has to live as long as the program.
const CEffectNameTable kTextureOpTable(kTextureOps);
const CEffectNameTable kTextureArgTable(kTextureArgs);
const CEffectNameTable kTexCoordGenTable(kTexCoordGen);
const CEffectNameTable kTransformFlagTable(kTransformFlags);

using K = EffectValueKind;

// Each row holds a name, the Direct3D number, the kind of value and the table of value names, null
// where there is none. The kind steers ReadValue: for K::Float it stores the bits of the float, so
// BUMPENVMAT00 = 1 is kept as 0x3F800000 and not as 1.
const EffectStateInfo kTextureStageStates[] = {
    {"COLOROP", D3DTSS_COLOROP, K::Names, &kTextureOpTable},
    {"COLORARG1", D3DTSS_COLORARG1, K::Names, &kTextureArgTable},
    {"COLORARG2", D3DTSS_COLORARG2, K::Names, &kTextureArgTable},
    {"ALPHAOP", D3DTSS_ALPHAOP, K::Names, &kTextureOpTable},
    {"ALPHAARG1", D3DTSS_ALPHAARG1, K::Names, &kTextureArgTable},
    {"ALPHAARG2", D3DTSS_ALPHAARG2, K::Names, &kTextureArgTable},
    {"BUMPENVMAT00", D3DTSS_BUMPENVMAT00, K::Float, nullptr},
    {"BUMPENVMAT01", D3DTSS_BUMPENVMAT01, K::Float, nullptr},
    {"BUMPENVMAT10", D3DTSS_BUMPENVMAT10, K::Float, nullptr},
    {"BUMPENVMAT11", D3DTSS_BUMPENVMAT11, K::Float, nullptr},
    {"TEXCOORDINDEX", D3DTSS_TEXCOORDINDEX, K::IntegerOrNames, &kTexCoordGenTable},
    {"BUMPENVLSCALE", D3DTSS_BUMPENVLSCALE, K::Float, nullptr},
    {"BUMPENVLOFFSET", D3DTSS_BUMPENVLOFFSET, K::Float, nullptr},
    {"TEXTURETRANSFORMFLAGS", D3DTSS_TEXTURETRANSFORMFLAGS, K::Names, &kTransformFlagTable},
    {"COLORARG0", D3DTSS_COLORARG0, K::Names, &kTextureArgTable},
    {"ALPHAARG0", D3DTSS_ALPHAARG0, K::Names, &kTextureArgTable},
    {"RESULTARG", D3DTSS_RESULTARG, K::Names, &kTextureArgTable},
};

// Values of sampler states.
const EffectName kAddressModes[] = {
    {"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRRORONCE", 5},
};
// Counts from 0, unlike the address modes, so NONE is a real value and not a sign that nothing was
// found; Find reports that through its result. The magnification, minification and mip filters all
// share this list.
const EffectName kFilters[] = {{"NONE", 0}, {"POINT", 1}, {"LINEAR", 2}, {"ANISOTROPIC", 3}};
const CEffectNameTable kAddressTable(kAddressModes);
const CEffectNameTable kFilterTable(kFilters);

// BORDERCOLOR is an integer, so a hex colour is stored unchanged, while MIPMAPLODBIAS stores float
// bits: -0.5 becomes 0xBF000000. The texture itself has no row, because ReadSampler and
// ReadAssignment handle that name before they look here.
const EffectStateInfo kSamplerStates[] = {
    {"ADDRESSU", D3DSAMP_ADDRESSU, K::Names, &kAddressTable},
    {"ADDRESSV", D3DSAMP_ADDRESSV, K::Names, &kAddressTable},
    {"ADDRESSW", D3DSAMP_ADDRESSW, K::Names, &kAddressTable},
    {"BORDERCOLOR", D3DSAMP_BORDERCOLOR, K::Integer, nullptr},
    {"MAGFILTER", D3DSAMP_MAGFILTER, K::Names, &kFilterTable},
    {"MINFILTER", D3DSAMP_MINFILTER, K::Names, &kFilterTable},
    {"MIPFILTER", D3DSAMP_MIPFILTER, K::Names, &kFilterTable},
    {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS, K::Float, nullptr},
    {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL, K::Integer, nullptr},
    {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY, K::Integer, nullptr},
};

// Values of render states.
const EffectName kZBuffer[] = {{"FALSE", 0}, {"TRUE", 1}, {"USEW", 2}};
// The fill, shade, blend, cull, compare and stencil values start at 1, as in the Direct3D
// enumerations, so 0 has no name in them.
const EffectName kFillModes[] = {{"POINT", 1}, {"WIREFRAME", 2}, {"SOLID", 3}};
const EffectName kShadeModes[] = {{"FLAT", 1}, {"GOURAUD", 2}, {"PHONG", 3}};
// Serves both the source and the destination factor. The table does not tell which factors suit
// which side.
const EffectName kBlends[] = {
    {"ZERO", 1}, {"ONE", 2}, {"SRCCOLOR", 3}, {"INVSRCCOLOR", 4}, {"SRCALPHA", 5},
    {"INVSRCALPHA", 6}, {"DESTALPHA", 7}, {"INVDESTALPHA", 8}, {"DESTCOLOR", 9},
    {"INVDESTCOLOR", 10}, {"SRCALPHASAT", 11}, {"BOTHSRCALPHA", 12}, {"BOTHINVSRCALPHA", 13},
};
// CW and CCW name the winding that is thrown away, not the one that is drawn.
const EffectName kCullModes[] = {{"NONE", 1}, {"CW", 2}, {"CCW", 3}};
// Shared by the depth, alpha and stencil tests, so a change here reaches all three.
const EffectName kCompares[] = {
    {"NEVER", 1}, {"LESS", 2}, {"EQUAL", 3}, {"LESSEQUAL", 4},
    {"GREATER", 5}, {"NOTEQUAL", 6}, {"GREATEREQUAL", 7}, {"ALWAYS", 8},
};
const EffectName kFogModes[] = {{"NONE", 0}, {"EXP", 1}, {"EXP2", 2}, {"LINEAR", 3}};
// INCRSAT and DECRSAT clamp at the ends of the stencil range, while INCR and DECR wrap around. The
// names are close, but the values 4 and 5 against 7 and 8 are not interchangeable.
const EffectName kStencilOps[] = {
    {"KEEP", 1}, {"ZERO", 2}, {"REPLACE", 3}, {"INCRSAT", 4},
    {"DECRSAT", 5}, {"INVERT", 6}, {"INCR", 7}, {"DECR", 8},
};
const EffectName kMaterialSources[] = {{"MATERIAL", 0}, {"COLOR1", 1}, {"COLOR2", 2}};
// The values are not consecutive: TWEENING is 255 and 0WEIGHTS is 256, because 0 already means
// that blending is off. Neither can be worked out from its position in the list.
const EffectName kVertexBlends[] = {
    {"DISABLE", 0}, {"1WEIGHTS", 1}, {"2WEIGHTS", 2}, {"3WEIGHTS", 3}, {"TWEENING", 255}, {"0WEIGHTS", 256},
};
const EffectName kPatchEdgeStyles[] = {{"DISCRETE", 0}, {"CONTINUOUS", 1}};
// ENABLE is 0 and DISABLE is 1, as Direct3D defines them, so these must not be treated as an
// ordinary boolean.
const EffectName kDebugMonitorTokens[] = {{"ENABLE", 0}, {"DISABLE", 1}};
const EffectName kBlendOps[] = {{"ADD", 1}, {"SUBTRACT", 2}, {"REVSUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}};
const CEffectNameTable kZBufferTable(kZBuffer);
const CEffectNameTable kFillModeTable(kFillModes);
const CEffectNameTable kShadeModeTable(kShadeModes);
const CEffectNameTable kBlendTable(kBlends);
const CEffectNameTable kCullTable(kCullModes);
const CEffectNameTable kCompareTable(kCompares);
const CEffectNameTable kFogModeTable(kFogModes);
const CEffectNameTable kStencilOpTable(kStencilOps);
const CEffectNameTable kMaterialSourceTable(kMaterialSources);
const CEffectNameTable kVertexBlendTable(kVertexBlends);
const CEffectNameTable kPatchEdgeTable(kPatchEdgeStyles);
const CEffectNameTable kDebugMonitorTable(kDebugMonitorTokens);
const CEffectNameTable kBlendOpTable(kBlendOps);

// Names are written without underscores even where the constant has one, as with POINTSIZEMIN and
// D3DRS_POINTSIZE_MIN, because the effect reader strips them before it searches. ZENABLE is of
// kind Names although it takes TRUE and FALSE, since USEW is a third choice; its own table
// supplies all three. Fog distances, point sizes and DEPTHBIAS are Float and so are stored as
// float bits.
const EffectStateInfo kRenderStates[] = {
    {"ZENABLE", D3DRS_ZENABLE, K::Names, &kZBufferTable},
    {"FILLMODE", D3DRS_FILLMODE, K::Names, &kFillModeTable},
    {"SHADEMODE", D3DRS_SHADEMODE, K::Names, &kShadeModeTable},
    {"ZWRITEENABLE", D3DRS_ZWRITEENABLE, K::Boolean, nullptr},
    {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE, K::Boolean, nullptr},
    {"LASTPIXEL", D3DRS_LASTPIXEL, K::Boolean, nullptr},
    {"SRCBLEND", D3DRS_SRCBLEND, K::Names, &kBlendTable},
    {"DESTBLEND", D3DRS_DESTBLEND, K::Names, &kBlendTable},
    {"CULLMODE", D3DRS_CULLMODE, K::Names, &kCullTable},
    {"ZFUNC", D3DRS_ZFUNC, K::Names, &kCompareTable},
    {"ALPHAREF", D3DRS_ALPHAREF, K::Integer, nullptr},
    {"ALPHAFUNC", D3DRS_ALPHAFUNC, K::Names, &kCompareTable},
    {"DITHERENABLE", D3DRS_DITHERENABLE, K::Boolean, nullptr},
    {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, K::Boolean, nullptr},
    {"FOGENABLE", D3DRS_FOGENABLE, K::Boolean, nullptr},
    {"SPECULARENABLE", D3DRS_SPECULARENABLE, K::Boolean, nullptr},
    {"FOGCOLOR", D3DRS_FOGCOLOR, K::Integer, nullptr},
    {"FOGTABLEMODE", D3DRS_FOGTABLEMODE, K::Names, &kFogModeTable},
    {"FOGSTART", D3DRS_FOGSTART, K::Float, nullptr},
    {"FOGEND", D3DRS_FOGEND, K::Float, nullptr},
    {"FOGDENSITY", D3DRS_FOGDENSITY, K::Float, nullptr},
    {"RANGEFOGENABLE", D3DRS_RANGEFOGENABLE, K::Boolean, nullptr},
    {"STENCILENABLE", D3DRS_STENCILENABLE, K::Boolean, nullptr},
    {"STENCILFAIL", D3DRS_STENCILFAIL, K::Names, &kStencilOpTable},
    {"STENCILZFAIL", D3DRS_STENCILZFAIL, K::Names, &kStencilOpTable},
    {"STENCILPASS", D3DRS_STENCILPASS, K::Names, &kStencilOpTable},
    {"STENCILFUNC", D3DRS_STENCILFUNC, K::Names, &kCompareTable},
    {"STENCILREF", D3DRS_STENCILREF, K::Integer, nullptr},
    {"STENCILMASK", D3DRS_STENCILMASK, K::Integer, nullptr},
    {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK, K::Integer, nullptr},
    {"TEXTUREFACTOR", D3DRS_TEXTUREFACTOR, K::Integer, nullptr},
    {"WRAP0", D3DRS_WRAP0, K::Integer, nullptr},
    {"WRAP1", D3DRS_WRAP1, K::Integer, nullptr},
    {"WRAP2", D3DRS_WRAP2, K::Integer, nullptr},
    {"WRAP3", D3DRS_WRAP3, K::Integer, nullptr},
    {"WRAP4", D3DRS_WRAP4, K::Integer, nullptr},
    {"WRAP5", D3DRS_WRAP5, K::Integer, nullptr},
    {"WRAP6", D3DRS_WRAP6, K::Integer, nullptr},
    {"WRAP7", D3DRS_WRAP7, K::Integer, nullptr},
    {"CLIPPING", D3DRS_CLIPPING, K::Boolean, nullptr},
    {"LIGHTING", D3DRS_LIGHTING, K::Boolean, nullptr},
    {"AMBIENT", D3DRS_AMBIENT, K::Integer, nullptr},
    {"FOGVERTEXMODE", D3DRS_FOGVERTEXMODE, K::Names, &kFogModeTable},
    {"COLORVERTEX", D3DRS_COLORVERTEX, K::Boolean, nullptr},
    {"LOCALVIEWER", D3DRS_LOCALVIEWER, K::Boolean, nullptr},
    {"NORMALIZENORMALS", D3DRS_NORMALIZENORMALS, K::Boolean, nullptr},
    {"DIFFUSEMATERIALSOURCE", D3DRS_DIFFUSEMATERIALSOURCE, K::Names, &kMaterialSourceTable},
    {"SPECULARMATERIALSOURCE", D3DRS_SPECULARMATERIALSOURCE, K::Names, &kMaterialSourceTable},
    {"AMBIENTMATERIALSOURCE", D3DRS_AMBIENTMATERIALSOURCE, K::Names, &kMaterialSourceTable},
    {"EMISSIVEMATERIALSOURCE", D3DRS_EMISSIVEMATERIALSOURCE, K::Names, &kMaterialSourceTable},
    {"VERTEXBLEND", D3DRS_VERTEXBLEND, K::Names, &kVertexBlendTable},
    {"CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE, K::Integer, nullptr},
    {"POINTSIZE", D3DRS_POINTSIZE, K::Float, nullptr},
    {"POINTSIZEMIN", D3DRS_POINTSIZE_MIN, K::Float, nullptr},
    {"POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE, K::Boolean, nullptr},
    {"POINTSCALEENABLE", D3DRS_POINTSCALEENABLE, K::Boolean, nullptr},
    {"POINTSCALEA", D3DRS_POINTSCALE_A, K::Float, nullptr},
    {"POINTSCALEB", D3DRS_POINTSCALE_B, K::Float, nullptr},
    {"POINTSCALEC", D3DRS_POINTSCALE_C, K::Float, nullptr},
    {"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS, K::Boolean, nullptr},
    {"MULTISAMPLEMASK", D3DRS_MULTISAMPLEMASK, K::Integer, nullptr},
    {"PATCHEDGESTYLE", D3DRS_PATCHEDGESTYLE, K::Names, &kPatchEdgeTable},
    {"DEBUGMONITORTOKEN", D3DRS_DEBUGMONITORTOKEN, K::Names, &kDebugMonitorTable},
    {"POINTSIZEMAX", D3DRS_POINTSIZE_MAX, K::Float, nullptr},
    {"INDEXEDVERTEXBLENDENABLE", D3DRS_INDEXEDVERTEXBLENDENABLE, K::Boolean, nullptr},
    {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE, K::Integer, nullptr},
    {"TWEENFACTOR", D3DRS_TWEENFACTOR, K::Float, nullptr},
    {"BLENDOP", D3DRS_BLENDOP, K::Names, &kBlendOpTable},
    {"DEPTHBIAS", D3DRS_DEPTHBIAS, K::Float, nullptr},
};
// Stops the build when a row is added or lost by accident. Whoever changes the list on purpose
// must change this number too.
static_assert(sizeof(kRenderStates) / sizeof(kRenderStates[0]) == 69);

// The numbers come from the D3DTS constants and are not consecutive across the groups, so the
// position in the list must not be used as a transform number.
const EffectName kTransforms[] = {
    {"VIEW", D3DTS_VIEW},
    {"PROJECTION", D3DTS_PROJECTION},
    {"TEXTURE0", D3DTS_TEXTURE0},
    {"TEXTURE1", D3DTS_TEXTURE1},
    {"TEXTURE2", D3DTS_TEXTURE2},
    {"TEXTURE3", D3DTS_TEXTURE3},
    {"TEXTURE4", D3DTS_TEXTURE4},
    {"TEXTURE5", D3DTS_TEXTURE5},
    {"TEXTURE6", D3DTS_TEXTURE6},
    {"TEXTURE7", D3DTS_TEXTURE7},
};
const CEffectNameTable kTransformTable(kTransforms);

// Changes only the ASCII letters, independent of the locale, and keeps underscores, unlike the
// function of the same name in the effect reader. A text with an underscore therefore matches no
// table here unless the caller has removed it.
std::string Upper(const std::string& text) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// Takes the array by reference so that N is deduced from it. The size then follows the array when
// rows are added.
template <size_t N>
constexpr EffectStateTable TableOf(const EffectStateInfo (&states)[N]) {
    return {states, N};
}

}  // namespace

// Ignores the case of the text, but the table names must be upper case, since only the text is
// converted. On failure value is left untouched, so a caller can rely only on the result.
bool CEffectNameTable::Find(const std::string& text, DWORD& value) const {
    const std::string upper = Upper(text);
    for (size_t i = 0; i < m_count; ++i) {
        if (upper == m_pNames[i].name) {
            value = m_pNames[i].value;
            return true;
        }
    }
    return false;
}

// Sorts copies of the names, so the table keeps its own order and the message reads
// alphabetically: the cull modes give "CCW, CW, NONE". An empty table gives an empty string.
std::string CEffectNameTable::List() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < m_count; ++i) names.push_back(m_pNames[i].name);
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

// Expects a name that is already upper case and has no underscores, and does no conversion itself.
// The result points into the static array and not into this small table object, so it stays valid
// after a temporary such as the one from SamplerStates() is gone. Null means the name is unknown.
const EffectStateInfo* EffectStateTable::Find(const std::string& upperName) const {
    for (const EffectStateInfo& state : *this)
        if (upperName == state.name) return &state;
    return nullptr;
}

// The way back from a Direct3D number to its row. Numbers are unique only within one table, so the
// caller must ask the table of the right state type. Null means no row has that number.
const EffectStateInfo* EffectStateTable::FindNumber(DWORD number) const {
    for (const EffectStateInfo& state : *this)
        if (state.number == number) return &state;
    return nullptr;
}

// Returned by value, which is cheap: it is built from the array's address and its length, and the
// rows are not copied.
EffectStateTable TextureStageStates() { return TableOf(kTextureStageStates); }
EffectStateTable SamplerStates() { return TableOf(kSamplerStates); }
EffectStateTable RenderStates() { return TableOf(kRenderStates); }
const CEffectNameTable& TransformNames() { return kTransformTable; }

}  // namespace platform
