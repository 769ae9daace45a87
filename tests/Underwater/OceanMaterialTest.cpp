// The ocean material: its values outlive the effect, its technique index, resets and a missing file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Graphics/DeviceFixture.h"
#include "Underwater/OceanMaterial.h"
#include "UnderwaterTestSupport.h"

namespace pelagor::test {
namespace {

// Checks that the material keeps its own copy of each value and of the technique index, and treats
// the effect as something it can make again. Values may be set before an effect exists;
// CreateEffect, or the first Begin, makes one and fills it from the stored copies, and later
// changes go to the living effect as well. Drawing runs Begin, BeginPass, EndPass, End, where
// Begin returns the number of passes and 0 if no effect can be made. Floats and Texture read the
// effect by semantic, so the tests see what arrived and not what the material remembers.
class OceanMaterialTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        AddUnderwaterEffect();
    }
    // A value by its semantic, read back from the effect: matrices, vectors, then scalars.
    static std::vector<float> Floats(ID3DXEffect* e, const char* semantic, bool scalar = false) {
        D3DXHANDLE h = e->GetParameterBySemantic(nullptr, semantic);
        D3DXMATRIX m;
        D3DXVECTOR4 v;
        float f = 0;
        // Tries the widest type first, and the 16 floats of the matrix are copied in row order
        // from _11 on.
        if (SUCCEEDED(e->GetMatrix(h, &m))) return std::vector<float>(&m._11, &m._11 + 16);
        // With scalar set this read is skipped, so a single float comes back as one value and not
        // as a vector of four.
        if (!scalar && SUCCEEDED(e->GetVector(h, &v))) return {v.x, v.y, v.z, v.w};
        if (SUCCEEDED(e->GetFloat(h, &f))) return {f};
        // An empty list equals none of the expected values, so an unknown semantic fails the
        // comparison.
        return {};
    }
    static IDirect3DBaseTexture9* Texture(ID3DXEffect* e, const char* semantic) {
        IDirect3DBaseTexture9* t = nullptr;
        e->GetTexture(e->GetParameterBySemantic(nullptr, semantic), &t);
        // Gives back the reference GetTexture added; otherwise the counts checked at the end of
        // the first test would not fall to 0.
        if (t) t->Release();
        return t;
    }
};

TEST_F(OceanMaterialTest, ValuesSetBeforeTheEffectReachItAndSurviveRecreation) {
    // Six separate textures, so that two swapped slots show up as different pointers.
    IDirect3DTexture9* textures[6] = {};
    for (IDirect3DTexture9*& t : textures)
        ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DXMATRIX world, wvp;
    // Each element gets its own number, 0 to 15 and 100 to 115, so a transposed or exchanged
    // matrix cannot pass. For example i = 6 lands in row 1, column 2.
    for (int i = 0; i < 16; ++i) {
        world.m[i / 4][i % 4] = float(i);
        wvp.m[i / 4][i % 4] = float(100 + i);
    }
    {
        // This scope ends the material before the textures are released below, so their counts
        // show whether it kept a reference.
        OceanMaterial material;
        EXPECT_EQ(material.GetEffect(), nullptr);  // nothing is made before it is needed
        material.SetDiffuseTexture(textures[0]);
        material.SetEnvironmentTexture(textures[1]);
        material.SetSpecularTexture(textures[2]);
        material.SetBumpTextures(textures[3], textures[4], textures[5]);
        material.SetEyePosition(D3DXVECTOR3(1, 2, 3));
        material.SetWorldMatrix(world);
        material.SetWorldViewProjection(wvp);
        material.SetFogColor(D3DXVECTOR4(0.1f, 0.2f, 0.3f, 0.4f));
        material.SetFogDensity2(0.5f);
        material.SetBumpTexCoordTile(1.5f);
        material.SetBumpTexCoordDispl1(D3DXVECTOR4(-0.003f, -0.003f, 0, 0));
        material.SetBumpTexCoordDispl2(D3DXVECTOR4(0.006f, 0.002f, 0, 0));
        material.SetBumpTexCoordDispl3(D3DXVECTOR4(0.001f, 0.007f, 0, 0));
        material.SetBumpLevel(0.31f);
        material.SetSpecularLevel(0.7f);
        material.SetRefractionFactor(0.97f);
        material.SetTechnique(1);
        // The second round calls CreateEffect while an effect exists. The new one starts without
        // these values, so they can only come from the material's copies.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round ? "re-created" : "created");
            ASSERT_TRUE(material.CreateEffect()) << material.GetLastError();
            // Fetched anew in each round, since the pointer from the round before belongs to the
            // replaced effect.
            ID3DXEffect* e = material.GetEffect();
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(material.GetLastError(), "");
            const char* textureSemantics[] = {"TextureDiffuse", "TextureEnvironment", "TextureSpecular",
                                              "TextureBump1",   "TextureBump2",       "TextureBump3"};
            for (int i = 0; i < 6; ++i) EXPECT_EQ(Texture(e, textureSemantics[i]), textures[i]) << textureSemantics[i];
            // The eye is set as three floats and arrives as four, with w = 0.
            EXPECT_EQ(Floats(e, "EyePosition"), (std::vector<float>{1, 2, 3, 0}));
            EXPECT_EQ(Floats(e, "MatrixWorld"), std::vector<float>(&world._11, &world._11 + 16));
            EXPECT_EQ(Floats(e, "MatrixWorldViewProjection"), std::vector<float>(&wvp._11, &wvp._11 + 16));
            EXPECT_EQ(Floats(e, "FogColor"), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
            EXPECT_EQ(Floats(e, "FogDensity2", true), (std::vector<float>{0.5f}));
            EXPECT_EQ(Floats(e, "BumpTexCoordTile", true), (std::vector<float>{1.5f}));
            EXPECT_EQ(Floats(e, "BumpTexCoordDispl2"), (std::vector<float>{0.006f, 0.002f, 0, 0}));
            EXPECT_EQ(Floats(e, "BumpTexCoordDispl3"), (std::vector<float>{0.001f, 0.007f, 0, 0}));
            EXPECT_EQ(Floats(e, "BumpLevel", true), (std::vector<float>{0.31f}));
            EXPECT_EQ(Floats(e, "SpecularLevel", true), (std::vector<float>{0.7f}));
            EXPECT_EQ(Floats(e, "RefractionFactor", true), (std::vector<float>{0.97f}));
            EXPECT_STREQ(e->GetCurrentTechnique(), "simple");
            EXPECT_EQ(material.GetTechnique(), 1u);
            // A value set while the effect lives goes to it at once, and is kept for the next one.
            material.SetBumpTexCoordDispl1(D3DXVECTOR4(0.25f, 0.5f, 0, 0));
            EXPECT_EQ(Floats(e, "BumpTexCoordDispl1"), (std::vector<float>{0.25f, 0.5f, 0, 0}));
        }
    }
    // Release returns the references left, so 0 means the test held the last one.
    for (IDirect3DTexture9* t : textures) EXPECT_EQ(t->Release(), 0u);  // the material owned none
}

TEST_F(OceanMaterialTest, TechniqueIndexBeyondTheEffectIsOnlyStored) {
    OceanMaterial material;
    ASSERT_TRUE(material.CreateEffect());
    // Index 0 is the default. The effect's techniques are main, simple and specular, so 2 is the
    // last index it can take.
    EXPECT_STREQ(material.GetEffect()->GetCurrentTechnique(), "main");
    material.SetTechnique(2);
    EXPECT_STREQ(material.GetEffect()->GetCurrentTechnique(), "specular");
    material.SetTechnique(3);
    EXPECT_EQ(material.GetTechnique(), 3u);
    EXPECT_STREQ(material.GetEffect()->GetCurrentTechnique(), "specular");
    // Re-created, the index is kept and still not applied.
    ASSERT_TRUE(material.CreateEffect());
    EXPECT_EQ(material.GetTechnique(), 3u);
    // A new effect starts from its first technique; the earlier specular is not carried over, as
    // only the index 3 was remembered.
    EXPECT_STREQ(material.GetEffect()->GetCurrentTechnique(), "main");
}

TEST_F(OceanMaterialTest, DeviceResetNeedsNoFurtherCall) {
    OceanMaterial material;
    material.SetBumpLevel(0.31f);
    ASSERT_EQ(material.Begin(), 1u);  // makes the effect on first use
    material.BeginPass(0);
    material.EndPass();
    material.End();
    ID3DXEffect* before = material.GetEffect();
    // A copy, because a device reset may write the actual back buffer values into the structure it
    // is given.
    D3DPRESENT_PARAMETERS p = m_present;
    // The reset goes through the state cache, and the test tells the material nothing about it
    // before or after.
    ASSERT_TRUE(m_cache->ResetDevice(&p));
    EXPECT_EQ(material.GetEffect(), before);
    ClearCalls();
    ASSERT_EQ(material.Begin(), 1u);
    material.BeginPass(0);
    material.EndPass();
    material.End();
    // The calls were cleared after the reset, so this shader was set by the new pass, with the
    // effect made before the reset.
    EXPECT_GT(platform::testing::DeviceCallCount("SetVertexShader"), 0u);
}

TEST_F(OceanMaterialTest, MissingOrBrokenEffectLeavesNoEffectAndSaysWhy) {
    // Removes the effect that SetUp registered, so the first attempt finds no file at all.
    platform::testing::ClearResources();
    OceanMaterial material;
    EXPECT_FALSE(material.CreateEffect());
    EXPECT_EQ(material.GetEffect(), nullptr);
    EXPECT_NE(NewLog().find("FAILED to compile effect (D3DERR_NOTFOUND): file not found\n"), std::string::npos) << NewLog();
    EXPECT_EQ(material.Begin(), 0u);  // tries again, draws nothing

    // Now the file is found but does not compile. Bogus starts at the 24th character of the first
    // line, which is the position (1,24) in the message expected below.
    platform::testing::AddResource("#10", "UNDERWATER.FX", "technique T { pass P { Bogus = 1; } }\n");
    EXPECT_FALSE(material.CreateEffect());
    EXPECT_EQ(material.GetEffect(), nullptr);
    // GetLastError gives the compiler's text alone, while the log puts the result code in front of
    // it.
    EXPECT_EQ(material.GetLastError(), "memory(1,24): error X3004: unknown state 'Bogus'\n");
    EXPECT_NE(NewLog().find("FAILED to compile effect (D3DXERR_INVALIDDATA): memory(1,24): error X3004: unknown state "
                            "'Bogus'\n"),
              std::string::npos)
        << NewLog();
    material.SetTechnique(2);  // stored for the next effect
    platform::testing::ClearResources();
    AddUnderwaterEffect();
    // Earlier failures are not remembered: Begin makes the effect once a good file is there, and
    // applies the index stored meanwhile.
    EXPECT_EQ(material.Begin(), 1u);
    EXPECT_STREQ(material.GetEffect()->GetCurrentTechnique(), "specular");
    material.End();
}

}  // namespace
}  // namespace pelagor::test
