/*
 * Turns Direct3D 9 device state into readable text and writes it to a folder of text files and
 * bitmaps. Tables pair state numbers and values with names, and the text functions choose a table
 * or a number format by the state's number. DumpMeshPassState logs the request, builds a folder
 * name and calls DumpDeviceState, which creates the folder and runs one writer per kind of state.
 * Matrices are read from the state manager's cache and the rest from the device, so without a
 * device only the matrices are written. Each writer opens its own files, and one that cannot do so
 * is skipped without stopping the others.
 */
#include "DeviceStateDump.h"

#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "Engine/ComRef.h"
#include "Engine/StateManager.h"
#include "Utils/Log.h"
#include "platform/CRT.h"
#include "platform/Win32.h"

namespace {

// One row of a lookup table: a Direct3D number, being either a state's number or one of its
// values, and the text printed for it.
struct Named {
    DWORD value;
    const char* text;
};

// Searches from the front and returns the first match, or null when the number is not listed. The
// tables are short and hold gaps, so the number cannot serve as an index.
template <size_t N>
const char* Find(const Named (&table)[N], DWORD value) {
    for (const Named& entry : table)
        if (entry.value == value) return entry.text;
    return nullptr;
}
// An unlisted value gives empty text, so the dump shows nothing after the equals sign. That
// differs from Undefined, which reports a state number that is not known at all.
template <size_t N>
std::string TableText(const Named (&table)[N], DWORD value) {
    const char* text = Find(table, value);
    return text ? text : "";
}

// The number given here is the state's, not its value.
std::string Undefined(DWORD number) { return FormatString("Undefined: %u", number); }
std::string Hex(DWORD value) { return FormatString("0x%08x", value); }
// Direct3D passes float states as the raw bits in a DWORD, so the bits are copied and not
// converted: 0x3f800000 prints as 1.000000, where a cast would give 1065353216.
std::string FloatBits(DWORD value) {
    float f;
    std::memcpy(&f, &value, sizeof f);
    return FormatString("%f", f);
}
std::string Bool(DWORD value) { return value ? "True" : "False"; }

// The render states of RenderStates.txt, in the file's order.
constexpr Named kRenderStates[] = {
    {7, "ZEnable"},
    {8, "FillMode"},
    {9, "ShadeMode"},
    {14, "ZWriteEnable"},
    {15, "AlphaTestEnable"},
    {16, "LastPixel"},
    {19, "SrcBlend"},
    {20, "DestBlend"},
    {22, "CullMode"},
    {23, "ZFunc"},
    {24, "AlphaRef"},
    {25, "AlphaFunc"},
    {26, "DitherEnable"},
    {27, "AlphaBlendEnable"},
    {28, "FogEnable"},
    {29, "SpecularEnable"},
    {34, "FogColor"},
    {35, "FogTableMode"},
    {36, "FogStart"},
    {37, "FogEnd"},
    {38, "FogDensity"},
    {195, "DepthBias"},
    {48, "RangeFogEnable"},
    {52, "StencilEnable"},
    {53, "StencilFail"},
    {54, "StencilZFail"},
    {55, "StencilPass"},
    {56, "StencilFunc"},
    {57, "StencilRef"},
    {58, "StencilMask"},
    {59, "StencilWriteMask"},
    {60, "TextureFactor"},
    {128, "Wrap0"},
    {129, "Wrap1"},
    {130, "Wrap2"},
    {131, "Wrap3"},
    {132, "Wrap4"},
    {133, "Wrap5"},
    {134, "Wrap6"},
    {135, "Wrap7"},
    {136, "Clipping"},
    {137, "Lighting"},
    {139, "Ambient"},
    {140, "FogVertexMode"},
    {141, "ColorVertex"},
    {142, "LocalViewer"},
    {143, "NormalizeNormals"},
    {145, "DiffuseMaterialSource"},
    {146, "SpecularMaterialSource"},
    {147, "AmbientMaterialSource"},
    {148, "EmissiveMaterialSource"},
    {151, "VertexBlend"},
    {152, "ClipPlaneEnable"},
    {154, "PointSize"},
    {155, "PointSizeMin"},
    {156, "PointSpriteEnable"},
    {157, "PointScaleEnable"},
    {158, "PointScaleA"},
    {159, "PointScaleB"},
    {160, "PointScaleC"},
    {161, "MultisampleAntialias"},
    {162, "MustisampleMask"},
    {163, "PatchEdgeStyle"},
    {165, "DebugMonitorToken"},
    {166, "PointSizeMax"},
    {167, "IndexedVertexBlendEnable"},
    {168, "ColorWriteEnable"},
    {170, "TweenFactor"},
    {171, "BlendOp"},
};

// The numbers in this and the following value tables are those of the matching Direct3D 9
// enumerations, so a row's number must not be changed to suit its place in the list.
constexpr Named kBlend[] = {{1, "Zero"},         {2, "One"},           {3, "SrcColor"},     {4, "InvSrcColor"},
                            {5, "SrcAlpha"},     {6, "InvSrcAlpha"},   {7, "DestAlpha"},    {8, "InvDestAlpha"},
                            {9, "DestColor"},    {10, "InvDestColor"}, {11, "SrcAlphaSat"}, {12, "BothSrcAlpha"},
                            {13, "BothInvSrcAlpha"}};
constexpr Named kFill[] = {{1, "Point"}, {2, "WireFrame"}, {3, "Solid"}};
constexpr Named kShade[] = {{1, "Flat"}, {2, "Gouraud"}, {3, "Phong"}};
// 2 and 3 are D3DCULL_CW and D3DCULL_CCW, named here by the side they remove when front faces wind
// counter-clockwise and clockwise respectively.
constexpr Named kCull[] = {{1, "None"}, {2, "Front"}, {3, "Back"}};
constexpr Named kCompare[] = {{1, "Never"},   {2, "Less"},     {3, "Equal"},        {4, "LessEqual"},
                              {5, "Greater"}, {6, "NotEqual"}, {7, "GreaterEqual"}, {8, "Always"}};
constexpr Named kFog[] = {{0, "None"}, {1, "Exp"}, {2, "Exp2"}, {3, "Linear"}};
constexpr Named kStencil[] = {{1, "Keep"},   {2, "Zero"}, {3, "Replace"}, {4, "IncrSat"},
                              {5, "DecrSat"}, {6, "Invert"}, {7, "Incr"}, {8, "Decr"}};
constexpr Named kMaterialSource[] = {{0, "Material"}, {1, "Diffuse"}, {2, "Specular"}};
constexpr Named kVertexBlend[] = {{0, "Disable"},  {1, "1Weights"},   {2, "2Weights"},
                                  {3, "3Weights"}, {255, "Tweening"}, {256, "0Weights"}};
constexpr Named kPatchEdge[] = {{0, "Discrete"}, {1, "Continuous"}};
constexpr Named kBlendOp[] = {{1, "Add"}, {2, "Subtract"}, {3, "RevSubtract"}, {4, "Min"}, {5, "Max"}};

// The texture-stage states of each stage in TextureStageStates.txt, in the file's order.
constexpr Named kStageStates[] = {
    {1, "ColorOp"},        {2, "ColorArg1"},       {3, "ColorArg2"},      {4, "AlphaOp"},
    {5, "AlphaArg1"},      {6, "AlphaArg2"},       {7, "BumpenvMat00"},   {8, "BumpenvMat01"},
    {9, "BumpenvMat10"},   {10, "BumpenvMat11"},   {11, "TexcoordIndex"}, {22, "BumpenvScale"},
    {23, "BumpenvLoffSet"}, {24, "TextureTransformFlags"}, {26, "ColorArg0"}, {27, "AlphaArg0"},
    {28, "ResultArg"},
};

constexpr Named kOperation[] = {
    {1, "Disable"},
    {2, "SelectArg1"},
    {3, "SelectArg2"},
    {4, "Modulate"},
    {5, "Modulate2x"},
    {6, "Modulate4x"},
    {7, "Add"},
    {8, "AddSigned"},
    {9, "AddSigned2x"},
    {10, "Subtract"},
    {11, "AddSmooth"},
    {12, "BlendDiffuseAlpha"},
    {13, "BlendTextureAlpha"},
    {14, "BlendFactorAlpha"},
    {15, "BlendTextureAlphaPM"},
    {16, "BlendCurrentAlpha"},
    {17, "Premodulate"},
    {18, "ModulateAlpha_AddColor"},
    {19, "ModulateAlpha_AddAlpha"},
    {20, "ModulateInvAlpha_AddColor"},
    {21, "ModulateInvColor_AddAlpha"},
    {22, "BumpenvMap"},
    {23, "BumpenvMapLuminance"},
    {24, "DotProduct3"},
    {25, "MultiplyAdd"},
    {26, "Lerp"},
};
// The rows for 16 and 32 are flags that Direct3D combines with a source. Only the bare numbers are
// found: Texture with Complement is 2 | 16 = 18, which has no row and prints as empty text.
constexpr Named kArgument[] = {{0, "Diffuse"}, {1, "Current"},     {2, "Texture"},     {3, "TFactor"},
                               {4, "Specular"}, {5, "Temp"},       {15, "SelectMask"}, {16, "Complement"},
                               {32, "AlphaReplicate"}};
// Projected is a flag as well: combined with Count3 it makes 259, which has no row.
constexpr Named kTransformFlags[] = {{0, "Disable"}, {1, "Count1"}, {2, "Count2"},
                                     {3, "Count3"},  {4, "Count4"}, {256, "Projected"}};

constexpr Named kSamplerStates[] = {{1, "AddressU"},    {2, "AddressV"},       {3, "AddressW"},   {4, "BorderColor"},
                                    {5, "MagFilter"},   {6, "MinFilter"},      {7, "MipFilter"},  {8, "MipMapLodBias"},
                                    {9, "MaxMipLevel"}, {10, "MaxAnisotropy"}};
constexpr Named kAddress[] = {{1, "Wrap"}, {2, "Mirror"}, {3, "Clamp"}, {4, "Border"}, {5, "MirrorOnce"}};
constexpr Named kFilter[] = {{0, "None"}, {1, "Point"}, {2, "Linear"}, {3, "Anisotropic"}};

// 256 is the first world matrix and 16 to 23 belong to the eight texture stages.
constexpr Named kTransforms[] = {{2, "View"},      {3, "Projection"}, {16, "Texture0"}, {17, "Texture1"},
                                 {18, "Texture2"}, {19, "Texture3"},  {20, "Texture4"}, {21, "Texture5"},
                                 {22, "Texture6"}, {23, "Texture7"},  {256, "World"},   {257, "World1"},
                                 {258, "World2"},  {259, "World3"}};

// In the order of D3DCUBEMAP_FACES, since DumpTexture uses one face number both for the surface it
// asks for and for the name in the file.
constexpr const char* kFaceNames[6] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
// The fixed-function pipeline has eight texture stages, numbered 0 to 7.
constexpr DWORD kDumpStages = 8;

// May be null, so callers test the result before use.
IDirect3DDevice9* Device() { return GetStateManager()->GetDevice(); }

std::string FilePath(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

// Writes one matrix row per line with a space after each number, the last included. MatrixToText
// separates with commas instead.
void WriteMatrix(FILE* file, const D3DMATRIX& m) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) fprintf(file, "%f ", m.m[row][column]);
        fprintf(file, "\n");
    }
}

// Windows prints %p as the pointer's bits in upper-case hexadecimal, zero-padded.
std::string PointerText(const void* p) {
    // Two digits per byte: 8 in a 32-bit build and 16 in a 64-bit one, so 0x1234 prints as
    // 00001234 in the former. The * takes the width from an int argument, hence the cast.
    return FormatString("%0*" PRIXPTR, int(sizeof(void*) * 2), reinterpret_cast<uintptr_t>(p));
}

// Writes the states of kRenderStates in table order. Opening with "w" empties an older file, so a
// repeated dump to the same folder replaces it.
void DumpRenderStates(IDirect3DDevice9* device, const std::string& folder) {
    FILE* file = fopen(FilePath(folder, "RenderStates.txt").c_str(), "w");
    if (!file) return;
    for (const Named& state : kRenderStates) {
        // Set before each query, so that a query that fails prints the text for 0 and not the
        // value of the state before.
        DWORD value = 0;
        device->GetRenderState(D3DRENDERSTATETYPE(state.value), &value);
        // The name comes from the table and the value's format from the switch in
        // RenderStateValueText. A state added to the table needs a case there too, or its value
        // prints as Undefined.
        fprintf(file, "%s = %s\n", state.text, RenderStateValueText(state.value, value).c_str());
    }
    fclose(file);
}

// Repeats the whole list of kStageStates for each stage under a heading, with the entries indented
// by a tab.
void DumpTextureStageStates(IDirect3DDevice9* device, const std::string& folder) {
    FILE* file = fopen(FilePath(folder, "TextureStageStates.txt").c_str(), "w");
    if (!file) return;
    for (DWORD stage = 0; stage < kDumpStages; ++stage) {
        fprintf(file, "Stage: %u\n", stage);
        for (const Named& state : kStageStates) {
            DWORD value = 0;
            device->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state.value), &value);
            fprintf(file, "\t%s = %s\n", state.text, TextureStageStateValueText(state.value, value).c_str());
        }
    }
    fclose(file);
}

// Takes no device: the matrices come from the state manager's cache, which is why DumpDeviceState
// can still call this when there is no device.
void DumpMatrices(const std::string& folder) {
    FILE* file = fopen(FilePath(folder, "Matrices.txt").c_str(), "w");
    if (!file) return;
    CStateManager* cache = GetStateManager();
    fprintf(file, "World:\n");
    // 256 is the number of D3DTS_WORLD.
    WriteMatrix(file, *cache->GetTransformCache(D3DTRANSFORMSTATETYPE(256)));
    fprintf(file, "View:\n");
    WriteMatrix(file, *cache->GetTransformCache(D3DTS_VIEW));
    fprintf(file, "Projections:\n");
    WriteMatrix(file, *cache->GetTransformCache(D3DTS_PROJECTION));
    for (int i = 0; i < 8; ++i) {
        fprintf(file, "Texture%02i:\n", i);
        // The texture transforms are numbered consecutively, so adding the stage to D3DTS_TEXTURE0
        // reaches each of them.
        WriteMatrix(file, *cache->GetTransformCache(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + i)));
    }
    fclose(file);
}

void SaveSurface(IDirect3DSurface9* surface, const std::string& path) {
    // A bitmap that cannot be written is skipped.
    D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr);
}

// Writes one bitmap for each mip level, and for a cube texture one for each face of each level.
// The resource type is tested first because it decides which interface the base pointer may be
// cast to.
void DumpTexture(IDirect3DBaseTexture9* texture, DWORD stage, const std::string& folder) {
    const DWORD levels = texture->GetLevelCount();
    switch (texture->GetType()) {
    case D3DRTYPE_TEXTURE: {
        auto* flat = static_cast<IDirect3DTexture9*>(texture);
        for (DWORD level = 0; level < levels; ++level) {
            // A new holder for each level, because GetSurfaceLevel hands out a reference of its
            // own each time.
            ComRef<IDirect3DSurface9> surface;
            // A level that cannot be fetched is passed over and the remaining ones are still
            // written.
            if (FAILED(flat->GetSurfaceLevel(level, surface.Receive())) || !surface.Get()) continue;
            SaveSurface(surface.Get(), folder + FormatString("\\Texture_%u_%u.bmp", stage, level));
        }
        break;
    }
    case D3DRTYPE_CUBETEXTURE: {
        auto* cube = static_cast<IDirect3DCubeTexture9*>(texture);
        for (DWORD level = 0; level < levels; ++level)
            for (int face = 0; face < 6; ++face) {
                ComRef<IDirect3DSurface9> surface;
                if (FAILED(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, surface.Receive())) ||
                    !surface.Get())
                    continue;
                // Stage 0, level 2 of the positive x face becomes Texture_0_PosX_2.bmp.
                SaveSurface(surface.Get(),
                            folder + FormatString("\\Texture_%u_%s_%u.bmp", stage, kFaceNames[face], level));
            }
        break;
    }
    // Other kinds, such as volume textures, produce no file.
    default:
        break;
    }
}

void DumpTextures(IDirect3DDevice9* device, const std::string& folder) {
    for (DWORD stage = 0; stage < kDumpStages; ++stage) {
        ComRef<IDirect3DBaseTexture9> texture;
        // The first stage without a texture ends the loop, so textures in stages after a gap are
        // not written.
        if (FAILED(device->GetTexture(stage, texture.Receive())) || !texture.Get()) break;
        DumpTexture(texture.Get(), stage, folder);
    }
}

void DumpMaterial(IDirect3DDevice9* device, const std::string& folder) {
    FILE* file = fopen(FilePath(folder, "Material.txt").c_str(), "w");
    if (!file) return;
    // Zeroed first, so that a failed GetMaterial writes zeros and not leftover memory.
    D3DMATERIAL9 m = {};
    device->GetMaterial(&m);
    const auto color = [file](const char* name, const D3DCOLORVALUE& c) {
        fprintf(file, "%s: R:%f G:%f B:%f A:%f\n", name, c.r, c.g, c.b, c.a);
    };
    color("Ambient", m.Ambient);
    color("Diffuse", m.Diffuse);
    color("Emissive", m.Emissive);
    color("Specular", m.Specular);
    fprintf(file, "Power: %f\n", m.Power);
    fclose(file);
}

// The files hold only the shaders' addresses, which tell whether two passes used the same shader
// object, not its code. With no shader bound the pointer stays null and prints as zeros.
void DumpShaders(IDirect3DDevice9* device, const std::string& folder) {
    FILE* file = fopen(FilePath(folder, "Shaders.txt").c_str(), "w");
    if (!file) return;
    ComRef<IDirect3DVertexShader9> vertexShader;
    ComRef<IDirect3DPixelShader9> pixelShader;
    device->GetVertexShader(vertexShader.Receive());
    device->GetPixelShader(pixelShader.Receive());
    fprintf(file, "VertexShader: 0x%s\n", PointerText(vertexShader.Get()).c_str());
    fprintf(file, "PixelShader: 0x%s\n", PointerText(pixelShader.Get()).c_str());
    fclose(file);
}

}  // namespace

std::string RenderStateName(DWORD state) {
    const char* name = Find(kRenderStates, state);
    return name ? name : Undefined(state);
}

// Groups the state numbers by the way their value is to be read: switch, bit pattern, float or a
// named value. State 22 with value 1 gives "None", and a state without a case gives "Undefined: "
// and its number, whatever the value. Each state in kRenderStates has a case here.
std::string RenderStateValueText(DWORD state, DWORD value) {
    switch (state) {
    // Any value but zero prints as True.
    case 7: case 14: case 15: case 16: case 26: case 27: case 28: case 29: case 48: case 52: case 136:
    case 137: case 141: case 142: case 143: case 152: case 156: case 157: case 161: case 165: case 167:
    case 168:
        return Bool(value);
    // Colours, masks and reference values are shown as eight hexadecimal digits, so single
    // channels and bits can be read off.
    case 24: case 34: case 57: case 58: case 59: case 60: case 128: case 129: case 130: case 131: case 132:
    case 133: case 134: case 135: case 139: case 162: case 195:
        return Hex(value);
    case 36: case 37: case 38: case 154: case 155: case 158: case 159: case 160: case 166: case 170:
        return FloatBits(value);
    case 19: case 20:
        return TableText(kBlend, value);
    case 8:
        return TableText(kFill, value);
    case 9:
        return TableText(kShade, value);
    case 22:
        return TableText(kCull, value);
    case 23: case 25: case 56:
        return TableText(kCompare, value);
    case 35: case 140:
        return TableText(kFog, value);
    case 53: case 54: case 55:
        return TableText(kStencil, value);
    case 145: case 146: case 147: case 148:
        return TableText(kMaterialSource, value);
    case 151:
        return TableText(kVertexBlend, value);
    case 163:
        return TableText(kPatchEdge, value);
    case 171:
        return TableText(kBlendOp, value);
    default:
        return Undefined(state);
    }
}

std::string TextureStageStateName(DWORD type) {
    const char* name = Find(kStageStates, type);
    return name ? name : Undefined(type);
}

// Works like RenderStateValueText, but with texture stage state numbers, which overlap the render
// state numbers: 22 is CullMode there and BumpenvScale here. Pass each function only its own kind.
std::string TextureStageStateValueText(DWORD type, DWORD value) {
    switch (type) {
    case 1: case 4:
        return TableText(kOperation, value);
    case 2: case 3: case 5: case 6: case 26: case 27: case 28:
        return TableText(kArgument, value);  // the whole value: a modifier flag finds nothing
    case 7: case 8: case 9: case 10: case 22: case 23:
        return FloatBits(value);
    // The coordinate index is shown in hexadecimal because Direct3D keeps generation flags in its
    // upper half and the index in its lower half: 0x00020001 has flag value 2 above and index 1
    // below.
    case 11:
        return Hex(value);
    case 24:
        return TableText(kTransformFlags, value);
    default:
        return Undefined(type);
    }
}

std::string SamplerStateName(DWORD type) {
    const char* name = Find(kSamplerStates, type);
    return name ? name : Undefined(type);
}

// Sampler states have a numbering of their own, so type 1 is AddressU here but ColorOp in
// TextureStageStateValueText. An address mode or filter that is not listed gives empty text.
std::string SamplerStateValueText(DWORD type, DWORD value) {
    switch (type) {
    case 1: case 2: case 3:
        return TableText(kAddress, value);
    case 5: case 6: case 7:
        return TableText(kFilter, value);
    case 8:
        return FloatBits(value);
    case 4: case 9: case 10:
        return Hex(value);
    default:
        return Undefined(type);
    }
}

// Unlike the other name functions, this one gives a plain "Undefined" without the number.
std::string TransformStateName(DWORD type) {
    const char* name = Find(kTransforms, type);
    return name ? name : "Undefined";
}

// Commas stand between the numbers of a row and a line break ends it, so the text has four lines
// and closes with a break.
std::string MatrixToText(const D3DMATRIX& matrix) {
    std::string text;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            text += FormatString("%f", matrix.m[row][column]) + (column == 3 ? "\n" : ", ");
    return text;
}

// Returns 0 when there is no device, which a caller cannot tell from a state that is really 0.
DWORD GetDeviceRenderState(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    if (IDirect3DDevice9* device = Device()) device->GetRenderState(state, &value);
    return value;
}

DWORD GetDeviceTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    DWORD value = 0;
    if (IDirect3DDevice9* device = Device()) device->GetTextureStageState(stage, type, &value);
    return value;
}

// Without a device this gives the text for value 0, such as "False" for a switch and empty text
// for CullMode, whose values start at 1.
std::string DeviceRenderStateText(D3DRENDERSTATETYPE state) {
    return RenderStateValueText(state, GetDeviceRenderState(state));
}

std::string DeviceTextureStageStateText(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    return TextureStageStateValueText(type, GetDeviceTextureStageState(stage, type));
}

void DumpDeviceState(const std::string& folder) {
    // Creates only the last folder of the path, so any parent folders must already exist.
    CreateDirectoryA(folder.c_str(), nullptr);  // an existing folder, or a failure, is no error
    IDirect3DDevice9* device = Device();
    if (!device) {
        // The cached matrices are the one part that can be written without a device.
        DumpMatrices(folder);
        return;
    }
    DumpRenderStates(device, folder);
    DumpTextureStageStates(device, folder);
    DumpMatrices(folder);
    DumpTextures(device, folder);
    DumpMaterial(device, folder);
    DumpShaders(device, folder);
}

// Mesh 3, pass 1 of "a/b:c" gives "abc_Mesh03_Pass01". The numbers are padded to two digits but
// not cut, so larger ones only make the name longer.
std::string DeviceStateDumpFolder(const std::string& objectName, unsigned meshIndex, unsigned passIndex) {
    // Object names come from scene packs: keep them from naming a path.
    std::string name;
    for (char c : objectName)
        if (c != '\\' && c != '/' && c != ':') name += c;
    // Runs after the separators are gone, because removing them can bring dots together: "./."
    // first becomes ".." and is then erased. The search restarts from the front each time, since
    // an erase can also join dots into a new pair.
    for (size_t at; (at = name.find("..")) != std::string::npos;) name.erase(at, 2);
    return name + FormatString("_Mesh%02u_Pass%02u", meshIndex, passIndex);
}

// The log keeps the object's name as given, while the folder uses the filtered one. Objects whose
// filtered names and numbers agree share a folder, where the later dump replaces files of the same
// name.
void DumpMeshPassState(const std::string& objectName, unsigned meshIndex, unsigned passIndex) {
    LogMessage(GetMainLog(), "Out render information %u mesh of %s object\n", meshIndex, objectName.c_str());
    DumpDeviceState(DeviceStateDumpFolder(objectName, meshIndex, passIndex));
}
