/*
 * Checks the scene camera's matrices, angles and frustum planes against values worked out
 * independently with D3DX or by hand. The first group of tests needs no device: it feeds the
 * camera scene pack messages or setter calls and reads the results back, moving the clock itself
 * where a transition runs. The second group applies cameras to a device and checks what becomes
 * visible outside the camera: the state cache, the device's transforms, the current-camera
 * pointers and the published planes.
 */
#include <cmath>
#include <memory>

#include "Engine/Map.h"
#include "Engine/SceneLink.h"
#include "Graphics/DeviceFixture.h"
#include "Scene/Camera.h"
#include "Scene/OccluderList.h"
#include "ScenePack/Scene.pb.h"
#include "SceneTestSupport.h"
#include "Packs/ScenePackWriter.h"

using namespace pelagor::test;
using namespace pelagor::packs;

namespace {

constexpr float kPi = 3.14159265358979323846f;

ScenePack::Camera PackCamera(const D3DXMATRIX& projection) {
    ScenePack::Camera message;
    // The name matters to the test of unusable projections, which looks for it in the log.
    message.mutable_object()->set_name("Camera01");
    SetMatrix(message.mutable_projectionmatrix(), projection);
    return message;
}

void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float tolerance) {
    // The matrix is read as 16 floats in a row; a tolerance of 0 demands equal elements.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

void ExpectVectorNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance = 1e-5f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

class CameraTest : public SceneTest {};

// The four parameters can be won back from the matrix: _22 is 1 / tan(fov / 2), _22 / _11 the
// aspect, -_43 / _33 the near plane and _43 / (1 - _33) the far plane. For near 0.5 and far 50,
// _33 is 1.0101 and _43 is -0.50505, which lead back to 0.5 and 50.
TEST_F(CameraTest, PerspectivePackProjectionRoundTrips) {
    struct Case {
        float fov, aspect, zn, zf;
    };
    for (const Case& c : {Case{kPi / 4, 16.0f / 9.0f, 1.0f, 1000.0f}, Case{1.2f, 4.0f / 3.0f, 10.0f, 10000.0f},
                          Case{0.3f, 1.0f, 0.5f, 50.0f}}) {
        SCOPED_TRACE(c.fov);
        D3DXMATRIX projection;
        D3DXMatrixPerspectiveFovLH(&projection, c.fov, c.aspect, c.zn, c.zf);
        Camera camera(PackCamera(projection));
        EXPECT_FALSE(camera.IsOrthographic());
        EXPECT_NEAR(c.fov, camera.GetFov(), 1e-5f);
        EXPECT_NEAR(c.aspect, camera.GetAspectRatio(), 1e-5f);
        // The plane tolerances grow with the distance. The far plane hangs on _33 - 1, a small
        // difference (about 0.001 for planes 1 and 1000) that magnifies float rounding.
        EXPECT_NEAR(c.zn, camera.GetNearPlane(), c.zn * 1e-3f);
        EXPECT_NEAR(c.zf, camera.GetFarPlane(), c.zf * 1e-3f);
        EXPECT_EQ(0.f, camera.GetOrthoWidth());
        ExpectMatrixNear(projection, camera.GetProjection(), 2e-3f);
    }
}

// Here _11 is 2 / 200, _22 is 2 / 100, _33 is 1 / 495 and _43 is -5 / 495. The near plane is -_43
// / _33 = 5, and the far plane lies 1 / _33 = 495 beyond it, at 500.
TEST_F(CameraTest, OrthographicPackProjectionRoundTrips) {
    D3DXMATRIX projection;
    D3DXMatrixOrthoLH(&projection, 200.0f, 100.0f, 5.0f, 500.0f);
    Camera camera(PackCamera(projection));
    EXPECT_TRUE(camera.IsOrthographic());
    EXPECT_NEAR(200.0f, camera.GetOrthoWidth(), 1e-3f);
    EXPECT_NEAR(100.0f, camera.GetOrthoHeight(), 1e-3f);
    EXPECT_NEAR(5.0f, camera.GetNearPlane(), 1e-3f);
    EXPECT_NEAR(500.0f, camera.GetFarPlane(), 1e-2f);
    ExpectMatrixNear(projection, camera.GetProjection(), 1e-5f);
}

TEST_F(CameraTest, UnusablePackProjectionKeepsTheDefault) {
    D3DXMATRIX farAtInfinity;
    D3DXMatrixPerspectiveFovLH(&farAtInfinity, 1.0f, 1.5f, 1.0f, 100.0f);
    // far / (far - near) reaches 1 only for an infinitely distant far plane, so no finite one can
    // be derived.
    farAtInfinity._33 = 1.0f;
    D3DXMATRIX noHeight = farAtInfinity;
    // With _33 back above 1 the depth range is finite again, which leaves the zero height scale as
    // this matrix's only defect.
    noHeight._33 = 1.01f;
    noHeight._22 = 0.0f;
    D3DXMATRIX flatOrtho;
    D3DXMatrixOrthoLH(&flatOrtho, 2.0f, 2.0f, 1.0f, 10.0f);
    // The depth range of an orthographic matrix is 1 / _33, so zero leaves none to compute.
    flatOrtho._33 = 0.0f;
    for (const D3DXMATRIX& projection : {farAtInfinity, noHeight, flatOrtho}) {
        Camera camera(PackCamera(projection));
        // A camera built from a name alone supplies the projection that each rejected matrix must
        // leave in place, compared without tolerance.
        Camera defaults("defaults");
        EXPECT_FALSE(camera.IsOrthographic());
        EXPECT_EQ(Camera::kDefaultFov, camera.GetFov());
        EXPECT_EQ(Camera::kDefaultNear, camera.GetNearPlane());
        EXPECT_EQ(Camera::kDefaultFar, camera.GetFarPlane());
        EXPECT_EQ(Camera::kDefaultAspect, camera.GetAspectRatio());
        ExpectMatrixNear(defaults.GetProjection(), camera.GetProjection(), 0.f);
        // The loop relies on UpdateFrustumPlanes returning the start of the same six-plane array
        // as GetFrustumPlanes. One sum per plane is enough, as a NaN or an infinity in a
        // coefficient makes the sum non-finite.
        for (const D3DXPLANE* plane = camera.UpdateFrustumPlanes(); plane != camera.GetFrustumPlanes() + 6; ++plane)
            EXPECT_TRUE(std::isfinite(plane->a + plane->b + plane->c + plane->d));
    }
    EXPECT_NE(std::string::npos, NewLog().find("Camera Camera01: unusable projection in the scene pack"));
}

TEST_F(CameraTest, HorizontalFovKeepsTheExtentOfFourThree) {
    Camera camera("camera");
    camera.SetFov(1.0f);
    camera.SetHorizontalFov(true);
    camera.SetAspectRatio(1.3333333f);
    // At 4:3 the angle acts as the plain vertical one: _22 is 1 / tan(0.5), about 1.830.
    EXPECT_NEAR(1.0f / std::tan(0.5f), camera.GetProjection()._22, 1e-5f);
    // The wider screen must keep the half-width of tan(0.5) x 1.3333 = 0.728, so the vertical
    // angle shrinks and _22 rises to 1.7778 / 0.728, about 2.44.
    camera.SetAspectRatio(16.0f / 9.0f);
    // Horizontal half-extent: tan(vertical / 2) x aspect, the same as the 4:3 view's.
    const float halfWidth = (16.0f / 9.0f) / camera.GetProjection()._22;
    EXPECT_NEAR(std::tan(0.5f) * 1.3333333f, halfWidth, 1e-5f);
    EXPECT_GT(camera.GetProjection()._22, 1.0f / std::tan(0.5f));
}

TEST_F(CameraTest, FovTransitionEasesFromStartToTarget) {
    Camera camera("camera");
    camera.SetFov(1.0f);
    camera.SetFovAnimated(2.0f, 1.0f);
    EXPECT_EQ(1.0f, camera.GetFovTransitionDuration());
    // Quarters are exact in binary, so the elapsed time adds up without rounding.
    const double steps[] = {0.25, 0.25, 0.25};
    double elapsed = 0;
    for (double step : steps) {
        AdvanceSeconds(step);
        elapsed += step;
        camera.UpdateView();
        // c is the weight of the starting angle, falling from 1 to 0 along a cosine. After 0.25 s
        // it is 0.854, which gives 0.146 x 2 + 0.854 x 1 = 1.146; halfway it is 0.5, which gives
        // 1.5.
        const float c = 0.5f - 0.5f * std::cos(kPi * float(1.0 - elapsed));
        EXPECT_NEAR((1 - c) * 2.0f + c * 1.0f, camera.GetFov(), 1e-5f) << elapsed;
    }
    AdvanceSeconds(0.25);
    camera.UpdateView();
    // The end is compared exactly: the finished transition must land on the target itself, and its
    // duration goes back to zero.
    EXPECT_EQ(2.0f, camera.GetFov());
    EXPECT_EQ(0.f, camera.GetFovTransitionDuration());
    // A transition too short to see is taken at once.
    camera.SetFovAnimated(0.5f, 0.f);
    EXPECT_EQ(0.5f, camera.GetFov());
    // The projection already follows the new angle, with no UpdateView in between.
    EXPECT_NEAR(1.0f / std::tan(0.25f), camera.GetProjection()._22, 1e-5f);
}

TEST_F(CameraTest, SwizzleYZExchangesPositionsBothWays) {
    Object root("root");
    Camera* camera = new Camera("camera");
    root.Link(camera);
    camera->SetSwizzleYZ(true);
    camera->SetPosition(1, 2, 3);
    // The qualified call goes past the camera's own accessors to the stored position, where y and
    // z are exchanged. The camera's GetWorldPosition below exchanges them back, and so must the
    // call through the interface.
    ExpectVectorNear(D3DXVECTOR3(1, 3, 2), *camera->Object::GetLocalPosition(), 0.f);
    root.Update();
    ExpectVectorNear(D3DXVECTOR3(1, 3, 2), *camera->Object::GetWorldPosition(), 0.f);
    ExpectVectorNear(D3DXVECTOR3(1, 2, 3), *camera->GetWorldPosition(), 0.f);
    ExpectVectorNear(D3DXVECTOR3(1, 2, 3), static_cast<const ISceneCamera*>(camera)->GetWorldPosition(), 0.f);
    // The up vector comes back exchanged too: the identity camera's up is +y.
    ExpectVectorNear(D3DXVECTOR3(0, 0, 1), camera->GetUpVector());
    // Switching the exchange off changes the answer at once, with no update of the tree: the up
    // vector is exchanged when read.
    camera->SetSwizzleYZ(false);
    ExpectVectorNear(D3DXVECTOR3(0, 1, 0), camera->GetUpVector());
    // Unlinked before the delete, so that root holds no link to it when it goes out of scope.
    root.Unlink(camera);
    delete camera;
}

TEST_F(CameraTest, LookAtTargetsPointTheView) {
    struct Case {
        D3DXVECTOR3 eye, target;
    };
    // In the second case the target is (3, 9, 0) away, so in view space it must appear at (0, 0,
    // 9.487), the length of that offset.
    for (const Case& c : {Case{{10, 0, 0}, {0, 0, 0}}, Case{{0, -5, 2}, {3, 4, 2}}, Case{{1, 2, 3}, {-4, 6, -1}}}) {
        Camera camera("camera");
        camera.SetWorldMatrix(Translation(c.eye.x, c.eye.y, c.eye.z));
        camera.SetTargetPoint(c.target.x, c.target.y, c.target.z);
        D3DXVECTOR3 expected, delta = c.target - c.eye;
        D3DXVec3Normalize(&expected, &delta);
        ExpectVectorNear(expected, camera.GetViewDirection());
        // The target lies straight ahead in view space.
        D3DXVECTOR3 inView;
        D3DXVec3TransformCoord(&inView, &c.target, &camera.GetView());
        ExpectVectorNear(D3DXVECTOR3(0, 0, D3DXVec3Length(&delta)), inView, 1e-4f);
    }
    Object target("target");
    // The target is given as an object here, and its position is taken from that object's world
    // matrix.
    target.SetWorldMatrix(Translation(0, 0, 7));
    Camera camera("camera");
    camera.SetTarget(&target);
    EXPECT_EQ(&target, camera.GetTargetObject());
    ExpectVectorNear(D3DXVECTOR3(0, 0, 7), *camera.GetTargetPosition());
    // Clearing drops the object's position as well: the target reads as the origin again.
    camera.ClearTarget();
    ExpectVectorNear(D3DXVECTOR3(0, 0, 0), *camera.GetTargetPosition());
    // Without a target the camera looks along its own -z axis.
    ExpectVectorNear(D3DXVECTOR3(0, 0, -1), camera.GetViewDirection());
}

TEST_F(CameraTest, HeightLockHoldsTheCapturedHeight) {
    Camera camera("camera");
    camera.SetWorldMatrix(Translation(0, 0, 5));
    camera.EnableHeightLock();
    // From here on the lock holds z = 5, the height being the z translation, _43.
    camera.UpdateView();
    camera.SetWorldMatrix(Translation(1, 2, 9));
    camera.UpdateView();
    // Only the height is held: x follows the new matrix to 1, while z stays at 5 and not 9.
    EXPECT_EQ(5.0f, camera.GetWorldMatrix()._43);
    EXPECT_EQ(1.0f, camera.GetWorldMatrix()._41);
    camera.DisableHeightLock();
    // Set once more because the lock has put 5 into the camera's matrix; releasing it does not
    // bring the 9 back.
    camera.SetWorldMatrix(Translation(1, 2, 9));
    camera.UpdateView();
    EXPECT_EQ(9.0f, camera.GetWorldMatrix()._43);
}

TEST_F(CameraTest, ReflectedViewMirrorsAboutThePlane) {
    Camera camera("camera");
    camera.SetWorldMatrix(Translation(0, 0, 5));
    camera.UpdateView();
    // A copy, since the camera's own view is replaced by the reflected one below.
    const D3DXMATRIX plain = camera.GetView();
    camera.SetReflection(true);
    camera.UpdateView();
    // A point and its mirror image about z = 0 land on mirrored screen rows.
    const D3DXVECTOR3 point(1, 2, -3), mirrored(1, 2, 3);
    D3DXVECTOR3 a, b;
    D3DXVec3TransformCoord(&a, &point, &plain);
    D3DXVec3TransformCoord(&b, &mirrored, &camera.GetView());
    // The point at z = -3 is 8 units in front of the camera at z = 5, and its image keeps that
    // depth with y negated. The reflected view thus holds two flips, about the plane and of the
    // rows, which together leave the winding of triangles as it was.
    ExpectVectorNear(D3DXVECTOR3(a.x, -a.y, a.z), b);
}

TEST_F(CameraTest, EulerAnglesOfTheWorldMatrix) {
    Camera camera("camera");
    D3DXMATRIX rotation;
    D3DXMatrixRotationY(&rotation, 0.4f);
    camera.SetWorldMatrix(rotation);
    // Starting from 1 shows that the zero angles are really written.
    float a = 1, b = 1, c = 1;
    EXPECT_TRUE(camera.GetEulerAngles(&a, &b, &c));
    EXPECT_NEAR(0.f, a, 1e-6f);
    // D3DX puts -sin(angle) into _13, so a turn of 0.4 reads back as -0.4.
    EXPECT_NEAR(std::asin(rotation._13), b, 1e-6f);
    EXPECT_NEAR(0.f, c, 1e-6f);
    D3DXMatrixRotationY(&rotation, -kPi / 2);
    // Rounding could leave the sine just short of 1, so the exact value is set. At this pole the
    // first and third angles turn about the same axis and cannot be told apart: the call returns
    // false, with the middle angle at pi / 2 and the third at 0.
    rotation._13 = 1.0f;
    camera.SetWorldMatrix(rotation);
    EXPECT_FALSE(camera.GetEulerAngles(&a, &b, &c));
    EXPECT_EQ(kPi / 2, b);
    EXPECT_EQ(0.f, c);
}

class CameraDeviceTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        SetDebugTimerMode(1);
    }
};

TEST_F(CameraDeviceTest, FrustumPlanesOfAKnownCamera) {
    Camera camera("camera");
    camera.SetAspectRatio(1.0f);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(100.0f);  // fov pi/2, looking along -z from the origin
    // Apply publishes this camera's planes, which the static getter on the next line hands out.
    camera.Apply(m_device);
    const D3DXPLANE* planes = Camera::GetCurrentFrustumPlanes();
    struct Case {
        D3DXVECTOR3 point;
        int failingPlane;  // -1: inside; else left, right, top, bottom, near, far
    };
    // With an angle of pi / 2 and aspect 1 the half-extent equals the distance, so at z = -50 the
    // sides lie at 50: 49 is inside and 60 outside. Each outside point violates exactly one plane,
    // which pins down the order of the planes as well as their signs.
    for (const Case& c : {Case{{0, 0, -50}, -1}, Case{{-49, 49, -50}, -1}, Case{{-60, 0, -50}, 0},
                          Case{{60, 0, -50}, 1}, Case{{0, 60, -50}, 2}, Case{{0, -60, -50}, 3},
                          Case{{0, 0, -0.5f}, 4}, Case{{0, 0, -150}, 5}}) {
        SCOPED_TRACE(c.failingPlane);
        EXPECT_EQ(c.failingPlane < 0, IsPointInFrustum(planes, c.point));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(i == c.failingPlane, D3DXPlaneDotCoord(&planes[i], &c.point) < 0.f) << "plane " << i;
    }
    // A D3DXPLANE is four floats, a to d, so the same memory serves the overloads that take raw
    // rows.
    const float(*raw)[4] = reinterpret_cast<const float(*)[4]>(planes);
    const float inside[3] = {0, 0, -50}, behind[3] = {0, 0, 50};
    EXPECT_TRUE(IsPointInFrustum(raw, inside));
    EXPECT_FALSE(IsPointInFrustum(raw, behind));
    // Plane 4 is the near plane; a point behind the camera lies on its negative side.
    EXPECT_EQ(1, PointPlaneSide(raw[4], inside));
    EXPECT_EQ(-1, PointPlaneSide(raw[4], behind));
}

TEST_F(CameraDeviceTest, ApplyReachesTheStateCacheAndTheDevice) {
    // Held by pointer so that the test can destroy the camera while it is still the current one.
    auto camera = std::make_unique<Camera>("camera");
    camera->SetWorldMatrix(Translation(3, 4, 5));
    camera->SetFov(1.1f);
    // Empties the record, so that the list compared below holds nothing from the setup.
    ClearCalls();
    camera->Apply(nullptr);  // the device comes from the state cache
    ExpectMatrixNear(camera->GetView(), D3DXMATRIX(*m_cache->GetTransformCache(D3DTS_VIEW)), 0.f);
    ExpectMatrixNear(camera->GetProjection(), D3DXMATRIX(*m_cache->GetTransformCache(D3DTS_PROJECTION)), 0.f);
    D3DMATRIX onDevice;
    ASSERT_EQ(D3D_OK, m_device->GetTransform(D3DTS_VIEW, &onDevice));
    ExpectMatrixNear(camera->GetView(), D3DXMATRIX(onDevice), 0.f);
    ASSERT_EQ(D3D_OK, m_device->GetTransform(D3DTS_PROJECTION, &onDevice));
    ExpectMatrixNear(camera->GetProjection(), D3DXMATRIX(onDevice), 0.f);
    // 2 and 3 are the values of D3DTS_VIEW and D3DTS_PROJECTION: one call for each, the view
    // first.
    EXPECT_EQ((std::vector<std::string>{"SetTransform(2)", "SetTransform(3)"}), Calls());
    // The camera is current everywhere the frame reads it, its planes published.
    EXPECT_EQ(camera.get(), Camera::GetCurrentCamera());
    // Compared as interface pointers, because a base class part may lie at another address than
    // the camera itself.
    EXPECT_EQ(static_cast<ISceneCamera*>(camera.get()), GetSceneLink().currentCamera);
    EXPECT_EQ(static_cast<IMapCamera*>(camera.get()), Map::GetCurrentCamera());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(camera->GetFrustumPlanes()[i], Camera::GetCurrentFrustumPlanes()[i]);
    // The camera at (3, 4, 5) is the view's origin.
    D3DXVECTOR3 eye(3, 4, 5), inView;
    D3DXVec3TransformCoord(&inView, &eye, &camera->GetView());
    ExpectVectorNear(D3DXVECTOR3(0, 0, 0), inView);
    // A destroyed current camera leaves no pointer behind.
    camera.reset();
    EXPECT_EQ(nullptr, Camera::GetCurrentCamera());
    EXPECT_EQ(nullptr, GetSceneLink().currentCamera);
    EXPECT_EQ(nullptr, Map::GetCurrentCamera());
}

TEST_F(CameraDeviceTest, CopyKeepsEveryCameraField) {
    Object root("root");
    Camera* source = new Camera("source");
    root.Link(source);
    source->SetFov(0.7f);
    source->SetAspectRatio(2.0f);
    source->SetSwizzleYZ(true);
    source->SetTargetPoint(1, 2, 3);
    // Started before the copy is made, so the copy takes over a running transition; no time has
    // passed yet and the angle still reads 0.7.
    source->SetFovAnimated(1.5f, 2.0f);
    Camera* copy = new Camera(*source, "copy");
    EXPECT_EQ("copy", copy->GetName());
    // The copy is linked to the source's parent by its constructor, which is why both are unlinked
    // at the end.
    EXPECT_EQ(&root, copy->GetParent());
    EXPECT_EQ(0.7f, copy->GetFov());
    EXPECT_EQ(2.0f, copy->GetAspectRatio());
    EXPECT_TRUE(copy->GetSwizzleYZ());
    ExpectVectorNear(D3DXVECTOR3(1, 2, 3), *copy->GetTargetPosition(), 0.f);
    ExpectMatrixNear(source->GetProjection(), copy->GetProjection(), 0.f);
    // The transition runs on in the copy, from the same point of its timer.
    copy->UpdateView();
    // The clock does not move between the two updates, so equal transitions must give exactly
    // equal angles.
    source->UpdateView();
    EXPECT_EQ(source->GetFov(), copy->GetFov());
    root.Unlink(copy);
    root.Unlink(source);
    delete copy;
    delete source;
}

}  // namespace
