// The product's cameras on the generated packs: the tracking and the static set-up, the rocking
// factor, the Enter key's switch with its fade, and the field of view by the monitor's shape.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "common/SuiteFolders.h"
#include "ProductTestSupport.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "Scene/StaticControlledCamera.h"

namespace pelagor::test {
namespace {

class ProductCamerasTest : public ProductTest {
protected:
    void SetUp() override {
        ProductTest::SetUp();
        for (const char* pack : {"Units.SSS", "Pelagor_Shark.SSS"}) {
            std::ifstream in(std::string(pelagor::test::PackFolder()) + "/" + pack, std::ios::binary);
            ASSERT_TRUE(in) << "the build made no " << pack;
            std::ofstream(m_packs.Path() + "/" + pack, std::ios::binary) << in.rdbuf();
        }
        Setting("GraphicsQuality", "2: 0");
        Setting("DisableSound", "2: 1");
    }
    // A moment of noise, far enough from the start to be off zero when the axis is on.
    static D3DXVECTOR3 NoiseAfterAWhile(CNoiseCoord& noise) {
        CTimer* timer = GetGlobalTimer();
        timer->SetTime(float(timer->GetTime() + 0.7));
        return noise.Evaluate();
    }
};

// Tracking: "Camera01" with the translation noise, the tracker on it and on the sharks, the
// mouse-look camera anchored there, the target marker found; the Enter key bound.
TEST_F(ProductCamerasTest, TrackingSetUp) {
    CProductProbe& app = Started();
    Scene& main = *app.m_pMainScene;
    Camera* camera = main.GetCamera("Camera01");
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(app.IsStaticCamera());
    CameraTracker& tracker = app.GetCameraTracker();
    EXPECT_EQ(tracker.GetCamera(), camera);
    EXPECT_EQ(tracker.GetFixedObject(), nullptr);
    EXPECT_EQ(tracker.GetTargetObject(), main.FindObject("Dummy_CameraTarget01"));
    EXPECT_NE(tracker.GetTargetObject(), nullptr);
    EXPECT_NE(tracker.GetCurrentTarget(), CameraTracker::kNoTarget);
    ASSERT_EQ(camera->GetModifierCount(), 1);
    EXPECT_EQ(camera->GetModifier(0), &app.GetCameraTranslationNoise());
    EXPECT_EQ(StaticControlledCamera::GetInstance()->GetFollowObject(), camera);
    EXPECT_NE(NoiseAfterAWhile(app.GetCameraTranslationNoise()), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(app.GetCameraCylinderName(), "Camera_Cylinder01");
    bool enter = false;
    for (const auto& binding : app.m_KeyBindings) enter |= binding.key == 13 && binding.message == WM_KEYDOWN;
    EXPECT_TRUE(enter);
    // The chosen camera is current in both scenes, with the tuned planes.
    app.UpdateControlledCamera();
    EXPECT_EQ(main.GetCurrentCamera(), camera);
    EXPECT_EQ(app.GetUnitsScene()->GetCurrentCamera(), camera);
    EXPECT_EQ(camera->GetFarPlane(), 2100.0f);
    EXPECT_EQ(camera->GetNearPlane(), 1.0f);
}

// Static: "Camera02" rocks by rotation then translation; with rocking 0 the noise stays still
// while the tuning keeps its values; the sharks' camera obstacle is the second cylinder.
TEST_F(ProductCamerasTest, StaticSetUpAndRockingZero) {
    for (const char* rocking : {"2: 100", "2: 0"}) {
        SCOPED_TRACE(rocking);
        Setting("UseStaticCamera", "2: 1");
        Setting("CameraRockingPercentage", rocking);
        CProductProbe& app = Started();
        Scene& main = *app.m_pMainScene;
        Camera* camera = main.GetCamera("Camera02");
        ASSERT_NE(camera, nullptr);
        EXPECT_TRUE(app.IsStaticCamera());
        EXPECT_EQ(app.GetCameraTracker().GetFixedObject(), camera);
        ASSERT_EQ(camera->GetModifierCount(), 2);
        EXPECT_EQ(camera->GetModifier(0), &app.GetCameraRotationNoise());
        EXPECT_EQ(camera->GetModifier(1), &app.GetCameraTranslationNoise());
        EXPECT_EQ(StaticControlledCamera::GetInstance()->GetFollowObject(), camera);
        EXPECT_EQ(app.GetCameraCylinderName(), "Camera_Cylinder02");
        EXPECT_EQ(main.GetCamera("Camera01")->GetModifierCount(), 0);
        const bool still = rocking[3] == '0';
        EXPECT_EQ(NoiseAfterAWhile(app.GetCameraTranslationNoise()) == D3DXVECTOR3(0, 0, 0), still);
        EXPECT_EQ(NoiseAfterAWhile(app.GetCameraRotationNoise()) == D3DXVECTOR3(0, 0, 0), still);
        EXPECT_EQ(*app.m_Tuning.GetValuePtr("Camera.Noise.Main1.Translation.Strength.x"), 80.0f);
        app.UpdateControlledCamera();
        EXPECT_EQ(main.GetCurrentCamera(), camera);
        TearDown();
        SetUp();
    }
}

// A hand-edited rocking beyond 0 to 100 takes the nearer end: the noise stays within the tuned
// strengths, or still.
TEST_F(ProductCamerasTest, RockingBeyondItsRangeTakesTheNearerEnd) {
    for (const auto& [rocking, still] : {std::pair{"2: 2147483647", false}, std::pair{"2: -2147483648", true},
                                         std::pair{"2: 250", false}}) {
        SCOPED_TRACE(rocking);
        Setting("UseStaticCamera", "2: 1");
        Setting("CameraRockingPercentage", rocking);
        CProductProbe& app = Started();
        const std::pair<CNoiseCoord*, std::string> noises[] = {
            {&app.GetCameraTranslationNoise(), "Camera.Noise.Main1.Translation.Strength."},
            {&app.GetCameraRotationNoise(), "Camera.Noise.Main1.Rotation.Strength."},
        };
        for (const auto& [noise, prefix] : noises) {
            const D3DXVECTOR3 v = NoiseAfterAWhile(*noise);
            EXPECT_EQ(v == D3DXVECTOR3(0, 0, 0), still) << prefix;
            const float* at = &v.x;
            for (int axis = 0; axis < 3; ++axis) {
                const float strength = *app.m_Tuning.GetValuePtr(prefix + char('x' + axis));
                EXPECT_LE(std::fabs(at[axis]), 1.1f * std::fabs(strength)) << prefix << char('x' + axis);
            }
        }
        TearDown();
        SetUp();
    }
}

// Enter does nothing while the picture fades in or a switch runs; a switch fades out to the
// water's colour, flips to the mouse-look camera and fades back in.
TEST_F(ProductCamerasTest, EnterSwitchesCamerasThroughAFade) {
    CProductProbe& app = Started([](CPelagorApp& a) {
        *a.m_Tuning.GetValuePtr("Camera.BlackTime") = 2;
        *a.m_Tuning.GetValuePtr("Camera.ControlledCamera.TimeToSwap") = 2;
    });
    CameraTracker& tracker = app.GetCameraTracker();
    tracker.Update(1.0f);
    EXPECT_TRUE(app.ToggleInteractiveMode(nullptr));  // still fading in
    tracker.Update(5.0f);
    EXPECT_FALSE(tracker.IsStaticCameraActive());
    EXPECT_FLOAT_EQ(tracker.GetFadeFactor(), 1.0f);

    struct Step {
        bool enter;
        float dt;
        bool interactive;
        float fade;
    } steps[] = {
        {true, 0.5f, false, 0.75f},  // the fade out starts
        {true, 1.0f, false, 0.25f},  // a second press while switching changes nothing
        {false, 0.5f, true, 0.0f},   // the flip at 0
        {true, 1.0f, true, 0.5f},    // fading in again: ignored
        {false, 1.0f, true, 1.0f},
        {true, 2.0f, false, 0.0f},   // and back
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        if (steps[i].enter) {
            EXPECT_TRUE(app.ToggleInteractiveMode(nullptr));
        }
        tracker.Update(steps[i].dt);
        EXPECT_EQ(tracker.IsStaticCameraActive(), steps[i].interactive);
        EXPECT_NEAR(tracker.GetFadeFactor(), steps[i].fade, 1e-5f);
    }
    // While interactive, the mouse-look camera is drawn with and the frame fades by the tracker.
    tracker.Update(2.5f);
    tracker.StartSwap();
    tracker.Update(2.0f);
    ASSERT_TRUE(tracker.IsStaticCameraActive());
    app.UpdateControlledCamera();
    EXPECT_EQ(app.m_pMainScene->GetCurrentCamera(), StaticControlledCamera::GetInstance());
    EXPECT_EQ(app.GetUnitsScene()->GetCurrentCamera(), StaticControlledCamera::GetInstance());
    EXPECT_FLOAT_EQ(app.m_fFadeProgress, tracker.GetFadeFactor());
}

// The aspect test comes first in each row; a wide screen beyond the table keeps the pack's view;
// a second call scales the recorded field of view again, not the scaled one.
TEST_F(ProductCamerasTest, FieldOfViewFollowsTheMonitorShape) {
    CProductProbe& app = Started();
    const float scales[] = {1.1f, 1.2f, 1.3f, 1.4f};
    const char* keys[] = {"5_4", "4_3", "16_10", "16_9"};
    for (int i = 0; i < 4; ++i)
        *app.m_Tuning.GetValuePtr(FormatString("Camera.Aspect_%s.FOVScale", keys[i])) = scales[i];
    struct Case {
        const char* name;
        float aspect;
        int monitor;
        float scale;
    } cases[] = {
        {"1.5, code 4", 1.5f, 4, 1.3f},
        {"4:3, code 2", 1.3333334f, 2, 1.2f},
        {"2.3333, code 5", 2.3333f, 5, 1.0f},
        {"2.3333, code 2", 2.3333f, 2, 1.4f},
        {"5:4, code 3", 1.25f, 3, 1.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera(std::string("Test_") + c.name);
        camera.SetFov(0.8f);
        app.m_fAspectRatio = c.aspect;
        app.m_Settings.Get("MonitorAspectRatio") = Node::Value(c.monitor);
        app.ApplyAspectFov(&camera);
        EXPECT_FLOAT_EQ(camera.GetFov(), 0.8f * c.scale);
        app.ApplyAspectFov(&camera);
        EXPECT_FLOAT_EQ(camera.GetFov(), 0.8f * c.scale);
    }
}

}  // namespace
}  // namespace pelagor::test
