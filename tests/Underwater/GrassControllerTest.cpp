// The grass controller: which surfaces and samples it finds and pairs, its height-map fallback,
// its quality keys and tuning bindings, its shaders by fog mode and its navigation-surface cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Animation/NavigationSurface.h"
#include "GrassScene.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"

namespace pelagor::test {
namespace {

// Fixture for a controller driven by tuning keys. A test loads a scene, writes the keys it cares
// about and only then calls Make, because the constructor reads them to decide which areas to
// create. Keys written later need a notification or a re-creation to take effect.
class GrassControllerTest : public GrassSceneTest {
protected:
    // The controller holds raw pointers to the scene and the tuning, so it goes before the base
    // fixture's teardown.
    void TearDown() override {
        m_grass.reset();
        GrassSceneTest::TearDown();
    }
    void Make(int quality = 0) {
        m_grass = std::make_unique<GrassController>(m_scene.get(), &m_caps, m_tuning.get(), "Grass", quality,
                                                    "Ambient.Grass");
    }
    // The pointer is dereferenced without a check, so the path must name a key that already
    // exists.
    float Value(const std::string& path) { return *m_tuning->GetValue(-1, path); }

    std::unique_ptr<GrassController> m_grass;
};

TEST_F(GrassControllerTest, SurfacesOneAndThreeWithoutTwoUseOnlyOne) {
    GrassPackShape shape;
    shape.surfaces = 3;
    shape.skipSurface2 = true;
    shape.samples = 2;
    LoadGrass(shape);
    Make();
    // The search counts up from 1 and ends at the first missing number, so surface 3 is never
    // reached.
    ASSERT_EQ(m_grass->GetSurfaceObjects().size(), 1u);
    EXPECT_EQ(m_grass->GetSurfaceObjects()[0]->GetName(), "Grass_Surface01");
    EXPECT_EQ(m_grass->GetSampleObjects().size(), 2u);
    // Every pair key exists now, created as 0: no area.
    EXPECT_EQ(Value("Grass.Generation.Grass_Surface01.Grass_Sample02"), 0);
    EXPECT_EQ(m_grass->GetAreaCount(), 0);
    // The samples left the drawing but stay the scene's.
    EXPECT_EQ(m_scene->FindObject("Grass_Sample01"), nullptr);
}

TEST_F(GrassControllerTest, APairKeyMustExceedOneHalf) {
    struct Case {
        float key;
        int areas;
    };
    // The limit itself does not count: 0.5 gives no area, 0.51 gives one.
    for (const Case c : {Case{0.5f, 0}, Case{0.0f, 0}, Case{0.51f, 1}}) {
        // The controller takes the samples out of the scene's registry: a fresh scene each time.
        m_scene.reset();
        LoadGrass();
        *m_tuning->GetValue(0, "Grass.Generation.Grass_Surface01.Grass_Sample01") = c.key;
        // Comes after the key is written, since the pairs are read while the controller is built.
        Make();
        EXPECT_EQ(m_grass->GetAreaCount(), c.areas) << c.key << NewLog();
        // Destroyed before the next round resets the scene it points to.
        m_grass.reset();
    }
}

TEST_F(GrassControllerTest, ShowSurfaceBelowOneHalfHidesTheGroundAndItsChildren) {
    LoadGrass();
    // Fetched before the controller exists, because a hidden ground can no longer be found by
    // name. The object itself lives on and can still be asked whether it is visible.
    GeomObject* ground = m_scene->GetGeomObject("Grass_Surface01");
    *m_tuning->GetValue(0, "Grass.Generation.Grass_Surface01.ShowSurface") = 0.5f;
    Make();
    EXPECT_TRUE(ground->IsVisible());
    EXPECT_NE(m_scene->FindObject("Grass_Surface01"), nullptr);
    m_grass.reset();
    // A fresh set of keys, so nothing the first controller declared carries over. The old
    // controller has to be gone by then, as it was given a pointer to the old set.
    m_tuning = std::make_unique<TuningControl>();
    *m_tuning->GetValue(0, "Grass.Generation.Grass_Surface01.ShowSurface") = 0.49f;
    Make();
    EXPECT_FALSE(ground->IsVisible());
    EXPECT_EQ(m_scene->FindObject("Grass_Surface01"), nullptr);
}

TEST_F(GrassControllerTest, AMissingPictureFallsBackToTheSurfacesFirst) {
    GrassPackShape shape;
    shape.surfaces = 2;
    shape.samples = 3;
    LoadGrass(shape);
    // Surface 2 gets pictures for samples 1 and 2 but none for sample 3. The pair of surface 2 and
    // sample 3 must therefore take the picture ending in 02_01.
    m_folder.Write("Grass_Surface02_01.jpg", PaintedTexture("Grass_Surface01_01.jpg"));
    m_folder.Write("Grass_Surface02_02.jpg", PaintedTexture("Grass_Surface01_01.jpg"));
    EnablePair(2, 3, 1);
    EnablePair(2, 2, 1);
    Make();
    ASSERT_EQ(m_grass->GetAreaCount(), 2) << NewLog();
    std::vector<std::string> maps;
    for (int k = 0; k < 2; ++k) maps.push_back(m_grass->GetArea(k)->GetParams().heightMapName);
    // Sorted because the order in which the pairs were created does not matter here.
    std::sort(maps.begin(), maps.end());
    EXPECT_EQ(maps, (std::vector<std::string>{"Grass_Surface02_01.jpg", "Grass_Surface02_02.jpg"}));
}

TEST_F(GrassControllerTest, QualityFiveAddsNothingAndSaysNothing) {
    LoadGrass();
    Make();
    // Measured after Make, so that lines logged during construction do not count.
    const size_t before = NewLog().size();
    // Quality levels run from 0 to 4. With 5 the call returns before it logs anything or declares
    // a key, as the checks below confirm.
    m_grass->AddGrass(m_scene->GetGeomObject("Grass_Surface01"), m_grass->GetSampleObjects()[0], 1,
                      "Grass_Surface01_01.jpg", 5);
    EXPECT_EQ(m_grass->GetAreaCount(), 0);
    EXPECT_EQ(NewLog().size(), before);
    EXPECT_FALSE(m_tuning->Exists("Grass.Generation.Quality5.Grass_Surface01_01.GrassPerCell"));
}

TEST_F(GrassControllerTest, QualityKeysAreDeclaredForEveryLevelAndClampedWhenRead) {
    LoadGrass();
    EnablePair(1, 1, 2);
    *m_tuning->GetValue(0, "Grass.Generation.Quality0.Grass_Surface01_01.MaxScaleDelta") = 250;
    *m_tuning->GetValue(0, "Grass.Generation.Quality0.Grass_Surface01_01.TotalScale") = -5;
    *m_tuning->GetValue(0, "Grass.Generation.Quality0.Grass_Surface01_01.MinHeight") = -4;
    *m_tuning->GetValue(0, "Grass.Generation.Quality0.Grass_Surface01_01.UseSoftGrass") = 1;
    Make();
    // The controller runs at level 0, yet the other four levels must have their keys too, with
    // default values and not those written for level 0.
    for (int q = 1; q <= 4; ++q) {
        const std::string level = "Grass.Generation.Quality" + std::to_string(q) + ".Grass_Surface01_01";
        EXPECT_EQ(Value(level + ".GrassPerCell"), 1);
        EXPECT_EQ(Value(level + ".MinHeight"), 10);
        EXPECT_EQ(Value(level + ".TotalScale"), 100);
        EXPECT_EQ(Value(level + ".MaxScaleDelta"), 10);
        EXPECT_EQ(Value(level + ".UseSoftGrass"), 0);
    }
    EXPECT_EQ(Value("Grass.Generation.Grass_Surface01.Subdivisions.WidthCells"), 10);
    EXPECT_EQ(Value("Grass.Generation.Grass_Surface01.Subdivisions.HeightSubAreas"), 3);
    ASSERT_EQ(m_grass->GetAreaCount(), 1) << NewLog();
    const GrassArea* area = m_grass->GetArea(0);
    // The key's 250 is held at the upper end, 1.0, and the negative scale and height below come
    // out as 0. A total scale of 0 does not stop the area from being created.
    EXPECT_EQ(area->GetParams().maxScaleDelta, 1.0f);
    EXPECT_EQ(area->GetParams().totalScale, 0.0f);
    EXPECT_EQ(area->GetParams().minHeight, 0);
    EXPECT_TRUE(area->GetSoftGrass());
}

TEST_F(GrassControllerTest, FillingQualityLevelsStepsTheDensityFromLevelZeroToFour) {
    LoadGrass();
    EnablePair(1, 1, 2);
    *m_tuning->GetValue(0, "Grass.Generation.Quality4.Grass_Surface01_01.GrassPerCell") = 6;
    *m_tuning->GetValue(0, "Grass.Generation.Quality0.Grass_Surface01_01.TotalScale") = 80;
    Make();
    m_grass->FillAllQualityLevels();
    for (int q = 1; q <= 3; ++q) {
        const std::string level = "Grass.Generation.Quality" + std::to_string(q) + ".Grass_Surface01_01";
        // Level 0 has 2 and level 4 has 6, so each step is (6 - 2) / 4 = 1 and levels 1 to 3 get
        // 3, 4 and 5. The total scale is not stepped but copied from level 0.
        EXPECT_EQ(Value(level + ".GrassPerCell"), 2 + float(q));
        EXPECT_EQ(Value(level + ".TotalScale"), 80);
    }
}

TEST_F(GrassControllerTest, TwoAreasOnOneGroundShareItsNavigationSurface) {
    GrassPackShape shape;
    shape.samples = 2;
    LoadGrass(shape);
    EnablePair(1, 1, 1);
    EnablePair(1, 2, 1);
    Make();
    ASSERT_EQ(m_grass->GetAreaCount(), 2) << NewLog();
    EXPECT_EQ(m_grass->GetArea(0)->GetNavigationSurface(), m_grass->GetArea(1)->GetNavigationSurface());
    // The cache goes by the ground, not by the pair, so two samples on one ground make a single
    // entry.
    EXPECT_EQ(m_grass->GetCachedSurfaceCount(), 1u);
    // A later request with other counts gets the same surface.
    EXPECT_EQ(m_grass->GetSurface(m_grass->GetSurfaceObjects()[0], 3, 3),
              m_grass->GetArea(0)->GetNavigationSurface());
    // No stored net exists for this ground, which is logged but not fatal: the net is generated
    // and both areas still appear.
    EXPECT_NE(NewLog().find("Error loading grass surface Grass_Surface01.bin at GrassController::GetSurface.\n"),
              std::string::npos);
    // An index below 0 or past the last area yields null.
    EXPECT_EQ(m_grass->GetArea(-1), nullptr);
    EXPECT_EQ(m_grass->GetArea(2), nullptr);
    EXPECT_NE(m_grass->FindArea("Grass_Surface01"), nullptr);
}

TEST_F(GrassControllerTest, TheTuningKeysReachEveryAreaAndTheDoublePassLeavesTheShadowFlag) {
    LoadGrass();
    EnablePair(1, 1, 1);
    *m_tuning->GetValue(0, "Ambient.Grass.R") = 0.1f;
    *m_tuning->GetValue(0, "Ambient.Grass.G") = 0.2f;
    *m_tuning->GetValue(0, "Ambient.Grass.B") = 0.3f;
    *m_tuning->GetValue(0, "Grass.WaveDistort.Y") = 2;
    Make();
    ASSERT_EQ(m_grass->GetAreaCount(), 1) << NewLog();
    GrassArea* area = m_grass->GetArea(0);
    EXPECT_EQ(area->GetAmbientColour(), D3DXVECTOR4(0.1f, 0.2f, 0.3f, 0.3f));
    // The single key value 2 is spread over all four components.
    EXPECT_EQ(area->GetShaderVector(GrassArea::kDistortY), D3DXVECTOR4(2, 2, 2, 2));
    EXPECT_EQ(area->GetShaderVector(GrassArea::kDirY), D3DXVECTOR4(0.004f, 0.001f, 0.005f, -0.002f));
    EXPECT_EQ(area->GetShaderVector(GrassArea::kLightingScaleBias), D3DXVECTOR4(0.5f, 0.9f, 0.4f, 0.4f));
    EXPECT_EQ(area->GetMaxDrawDistance(), 1000);
    *m_tuning->GetValue(0, "Grass.UseProjectionShadows") = 1;
    // Writing through the pointer changes the key silently; the notification is what carries it to
    // the areas.
    m_tuning->NotifyPath("Grass.UseProjectionShadows");
    *m_tuning->GetValue(0, "Grass.UseDoublePassRendering") = 1;
    m_tuning->NotifyPath("Grass.UseDoublePassRendering");
    EXPECT_TRUE(area->GetUseDoublePass());
    *m_tuning->GetValue(0, "Grass.UseDoublePassRendering") = 0;
    m_tuning->NotifyPath("Grass.UseDoublePassRendering");
    EXPECT_FALSE(area->GetUseDoublePass());
    // Switching the double pass off must leave the shadow flag as its own key set it.
    EXPECT_TRUE(area->GetUseProjectionShadows());
    // Re-created areas receive the current values again.
    *m_tuning->GetValue(0, "Grass.MaxDrawDistance") = 250;
    // The draw distance was changed without a notification, so only re-creation can bring in 250.
    // The old area pointer must not be used from here on, which is why the checks below ask for
    // area 0 again.
    m_grass->Recreate(0);
    ASSERT_EQ(m_grass->GetAreaCount(), 1);
    EXPECT_EQ(m_grass->GetArea(0)->GetMaxDrawDistance(), 250);
    EXPECT_TRUE(m_grass->GetArea(0)->GetUseProjectionShadows());
    EXPECT_EQ(m_grass->GetArea(0)->GetAmbientColour(), D3DXVECTOR4(0.1f, 0.2f, 0.3f, 0.3f));
    // Gone with the controller: a later change reaches nothing.
    m_grass.reset();
    // The tuning object outlives the controller. These calls would run into a destroyed object if
    // its bindings had not been removed with it.
    m_tuning->NotifyPath("Grass.MaxDrawDistance");
    m_tuning->NotifyPath("Ambient.Grass.R");
}

TEST_F(GrassControllerTest, ShadersFollowTheFogModeAndMissingFilesAreLogged) {
    LoadGrass();
    // Built without tuning keys or names, so the colour path checked next is the default one.
    m_grass = std::make_unique<GrassController>(m_scene.get(), &m_caps);
    EXPECT_EQ(m_grass->GetColourPath(), "Ambient.Grass");
    struct Case {
        int32_t mode;
        const char* plain;
        const char* shadow;
    };
    for (const Case c : {Case{1, "GRASSFOGEXP.VSH", "GRASSPROJSHADOWSFOGEXP.VSH"},
                         Case{2, "GRASSFOGEXP2.VSH", "GRASSPROJSHADOWSFOGEXP2.VSH"},
                         Case{3, "GRASSFOGLINEAR.VSH", "GRASSPROJSHADOWSFOGLINEAR.VSH"},
                         Case{0, "GRASSFOGLINEAR.VSH", "GRASSPROJSHADOWSFOGLINEAR.VSH"}}) {
        FogSettings fog;
        fog.mode = c.mode;
        m_grass->SetFog(fog);
        // Compares the tokens of the loaded shader with those of the expected program, so it is
        // the code that must match and not a file name. Each SetFog has to replace both shaders,
        // the plain and the shadow one.
        EXPECT_EQ(ShaderTokens(m_grass->GetVertexShader()), ProgramTokens(c.plain)) << c.mode;
        EXPECT_EQ(ShaderTokens(m_grass->GetProjShadowsVertexShader()), ProgramTokens(c.shadow)) << c.mode;
    }
    EXPECT_NE(m_grass->GetVertexDeclaration(), nullptr);
    EXPECT_EQ(LoadGrassVertexShader("GrassMissing.vsh"), nullptr);
    EXPECT_NE(NewLog().find("Error while generating grass. Failed to open file with shader \"GrassMissing.vsh\". \n"),
              std::string::npos);
    // Vertex shader 1.1 has only twelve temporary registers, r0 to r11, so r99 makes the assembler
    // fail although the file opens.
    m_folder.Write("GrassBroken.vsh", "vs.1.1\nmov oPos, r99\n");
    EXPECT_EQ(LoadGrassVertexShader("GrassBroken.vsh"), nullptr);
    // The searched text ends before the assembler's own message, whose wording the test leaves
    // open.
    EXPECT_NE(NewLog().find("Error while generating grass. Failed to assemble shader from file \"GrassBroken.vsh\": "),
              std::string::npos);
}

}  // namespace
}  // namespace pelagor::test
