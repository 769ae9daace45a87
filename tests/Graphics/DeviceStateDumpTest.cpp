/*
 * Checks the text and bitmap dump of a device's state. The first group of tests needs no device:
 * it feeds state numbers and raw values to the naming functions and compares the texts. The second
 * group sets states, transforms, shaders and textures on a real fixture device, runs the dump into
 * a folder and reads the files back. The dump files use CRLF line ends, so the expected texts
 * spell them out.
 */
#include "Graphics/DeviceStateDump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "DeviceFixture.h"

namespace pelagor::test {
namespace {

DWORD Bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

// The kind picks which pair of functions is called, since the same number means different things
// for each: 1 is a colour operation for a stage and an address mode for a sampler.
struct ValueCase {
    const char* kind;  // "render", "stage", "sampler"
    DWORD state;
    DWORD value;
    const char* name;
    const char* text;
};

TEST(DeviceStateTextTest, NamesAndValueTextsFollowTheStateKind) {
    // Two sorts of gap are covered. An unknown state number gives "Undefined: n" as both name and
    // value, while a known state with a value outside its table gives an empty text.
    const ValueCase cases[] = {
        {"render", 22, 2, "CullMode", "Front"},
        {"render", 23, 0, "ZFunc", ""},  // not in the compare table
        {"render", 7, 2, "ZEnable", "True"},
        {"render", 27, 0, "AlphaBlendEnable", "False"},
        {"render", 24, 128, "AlphaRef", "0x00000080"},
        {"render", 36, Bits(1.0f), "FogStart", "1.000000"},
        {"render", 195, 0xABCD, "DepthBias", "0x0000abcd"},
        {"render", 162, 0xFFFFFFFF, "MustisampleMask", "0xffffffff"},
        {"render", 151, 256, "VertexBlend", "0Weights"},
        {"render", 171, 3, "BlendOp", "RevSubtract"},
        {"render", 145, 2, "DiffuseMaterialSource", "Specular"},
        {"render", 200, 1, "Undefined: 200", "Undefined: 200"},
        {"stage", 2, 2, "ColorArg1", "Texture"},
        {"stage", 2, 0x12, "ColorArg1", ""},  // texture with a modifier flag
        {"stage", 1, 21, "ColorOp", "ModulateInvColor_AddAlpha"},
        {"stage", 11, 0x10000, "TexcoordIndex", "0x00010000"},
        {"stage", 23, Bits(-0.5f), "BumpenvLoffSet", "-0.500000"},
        {"stage", 24, 256, "TextureTransformFlags", "Projected"},
        {"stage", 12, 0, "Undefined: 12", "Undefined: 12"},
        {"sampler", 1, 5, "AddressU", "MirrorOnce"},
        {"sampler", 6, 3, "MinFilter", "Anisotropic"},
        {"sampler", 8, Bits(2.0f), "MipMapLodBias", "2.000000"},
        {"sampler", 10, 16, "MaxAnisotropy", "0x00000010"},
        {"sampler", 13, 0, "Undefined: 13", "Undefined: 13"},
    };
    for (const ValueCase& c : cases) {
        // Names the failing row in the test output, as all rows share the same few checks.
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.state) + " = " + std::to_string(c.value));
        if (std::string(c.kind) == "render") {
            EXPECT_EQ(c.name, RenderStateName(c.state));
            EXPECT_EQ(c.text, RenderStateValueText(c.state, c.value));
        } else if (std::string(c.kind) == "stage") {
            EXPECT_EQ(c.name, TextureStageStateName(c.state));
            EXPECT_EQ(c.text, TextureStageStateValueText(c.state, c.value));
        } else {
            EXPECT_EQ(c.name, SamplerStateName(c.state));
            EXPECT_EQ(c.text, SamplerStateValueText(c.state, c.value));
        }
    }
    // World matrices start at 256, so 257 is number 1; texture matrices start at 16, so 23 is
    // number 7. An unknown transform gets no number, unlike the other states.
    EXPECT_EQ("World1", TransformStateName(257));
    EXPECT_EQ("Texture7", TransformStateName(23));
    EXPECT_EQ("Undefined", TransformStateName(1));
}

TEST(DeviceStateTextTest, MatrixTextHasFourRowsOfFour) {
    D3DMATRIX m = {};
    m._11 = 1.f;
    m._44 = -2.5f;
    // Values are separated by a comma and a space, and each row ends in a bare newline, the last
    // one included. The Matrices.txt file uses a different layout.
    EXPECT_EQ("1.000000, 0.000000, 0.000000, 0.000000\n"
              "0.000000, 0.000000, 0.000000, 0.000000\n"
              "0.000000, 0.000000, 0.000000, 0.000000\n"
              "0.000000, 0.000000, 0.000000, -2.500000\n",
              MatrixToText(m));
}

TEST(DeviceStateTextTest, FolderNamesCannotLeaveTheDumpFolder) {
    // Mesh and pass numbers are padded to two digits.
    EXPECT_EQ("Shark_Mesh03_Pass00", DeviceStateDumpFolder("Shark", 3, 0));
    // The names cover both kinds of separator, absolute paths, a drive letter and longer runs of
    // dots. Taking a single ".." out of "...." would leave another one, so the result is searched
    // for any pair that remains.
    for (const char* name : {"..\\..\\Windows\\x", "../../etc/x", "/tmp/x", "C:\\x", "....//x", ".../x"}) {
        const std::string folder = DeviceStateDumpFolder(name, 1, 2);
        SCOPED_TRACE(name);
        EXPECT_EQ(std::string::npos, folder.find_first_of("\\/:"));
        EXPECT_EQ(std::string::npos, folder.find(".."));
        // The harmless part of the name and the numbers must still be there.
        EXPECT_NE(std::string::npos, folder.find("x_Mesh01_Pass02"));
    }
}

class DeviceStateDumpTest : public DeviceTest {
protected:
    // No test creates this folder, so the dump has to do it.
    std::string Folder() const { return Home() + "/dump"; }
    std::string File(const std::string& name) const { return ReadFileBytes(Folder() + "/" + name); }
    // A set, because the order in which a directory lists its files is unspecified.
    std::set<std::string> Bitmaps() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder()))
            if (entry.path().extension() == ".bmp") names.insert(entry.path().filename().string());
        return names;
    }
    // The caller owns the returned reference and has to release it. The texture is null if
    // creation failed.
    IDirect3DTexture9* NewTexture(UINT levels) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3D_OK,
                  m_device->CreateTexture(8, 8, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
        return texture;
    }
};

TEST_F(DeviceStateDumpTest, TextFilesHoldTheStatesInTheirOrder) {
    // These go straight to the device, past the state cache, and must still turn up in the dump.
    m_device->SetRenderState(D3DRS_CULLMODE, 2);
    // Compare functions start at 1, so 0 has no name and the line below ends after the equals
    // sign.
    m_device->SetRenderState(D3DRS_ZFUNC, 0);
    m_device->SetRenderState(D3DRS_ALPHAREF, 128);
    // 0x12 is the texture argument 2 with the complement flag 0x10, a combination without a text
    // of its own.
    m_device->SetTextureStageState(1, D3DTSS_COLORARG1, 0x12);
    D3DMATERIAL9 material = {};
    material.Diffuse = {0.5f, 0.25f, 1.f, 1.f};
    material.Power = 8.f;
    m_device->SetMaterial(&material);
    D3DMATRIX view = {};
    view._11 = view._22 = view._33 = view._44 = 2.f;
    m_cache->SetTransform(D3DTS_VIEW, &view);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0.f, 0.f, 3.f);
    // 256 is the first world matrix, the one dumped under "World:".
    m_cache->SetTransform(D3DTRANSFORMSTATETYPE(256), &world);

    DumpDeviceState(Folder());

    const std::string states = File("RenderStates.txt");
    // Position 0 ties these lines to the start of the file. ZEnable is true because the fixture's
    // device has an automatic depth buffer.
    EXPECT_EQ(0u, states.find("ZEnable = True\r\nFillMode = Solid\r\n"));
    EXPECT_NE(std::string::npos, states.find("\r\nCullMode = Front\r\nZFunc = \r\nAlphaRef = 0x00000080\r\n"));
    EXPECT_NE(std::string::npos, states.find("\r\nFogDensity = 1.000000\r\nDepthBias = 0x00000000\r\nRangeFog"));
    EXPECT_NE(std::string::npos, states.find("\r\nBlendOp = Add\r\n"));
    size_t lines = 0;
    // Counts the line ends, one for each state. Stepping over the two characters just found is
    // what moves the search forward.
    for (size_t at = 0; (at = states.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(69u, lines);

    const std::string stages = File("TextureStageStates.txt");
    // Stage 0 modulates by default, while the later stages are disabled.
    EXPECT_EQ(0u, stages.find("Stage: 0\r\n\tColorOp = Modulate\r\n\tColorArg1 = Texture\r\n"));
    EXPECT_NE(std::string::npos, stages.find("Stage: 1\r\n\tColorOp = Disable\r\n\tColorArg1 = \r\n"));
    EXPECT_NE(std::string::npos, stages.find("\tResultArg = Current\r\nStage: 2\r\n"));
    EXPECT_NE(std::string::npos, stages.find("Stage: 7\r\n"));

    const std::string matrices = File("Matrices.txt");
    // The translation of 3 stands in the fourth row, as Direct3D multiplies row vectors. Each
    // number is followed by a space, even the last one before the line end.
    EXPECT_EQ(0u, matrices.find("World:\r\n1.000000 0.000000 0.000000 0.000000 \r\n0.000000 1.000000 0.000000 "
                                "0.000000 \r\n0.000000 0.000000 1.000000 0.000000 \r\n0.000000 0.000000 3.000000 "
                                "1.000000 \r\nView:\r\n2.000000 "));
    EXPECT_NE(std::string::npos, matrices.find("Projections:\r\n"));
    EXPECT_NE(std::string::npos, matrices.find("Texture07:\r\n"));

    EXPECT_EQ("Ambient: R:0.000000 G:0.000000 B:0.000000 A:0.000000\r\n"
              "Diffuse: R:0.500000 G:0.250000 B:1.000000 A:1.000000\r\n"
              "Emissive: R:0.000000 G:0.000000 B:0.000000 A:0.000000\r\n"
              "Specular: R:0.000000 G:0.000000 B:0.000000 A:0.000000\r\n"
              "Power: 8.000000\r\n",
              File("Material.txt"));
    // With no shader set, the null pointers print as sixteen zeros.
    EXPECT_EQ("VertexShader: 0x0000000000000000\r\nPixelShader: 0x0000000000000000\r\n", File("Shaders.txt"));
}

TEST_F(DeviceStateDumpTest, ShadersAreNamedByAddress) {
    // The shortest stream used here: the version token for ps_2_0 followed directly by the end
    // token.
    const DWORD tokens[] = {D3DPS_VERSION(2, 0), 0x0000FFFF};
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(D3D_OK, m_device->CreatePixelShader(tokens, &shader));
    m_device->SetPixelShader(shader);
    DumpDeviceState(Folder());
    char expected[64];
    // Sixteen uppercase digits, padded with zeros. The cast to unsigned long long matches the llX
    // format on every platform.
    std::snprintf(expected, sizeof expected, "PixelShader: 0x%016llX\r\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(shader)));
    EXPECT_NE(std::string::npos, File("Shaders.txt").find(expected));
    // Unbinding first means the device no longer refers to the shader when it is released.
    m_device->SetPixelShader(nullptr);
    shader->Release();
}

TEST_F(DeviceStateDumpTest, BitmapsStopAtTheFirstStageWithoutATexture) {
    // Two mip levels, so this texture must give two bitmaps.
    IDirect3DTexture9* first = NewTexture(2);
    IDirect3DTexture9* second = NewTexture(1);
    IDirect3DTexture9* fourth = NewTexture(1);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3D_OK, m_device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
    m_device->SetTexture(0, first);
    m_device->SetTexture(1, cube);
    m_device->SetTexture(2, second);
    m_device->SetTexture(4, fourth);  // after the empty stage 3: not written

    DumpDeviceState(Folder());
    // Nine files: two levels of the first texture, six faces of the cube and one level of the
    // texture in stage 2. The names carry the stage, then the face for a cube, then the level.
    EXPECT_EQ((std::set<std::string>{"Texture_0_0.bmp", "Texture_0_1.bmp", "Texture_1_PosX_0.bmp",
                                     "Texture_1_NegX_0.bmp", "Texture_1_PosY_0.bmp", "Texture_1_NegY_0.bmp",
                                     "Texture_1_PosZ_0.bmp", "Texture_1_NegZ_0.bmp", "Texture_2_0.bmp"}),
              Bitmaps());
    // A bitmap file starts with these two letters.
    EXPECT_EQ("BM", File("Texture_0_1.bmp").substr(0, 2));

    // All stages are emptied before the objects are released, so the device keeps no texture from
    // this test.
    for (DWORD stage = 0; stage < 8; ++stage) m_device->SetTexture(stage, nullptr);
    // The list type is spelled out because the pointers have different types; IUnknown is the base
    // they share, and it has Release.
    for (IUnknown* object : std::initializer_list<IUnknown*>{first, second, fourth, cube}) object->Release();
}

TEST_F(DeviceStateDumpTest, MeshPassDumpLogsAndStaysInItsFolder) {
    TempDir cwd;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The mesh dump writes relative to the working directory, so the test moves into a temporary
    // folder for the call and returns before it checks anything.
    std::filesystem::current_path(cwd.Path());
    DumpMeshPassState("..\\Reef/Shark", 2, 1);
    std::filesystem::current_path(previous);
    EXPECT_NE(std::string::npos, NewLog().find("Out render information 2 mesh of ..\\Reef/Shark object\n"));
    // The log keeps the name as given, but the folder loses the dots and separators:
    // "..\\Reef/Shark" becomes "ReefShark", directly inside the working directory.
    EXPECT_TRUE(std::filesystem::exists(cwd.Path() + "/ReefShark_Mesh02_Pass01/RenderStates.txt"));
}

}  // namespace
}  // namespace pelagor::test
