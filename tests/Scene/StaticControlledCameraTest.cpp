/*
 * Drives the StaticControlledCamera singleton with simulated mouse movement. MoveMouse supplies
 * the units, Tick turns them into pitch and yaw, and UpdateView builds the world matrix from the
 * base pose and these angles, holding the pitch within the cones. The angles stay in the singleton
 * from one step to the next, so the later steps of a test start from what the earlier ones left.
 */
#include <cmath>
#include <fstream>

#include "ControlledCameraSupport.h"
#include "Utils/TuningControl.h"

using namespace pelagor::test;

namespace {

// A camera whose world matrix makes it look along `direction` (a unit axis).
void LookAlongAxis(Camera& camera, const D3DXVECTOR3& direction) {
    // The view looks along the world matrix's -z row.
    const D3DXVECTOR3 z = -direction;
    // An up vector parallel to z would give a zero cross product, so Y stands in when z lies along
    // the Z axis. For direction (0,1,0), z is (0,-1,0), up is Z, x becomes (1,0,0) and y (0,0,1).
    const D3DXVECTOR3 up = std::fabs(z.z) > 0.5f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1);
    D3DXVECTOR3 x, y;
    D3DXVec3Cross(&x, &up, &z);
    D3DXVec3Cross(&y, &z, &x);
    camera.SetWorldMatrix(D3DXMATRIX(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1));
}

}  // namespace

TEST_F(ControlledCameraTest, MouseLookYawIsUnboundedUntilLimited) {
    StaticControlledCamera* camera = StaticControlledCamera::GetInstance();
    EXPECT_EQ(camera, StaticControlledCamera::GetCurrentInstance());
    platform::testing::MoveMouse(5000, 0);  // 10 rad at 0.002 a unit
    Tick();
    float pitch, yaw;
    camera->GetAngles(&pitch, &yaw);
    EXPECT_NEAR(10.0f, yaw, 1e-4f);
    // The limit is in degrees, the angles in radians: 45 is 0.7853982.
    camera->SetMaxYawAngle(45);
    // The clamped yaw must be kept, not just reported: 0.785 - 6 ends at the negative limit, while
    // an unclamped total of 10 + 2 - 6 would end at the positive one.
    for (int dx : {1000, -3000}) {
        platform::testing::MoveMouse(dx, 0);
        Tick();
        camera->GetAngles(&pitch, &yaw);
        EXPECT_FLOAT_EQ(dx > 0 ? 0.7853982f : -0.7853982f, yaw);
    }
    // Switched off, the mouse turns nothing; the totals still wait.
    camera->SetMouseEnabled(false);
    platform::testing::MoveMouse(100, 0);
    Tick();
    camera->GetAngles(&pitch, &yaw);
    EXPECT_FLOAT_EQ(-0.7853982f, yaw);
}

TEST_F(ControlledCameraTest, MouseLooD3DX_PItchStaysWithinTheRightAngleAndTheCones) {
    StaticControlledCamera* camera = StaticControlledCamera::GetInstance();
    float pitch, yaw;
    for (int dy : {5000, -10000}) {
        platform::testing::MoveMouse(0, dy);
        Tick();
        camera->GetAngles(&pitch, &yaw);
        EXPECT_FLOAT_EQ(dy > 0 ? StaticControlledCamera::kMaxPitch : -StaticControlledCamera::kMaxPitch, pitch);
    }
    camera->SetBottomConeAngle(45);
    camera->SetTopConeAngle(45);
    // With no movement the pitch left at -kMaxPitch is still brought up to -45 degrees, so
    // UpdateView applies the cones by itself.
    for (int dy : {0, 10000}) {
        platform::testing::MoveMouse(0, dy);
        Tick();
        camera->UpdateView();  // stores the clamped pitch
        camera->GetAngles(&pitch, &yaw);
        EXPECT_NEAR(dy > 0 ? 0.7853982f : -0.7853982f, pitch, 1e-6f);
    }
    // Level and straight ahead, it takes the base pose as it is.
    D3DXMATRIX base;
    D3DXMatrixTranslation(&base, 1, 2, 3);
    camera->SetBaseMatrix(base);
    // Clears the pitch left at the upper cone; otherwise the view would not be level.
    camera->ResetAngles();
    camera->UpdateView();
    EXPECT_NEAR(1.0f, camera->GetWorldMatrix()._41, 1e-6f);
    EXPECT_NEAR(-1.0f, camera->GetViewDirection().z, 1e-6f);
}

TEST_F(ControlledCameraTest, AlignToCurrentCameraTakesItsHeading) {
    StaticControlledCamera* camera = StaticControlledCamera::GetInstance();
    camera->AlignToCurrentCamera();  // no current camera: nothing
    float pitch, yaw;
    camera->GetAngles(&pitch, &yaw);
    EXPECT_EQ(0.0f, yaw);

    Camera current("Camera01");
    struct Case {
        D3DXVECTOR3 direction;
        float yaw;
    };
    // Yaw is 0 along +Y and grows towards +X.
    for (const Case& c : {Case{{1, 0, 0}, D3DX_PI / 2}, Case{{-1, 0, 0}, -D3DX_PI / 2}, Case{{0, 1, 0}, 0}}) {
        LookAlongAxis(current, c.direction);
        current.Apply(nullptr);
        // Set anew in each round, so the 90 degrees read below must have been written by the
        // alignment, and into the current camera.
        current.SetFov(0.5f);
        platform::testing::MoveMouse(0, 100);
        Tick();  // some pitch to be cleared
        camera->AlignToCurrentCamera();
        camera->GetAngles(&pitch, &yaw);
        EXPECT_NEAR(c.yaw, yaw, 1e-6f);
        EXPECT_EQ(0.0f, pitch);
        EXPECT_FLOAT_EQ(1.5707964f, current.GetFov());
    }
}

TEST_F(ControlledCameraTest, MouseLookReportsItsFollowObjectAndLoadsItsSpeeds) {
    StaticControlledCamera* camera = StaticControlledCamera::GetInstance();
    D3DXMATRIX base;
    D3DXMatrixTranslation(&base, 4, 5, 6);
    camera->SetBaseMatrix(base);
    camera->UpdateView();
    // No follow object: its own world position.
    EXPECT_EQ(4.0f, camera->GetWorldPosition()->x);
    Object shark("Shark");
    D3DXMATRIX at;
    D3DXMatrixTranslation(&at, 7, 8, 9);
    shark.SetWorldMatrix(at);
    camera->SetFollowObject(&shark);
    // The object's position counts at once, without another UpdateView.
    EXPECT_EQ(7.0f, camera->GetWorldPosition()->x);

    TuningControl tuning;
    *tuning.GetValue(0, "Camera.ControlledCamera.XSpeed") = 0.01f;
    // Only the X speed has a key in the tuning; the Y speed keeps its 0.002.
    camera->LoadSpeeds(&tuning);
    EXPECT_FLOAT_EQ(0.01f, camera->GetXSpeed());
    EXPECT_FLOAT_EQ(0.002f, camera->GetYSpeed());
    // Never reads or writes the poses file.
    StaticControlledCamera::SetInstance(nullptr);
    EXPECT_FALSE(std::ifstream(CControlledCamera::kStatesFile).good());
}

TEST_F(ControlledCameraTest, MouseLookWithoutDirectInputStaysStill) {
    // The input is dropped first, so that it has to be created again and meets the failure
    // switched on next.
    ResetInput();
    platform::testing::FailDirectInputCreate(true);
    StaticControlledCamera* camera = StaticControlledCamera::GetInstance();
    platform::testing::MoveMouse(300, 300);
    Tick(3);
    float pitch, yaw;
    camera->GetAngles(&pitch, &yaw);
    EXPECT_EQ(0.0f, yaw);
    EXPECT_EQ(0.0f, pitch);
    EXPECT_NE(std::string::npos, NewLog().find("Failed to create DirectInput8\n"));
}
