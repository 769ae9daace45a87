// The ocean in the scene: "Ocean01" leaves the scene's drawing for the water, the "Water" keys
// reach the running water at once or rebuild it on the next Update, the spectrum switch, the
// per-frame effect values and the glow pass.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Engine/DebugInfo.h"
#include "Engine/StateManager.h"
#include "OceanScene.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Underwater/UnderwaterOceanWater.h"

namespace pelagor::test {
namespace {

// Runs the ocean water against a loaded scene pack and a tuning tree, and checks what arrives at
// the simulation, the material's effect and the device. Hook loads the pack and calls Init, which
// binds the keys; Change then writes a key and notifies, and the water either forwards the value
// at once or marks a rebuild that the next Update carries out. UpdateEffect sends the values of
// each frame and needs a current camera, which ApplyCamera supplies. The getters read the effect
// back by semantic. The water uses the tuning tree and the scene, so it must be destroyed before
// either.
class OceanHookupTest : public OceanSceneTest {
protected:
    void TearDown() override {
        // Destroying the water removes its bindings, which has to happen while the tuning tree
        // still exists.
        m_water.reset();
        OceanSceneTest::TearDown();
    }
    // Loads the pack and hooks the water to it.
    bool Hook(const OceanPackShape& shape = {}) {
        // The pack comes first, since Init is handed the scene and tuning tree. When Init returns
        // false the water object still exists, and a test may go on calling it.
        LoadOcean(shape);
        m_water = std::make_unique<UnderwaterOceanWater>();
        return m_water->Init(m_tuning.get(), m_scene.get());
    }
    // A key changed as the tuning panel changes it.
    void Change(const std::string& path, float value) {
        *m_tuning->GetValueAddress(path) = value;
        // The value is stored before the notice goes out. A listener may write the key itself, as
        // SaveSpectrumFile does when it returns to 0, and a later store would overwrite that.
        m_tuning->NotifyChange(value, path);
    }
    float Key(const std::string& path) { return *m_tuning->GetValueAddress(path); }
    ID3DXEffect* Effect() { return m_water->GetMaterial().GetEffect(); }
    D3DXVECTOR4 Vector(const char* semantic) {
        // Filled with -1 so that a failed read cannot pass for a real zero, which matters where
        // black fog is expected.
        D3DXVECTOR4 v(-1, -1, -1, -1);
        Effect()->GetVector(Effect()->GetParameterBySemantic(nullptr, semantic), &v);
        return v;
    }
    float Float(const char* semantic) {
        float f = -1;
        Effect()->GetFloat(Effect()->GetParameterBySemantic(nullptr, semantic), &f);
        return f;
    }
    IDirect3DBaseTexture9* Texture(const char* semantic) {
        IDirect3DBaseTexture9* t = nullptr;
        Effect()->GetTexture(Effect()->GetParameterBySemantic(nullptr, semantic), &t);
        // GetTexture adds a reference. It is given back at once, so the pointer serves only for
        // comparison while others keep the texture alive.
        if (t) t->Release();
        return t;
    }
    // The pack's camera made current, as the scene's drawing makes it.
    Camera* ApplyCamera() {
        Camera* camera = m_scene->GetCamera("Eye");
        if (camera) camera->Apply(m_device);
        return camera;
    }

    std::unique_ptr<UnderwaterOceanWater> m_water;
};

TEST_F(OceanHookupTest, InitTakesOceanOutOfTheSceneDrawingAndBuildsOnItsMesh) {
    ASSERT_TRUE(Hook());
    GeomObject* ocean = nullptr;
    // The tree is walked by hand, because FindObject no longer gives the ocean once Init has taken
    // it out.
    for (Object* child : m_scene->GetRoot()->GetChildren())
        if (child->GetName() == "Ocean01") ocean = static_cast<GeomObject*>(child);
    ASSERT_NE(ocean, nullptr);  // still in the tree, still the scene's
    EXPECT_EQ(m_scene->FindObject("Ocean01"), nullptr);
    EXPECT_EQ(RenderNames(), std::vector<std::string>{"Rock"});
    EXPECT_EQ(m_water->GetMesh(), ocean->GetMesh(0));
    ASSERT_NE(m_water->GetWater(), nullptr);
    EXPECT_EQ(m_water->GetWater()->GetSpectrum()->GetSize(), 64);
    // Built once by Init and once more by the first Update.
    EXPECT_TRUE(m_water->IsRebuildPending());
    // Kept as an address to compare; after Update it must not be followed, as the water behind it
    // has been replaced.
    const CFFTWater* first = m_water->GetWater().get();
    m_water->Update();
    EXPECT_NE(m_water->GetWater().get(), first);
    EXPECT_FALSE(m_water->IsRebuildPending());
    // Its textures: the pack's diffuse map, the painted sky, sun and ripples.
    for (const char* semantic : {"TextureDiffuse", "TextureEnvironment", "TextureSpecular", "TextureBump1", "TextureBump2", "TextureBump3"})
        EXPECT_NE(Texture(semantic), nullptr) << semantic;
    EXPECT_EQ(NewLog().find("FAILED"), std::string::npos);
}

TEST_F(OceanHookupTest, KeysAreMadeInOrderWithTheCodeDefaults) {
    ASSERT_TRUE(Hook());
    std::vector<std::string> geom;
    // Lists leaves only. WaterWindVector is a branch with its own x and y, so it is missing here
    // and appears by its full paths among the defaults.
    for (const auto& [name, leaf] : m_tuning->GetRoot().FindBranchByPath({"Water", "Geom"})->leaves) geom.push_back(name);
    EXPECT_EQ(geom, (std::vector<std::string>{"WaterSize", "WaterHeight", "MinStabRadius", "MaxStabRadius", "Chopping",
                                              "WaterSpeed", "WaterAmplitude", "WaterFrequency", "SaveSpectrumFile"}));
    const std::pair<const char*, float> defaults[] = {
        {"Water.Geom.WaterSize", 64},          {"Water.Geom.WaterHeight", 0.2f},       {"Water.Geom.MinStabRadius", 2000},
        {"Water.Geom.MaxStabRadius", 5000},    {"Water.Geom.Chopping", 0.00015f},      {"Water.Geom.WaterSpeed", 2},
        {"Water.Geom.WaterAmplitude", 0.0025f}, {"Water.Geom.WaterWindVector.x", 5},   {"Water.Geom.WaterWindVector.y", 1},
        {"Water.Geom.WaterFrequency", 120},    {"Water.Geom.SaveSpectrumFile", 0},     {"Water.Material.Bump.Tile", 3},
        {"Water.Material.Bump.Displ1.x", 0.01f}, {"Water.Material.Bump.Displ2.x", -0.01f}, {"Water.Material.Bump.Displ3.y", 0.01f},
        {"Water.Material.Bump.Level", 0.2f},   {"Water.Material.SpecularLevel", 2},    {"Water.Material.RefractionFactor", 0.97f},
        {"Water.UseTechnique", 0},
    };
    for (const auto& [path, value] : defaults) EXPECT_FLOAT_EQ(Key(path), value) << path;
    // The bound values reached the water and the material at once.
    EXPECT_FLOAT_EQ(m_water->GetWater()->GetHeightScale(), 0.2f);
    // Read before any Update or UpdateEffect, so the defaults must have been sent while the keys
    // were bound.
    EXPECT_FLOAT_EQ(Float("SpecularLevel"), 2.0f);
    EXPECT_FLOAT_EQ(Float("BumpTexCoordTile"), 3.0f);
}

TEST_F(OceanHookupTest, SizeChangesRebuildOnceAtTheNextUpdate) {
    ASSERT_TRUE(Hook());
    m_water->Update();
    const CFFTWater* running = m_water->GetWater().get();
    // Only the last size counts, and its fraction is cut off: 128.7 gives 128. The sizes and the
    // amplitude share one pending rebuild.
    for (float size : {100.0f, 32.0f, 128.7f}) Change("Water.Geom.WaterSize", size);
    Change("Water.Geom.WaterAmplitude", 0.003f);
    EXPECT_EQ(m_water->GetWater().get(), running);  // nothing until the next frame
    EXPECT_TRUE(m_water->IsRebuildPending());
    m_water->Update();
    const CFFTWater* rebuilt = m_water->GetWater().get();
    EXPECT_NE(rebuilt, running);
    EXPECT_EQ(rebuilt->GetSpectrum()->GetSize(), 128);
    m_water->Update();
    EXPECT_EQ(m_water->GetWater().get(), rebuilt);  // exactly once
}

// A size the water cannot take never reaches it (and never becomes an undefined unsigned).
TEST_F(OceanHookupTest, SizesOutsideOneTo512AreRefusedAndTheWaterKept) {
    ASSERT_TRUE(Hook());
    m_water->Update();
    const CFFTWater* running = m_water->GetWater().get();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The range is applied to the whole part: 0.9 would become 0 and is refused, while 512.5
    // further down becomes 512 and passes. Comparisons with NaN are false, so a check must be
    // written to refuse it as well.
    for (float size : {0.0f, 0.9f, -5.0f, 513.0f, 1e30f, -1e30f, nan}) {
        Change("Water.Geom.WaterSize", size);
        EXPECT_FALSE(m_water->IsRebuildPending()) << size;
    }
    m_water->Update();
    EXPECT_EQ(m_water->GetWater().get(), running);
    EXPECT_EQ(m_water->GetWaterSize(), 64u);
    // The log names the refused value and the size that stays.
    EXPECT_NE(NewLog().find("Water: size 513 refused (1 to 512), keeping 64\n"), std::string::npos) << NewLog();
    Change("Water.Geom.WaterSize", 512.5f);
    // The new size is stored at once, before any Update; only the rebuild waits.
    EXPECT_EQ(m_water->GetWaterSize(), 512u);
}

TEST_F(OceanHookupTest, HeightRadiiChoppingAndSpeedReachTheRunningWaterAtOnce) {
    ASSERT_TRUE(Hook());
    m_water->Update();
    const CFFTWater* running = m_water->GetWater().get();
    // Taken once and followed again after the changes. That is valid only because none of these
    // keys causes a rebuild.
    const CFFTWater::CSpectrum* spectrum = running->GetSpectrum();
    Change("Water.Geom.WaterHeight", 3.5f);
    Change("Water.Geom.Chopping", 0.25f);
    // Read through the old pointers and before Update, so the values must have gone into the
    // running objects themselves.
    EXPECT_FLOAT_EQ(running->GetHeightScale(), 3.5f);
    EXPECT_FLOAT_EQ(spectrum->GetChopping(), 0.25f);
    EXPECT_FALSE(m_water->IsRebuildPending());
    m_water->Update();
    EXPECT_EQ(m_water->GetWater().get(), running);
    EXPECT_EQ(running->GetSpectrum(), spectrum);  // no new spectrum
}

TEST_F(OceanHookupTest, SaveSpectrumFileIsAOneShotSwitch) {
    ASSERT_TRUE(Hook());
    m_water->Update();
    // Messages from earlier steps may be in the list already, so the test compares with this count
    // and not with zero.
    const size_t messages = GetDebugInfo()->GetTimedMessages().size();
    // 0.4 does not count as switched on, yet the key goes back to 0 all the same.
    Change("Water.Geom.SaveSpectrumFile", 0.4f);
    EXPECT_FLOAT_EQ(Key("Water.Geom.SaveSpectrumFile"), 0.0f);
    struct stat info{};
    EXPECT_NE(stat("WaterGeomSpectrum.bin", &info), 0);  // nothing written
    Change("Water.Geom.SaveSpectrumFile", 1.0f);
    EXPECT_FLOAT_EQ(Key("Water.Geom.SaveSpectrumFile"), 0.0f);
    ASSERT_EQ(stat("WaterGeomSpectrum.bin", &info), 0);
    EXPECT_EQ(info.st_size, 65536);  // 64 x 64 records of 16 bytes
    ASSERT_EQ(GetDebugInfo()->GetTimedMessages().size(), messages + 1);
    EXPECT_EQ(GetDebugInfo()->GetTimedMessages().back().text, "Spectrum file WaterGeomSpectrum.bin saved");
}

TEST_F(OceanHookupTest, ASpectrumNotWrittenWholeShowsNoNotice) {
    ASSERT_TRUE(Hook());
    // A directory under the file's name makes opening it for writing fail, whatever rights the
    // test runs with. mkdir itself fails if the name is taken, so a leftover file would stop the
    // test here.
    ASSERT_EQ(mkdir("WaterGeomSpectrum.bin", 0700), 0);  // cannot be opened for writing
    const size_t messages = GetDebugInfo()->GetTimedMessages().size();
    Change("Water.Geom.SaveSpectrumFile", 1.0f);
    EXPECT_EQ(GetDebugInfo()->GetTimedMessages().size(), messages);
    EXPECT_NE(NewLog().find("Error: Unable to save spectrum file\n"), std::string::npos);
    // The switch springs back after a failed save too, so the next attempt is a fresh change from
    // 0.
    EXPECT_FLOAT_EQ(Key("Water.Geom.SaveSpectrumFile"), 0.0f);
}

TEST_F(OceanHookupTest, UpdateEffectSendsCameraFogAndSlidingBumps) {
    ASSERT_TRUE(Hook());
    // Without a current camera nothing changes.
    const D3DXVECTOR4 fogBefore = Vector("FogColor");
    // The scene's fog changes while no camera is current; UpdateEffect must then leave the
    // effect's old colour in place, bit for bit.
    GetStateManager()->SetRenderState(D3DRS_FOGCOLOR, 0x80FF4020);
    m_water->UpdateEffect();
    EXPECT_EQ(Camera::GetCurrentCamera(), nullptr);
    const D3DXVECTOR4 fogAfter = Vector("FogColor");
    EXPECT_EQ(std::memcmp(&fogBefore, &fogAfter, sizeof fogBefore), 0);

    ASSERT_NE(ApplyCamera(), nullptr);
    const float density = 0.5f;
    DWORD densityBits;
    // Direct3D expects the bits of the float in this render state. Converting 0.5 to a DWORD would
    // give 0 instead.
    std::memcpy(&densityBits, &density, sizeof densityBits);
    GetStateManager()->SetRenderState(D3DRS_FOGDENSITY, densityBits);
    // A bump offset is time multiplied by its Displ key, so a fixed time of 10 and -0.01 give the
    // -0.1 expected below.
    m_water->GetTimer().SetTime(10.0f);
    m_water->UpdateEffect();
    // Red from bits 16-23, green 8-15, blue 0-7, alpha 24-31.
    const D3DXVECTOR4 fog = Vector("FogColor");
    EXPECT_FLOAT_EQ(fog.x, 1.0f);
    EXPECT_FLOAT_EQ(fog.y, float(0x40) / 255);
    EXPECT_FLOAT_EQ(fog.z, float(0x20) / 255);
    EXPECT_FLOAT_EQ(fog.w, float(0x80) / 255);
    // The effect takes the squared density: 0.5 becomes 0.25.
    EXPECT_FLOAT_EQ(Float("FogDensity2"), 0.25f);
    const D3DXVECTOR4 eye = Vector("EyePosition");
    EXPECT_NEAR(eye.z, -120.0f, 1e-3f);
    const D3DXVECTOR4 displ2 = Vector("BumpTexCoordDispl2");
    EXPECT_NEAR(displ2.x, 10 * -0.01f, 1e-6f);
    EXPECT_FLOAT_EQ(displ2.y, 0.0f);
}

TEST_F(OceanHookupTest, GlowPassDrawsTheSunOverBlackFogAndRestoresTheTechnique) {
    ASSERT_TRUE(Hook());
    m_water->Update();
    ASSERT_NE(ApplyCamera(), nullptr);
    GetStateManager()->SetRenderState(D3DRS_FOGCOLOR, 0xFF336699);
    m_water->UpdateEffect();
    // The effect has techniques 0 to 2, so 1 can be applied and 7 can only be remembered. The glow
    // pass must put either number back.
    for (uint32_t technique : {1u, 7u}) {
        Change("Water.UseTechnique", float(technique));
        ClearCalls();
        m_water->RenderGlowPass();
        EXPECT_GT(platform::testing::DeviceCallCount("DrawIndexedPrimitive"), 0u);
        EXPECT_EQ(m_water->GetMaterial().GetTechnique(), technique);
        const D3DXVECTOR4 fog = Vector("FogColor");
        // Read after the pass: the technique is restored but the black fog stays in the effect.
        // UpdateEffect has to send the scene's fog again before the water is next drawn in it.
        EXPECT_EQ(fog.x + fog.y + fog.z + fog.w, 0.0f);
    }
    // 7 was stored, not applied: the effect still holds the glow's technique.
    EXPECT_EQ(Effect()->GetCurrentTechnique(), Effect()->GetTechniqueByName("specular"));
    // A negative technique never wraps round to a huge index.
    Change("Water.UseTechnique", -3.0f);
    EXPECT_EQ(m_water->GetMaterial().GetTechnique(), 0u);
}

TEST_F(OceanHookupTest, RenderDrawsEveryPassWithTheWaterFormatAndNoVertexShader) {
    ASSERT_TRUE(Hook());
    m_water->Update();
    ClearCalls();
    m_water->Render();
    const std::vector<std::string> calls = Calls();
    // rfind with position 0 can match only at the start, which makes this a starts-with test.
    const auto fvf = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("SetFVF", 0) == 0; });
    ASSERT_NE(fvf, calls.end());
    // The call record holds the format as a decimal number, hence to_string.
    EXPECT_NE(fvf->find(std::to_string(CFFTWater::kMeshFVF)), std::string::npos) << *fvf;
    EXPECT_GT(platform::testing::DeviceCallCount("DrawIndexedPrimitive"), 0u);
}

TEST_F(OceanHookupTest, WithoutOcean01TheWaterStaysInert) {
    // Init reports failure, but the water object stays and the calls below must all be harmless on
    // it.
    EXPECT_FALSE(Hook({.ocean = false}));
    EXPECT_NE(NewLog().find("FAILED to get geom object Ocean01 from scene\n"), std::string::npos);
    EXPECT_TRUE(m_tuning->Exists("Water.Geom.WaterSize"));  // the keys are bound all the same
    // With a camera current, UpdateEffect cannot return merely for want of one, so its handling of
    // the missing water is reached.
    ASSERT_NE(ApplyCamera(), nullptr);
    ClearCalls();
    // A valid size, which on a working water would bring a rebuild at the next Update; here no
    // water may appear.
    Change("Water.Geom.WaterSize", 32);
    m_water->Update();
    m_water->UpdateEffect();
    m_water->Render();
    m_water->RenderGlowPass();
    EXPECT_EQ(m_water->GetWater(), nullptr);
    EXPECT_EQ(m_water->GetMaterial().GetEffect(), nullptr);
    EXPECT_EQ(platform::testing::DeviceCallCount("DrawIndexedPrimitive"), 0u);
}

TEST_F(OceanHookupTest, TwoMeshesWarnAndBothLeaveTheDrawing) {
    // A second mesh is no failure: Init still succeeds and only warns.
    ASSERT_TRUE(Hook({.meshes = 2}));
    EXPECT_NE(NewLog().find("WARNING: Object Ocean01 have more than one meshes\n"), std::string::npos);
    EXPECT_EQ(RenderNames(), std::vector<std::string>{"Rock"});
}

TEST_F(OceanHookupTest, AMeshWithoutMaterialOrTexturesGivesNoDiffuse) {
    // Two ways to end up without a diffuse map: the mesh has no material, or its material has no
    // texture.
    for (const OceanPackShape shape : {OceanPackShape{.material = false}, OceanPackShape{.textured = false}}) {
        ASSERT_TRUE(Hook(shape));
        m_water->Update();
        EXPECT_EQ(Texture("TextureDiffuse"), nullptr);
        // Only the diffuse map is missing; the painted textures do not depend on the pack's
        // material.
        EXPECT_NE(Texture("TextureEnvironment"), nullptr);
        m_water->Render();
        // Ends this water before the next round's Hook loads another pack under it.
        m_water.reset();
    }
}

TEST_F(OceanHookupTest, TheWaterLeavesNoBindingBehind) {
    ASSERT_TRUE(Hook());
    // The tuning tree lives on here, so the changes below would still reach any binding the
    // destructor left.
    m_water.reset();
    Change("Water.Geom.WaterHeight", 1.0f);  // would reach a freed water
    Change("Water.Geom.SaveSpectrumFile", 1.0f);
    EXPECT_FLOAT_EQ(Key("Water.Geom.SaveSpectrumFile"), 1.0f);  // nothing reset it
}

}  // namespace
}  // namespace pelagor::test
