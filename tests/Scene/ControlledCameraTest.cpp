/*
 * Drives the free and orbit cameras through fake input and a fake clock and checks the pose that
 * results. Where a starting pose matters, the states file or source camera is prepared first,
 * because the shared instance takes its pose when GetInstance makes it. Keys, buttons and wheel
 * are then set, a tick runs the camera's timer, and position, orientation or stored states are
 * read back. The helpers move raw state records to and from disk and compare points and matrices.
 * Camera positions are in its own frame, where y and z are exchanged against the scene's.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Animation/ObjectInfoOverlay.h"
#include "Animation/ObjectInformation.h"
#include "ControlledCameraSupport.h"
#include "Scene/GeomObject.h"

using namespace pelagor::test;

namespace {

// Ten blank records, as many as the states file holds. Zeroing the raw bytes gives valid = 0,
// meaning nothing stored, and clears any bytes between fields too.
std::vector<ControlledCameraState> FreshCameraStates() {
    std::vector<ControlledCameraState> states(10);
    std::memset(states.data(), 0, states.size() * sizeof(ControlledCameraState));
    return states;
}

// Binary mode keeps the records byte for byte. ASSERT_TRUE needs a function returning void, and on
// failure it leaves this helper but not the calling test.
void WriteBytes(const std::string& name, const void* bytes, size_t size) {
    FILE* file = std::fopen(name.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fwrite(bytes, 1, size, file);
    std::fclose(file);
}

// A file that cannot be opened gives an empty vector, so check the size before indexing.
std::vector<unsigned char> ReadBytes(const std::string& name) {
    std::vector<unsigned char> bytes;
    if (FILE* file = std::fopen(name.c_str(), "rb")) {
        // An int, because EOF has to differ from the byte 0xFF, which is ordinary data here.
        int c;
        while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
        std::fclose(file);
    }
    return bytes;
}

// A tolerance of 0 demands equal coordinates, for values that are merely copied or swapped.
void ExpectPointNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance = 1e-3f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

void ExpectPoseNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

// Transforms +z as a normal, which ignores translation. With row vectors the result is the
// matrix's third row: a turn of 0.1 about y gives (sin 0.1, 0, cos 0.1).
D3DXVECTOR3 ForwardOf(const D3DXMATRIX& orientation) {
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXVECTOR3 v;
    D3DXVec3TransformNormal(&v, &z, &orientation);
    return v;
}

// Selectable, with a position, but no scene object behind it.
struct SelectedMarker : CObjectInformation {
    std::string GetName() override { return "Marker"; }
    unsigned GetVertexCount() override { return 0; }
    unsigned GetFaceCount() override { return 0; }
    const float* GetWorldPosition() override { return position; }
    bool PickAtScreenPoint(int, int, float*) override { return false; }
    bool IsVisible() override { return true; }
    // Answers true although no Object is behind the marker, so this answer alone must not be
    // enough to make it an orbit target.
    bool IsGeomObject() override { return true; }
    float position[3] = {100, 300, 50};
};

// A geometry object whose world position is (100, 300, 50).
struct SelectedRock : GeomObject {
    SelectedRock() : GeomObject("Rock") {
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, 100, 300, 50);
        SetWorldMatrix(world);
    }
};

}  // namespace

// The file has to be on disk before GetInstance, which reads it while making the camera. Slot 1
// supplies the starting pose.
TEST_F(ControlledCameraTest, StartsFromStoredPoseOne) {
    std::vector<ControlledCameraState> states = FreshCameraStates();
    ControlledCameraState& one = states[1];
    D3DXMATRIX turned;
    D3DXMatrixRotationY(&turned, 0.5f);
    std::memcpy(one.orientation, &turned, sizeof one.orientation);
    one.position[0] = 1, one.position[1] = 2, one.position[2] = 3;
    one.farPlane = 8000, one.nearPlane = 4, one.fov = 0.9f, one.valid = 1;
    // Ten records of 128 bytes.
    WriteBytes(CControlledCamera::kStatesFile, states.data(), 1280);

    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
    ExpectPointNear(D3DXVECTOR3(1, 2, 3), camera->GetPosition(), 0);
    ExpectPoseNear(turned, camera->GetOrientation(), 0);
    EXPECT_FLOAT_EQ(0.9f, camera->GetFov());
    EXPECT_FLOAT_EQ(20.0f, camera->GetMoveSpeed());  // far plane x 0.0025
    EXPECT_FLOAT_EQ(2.0f, camera->GetNearPlane());   // the planes are not restored
    EXPECT_EQ(camera, CControlledCamera::GetInstance(nullptr));
}

TEST_F(ControlledCameraTest, StartsFromTheSourceCameraPoseAndProjection) {
    Camera source("Camera01");
    D3DXMATRIX projection, world, at;
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.5f, 5.0f, 5000.0f);
    source.SetFov(0.8f);
    source.SetAspectRatio(1.5f);
    source.SetNearPlane(5.0f);
    source.SetFarPlane(5000.0f);
    D3DXMatrixRotationX(&world, 0.3f);
    D3DXMatrixTranslation(&at, 10, 20, 30);
    // Rotation first, then translation, so the source stands at exactly (10, 20, 30) in the scene,
    // which is (10, 30, 20) in the camera's frame.
    D3DXMatrixMultiply(&world, &world, &at);
    source.SetWorldMatrix(world);

    CControlledCamera* camera = CControlledCamera::GetInstance(&source);
    ExpectPointNear(D3DXVECTOR3(10, 30, 20), camera->GetPosition(), 0);
    ExpectPoseNear(projection, camera->GetProjection(), 1e-4f);
    EXPECT_NEAR(5.0f, camera->GetNearPlane(), 1e-3f);
    EXPECT_NEAR(5000.0f, camera->GetFarPlane(), 1.0f);
    EXPECT_NEAR(25.0f, camera->GetMoveSpeed(), 0.01f);  // far plane x 0.005
    float pitch, yaw;
    camera->GetAngles(&pitch, &yaw);
    // A turn of 0.3 about x has _23 = sin 0.3 and _33 = cos 0.3, so atan2 gives -0.3 and the
    // expected pitch is -0.3 + 1.5708 = 1.2708.
    EXPECT_NEAR(std::atan2(-world._23, world._33) + D3DX_PI / 2, pitch, 1e-5f);
    EXPECT_NEAR(0.0f, yaw, 1e-6f);
    // The tilt shows in the angles; the orientation matrix starts as identity even for a tilted
    // source.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ExpectPoseNear(identity, camera->GetOrientation(), 0);
}

TEST_F(ControlledCameraTest, StartsWithDefaultPlanesWithoutFileOrSource) {
    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
    EXPECT_FLOAT_EQ(100.0f, camera->GetNearPlane());
    EXPECT_FLOAT_EQ(260000.0f, camera->GetFarPlane());
    EXPECT_FLOAT_EQ(1.0471976f, camera->GetFov());
    // A fixed start speed, not derived from the far plane: 260000 x 0.0025 would be 650 and 260000
    // x 0.005 would be 1300.
    EXPECT_FLOAT_EQ(40.0f, camera->GetMoveSpeed());
    ExpectPointNear(D3DXVECTOR3(0, 0, 0), camera->GetPosition(), 0);
    // The free camera's world matrix places it in the scene's frame (y and z exchanged).
    camera->SetPosition(1, 2, 3);
    // No tick runs in this test, so the view is updated by hand before the world position is read.
    camera->UpdateView();
    ExpectPointNear(D3DXVECTOR3(1, 3, 2), *camera->Camera::GetWorldPosition(), 0);
    // Its forward (+z of its own frame) is the scene's +y.
    ExpectPointNear(D3DXVECTOR3(0, 1, 0), camera->GetViewDirection(), 1e-6f);
}

// Control with a digit stores the pose in that slot, Shift with a digit clears it, and the digit
// alone restores it. The keys are read as held, so an action repeats at each tick while they stay
// down.
TEST_F(ControlledCameraTest, NumberKeysStoreClearAndRestorePoses) {
    using platform::testing::SetKeyDown;
    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
    // Set directly and not through TickWith, which lets go of its keys after one tick.
    SetKeyDown(VK_CONTROL, true);
    SetKeyDown('3', true);
    Tick();
    EXPECT_EQ(1, camera->GetState(3).valid);
    camera->SetPosition(7, 8, 9);
    Tick();  // still held: stored again
    EXPECT_EQ(7.0f, camera->GetState(3).position[0]);
    // Control goes up and Shift goes down with no tick between, so the camera does not see the 3
    // alone, which means restore.
    SetKeyDown(VK_CONTROL, false);
    SetKeyDown(VK_SHIFT, true);
    Tick();
    EXPECT_EQ(0, camera->GetState(3).valid);
    SetKeyDown(VK_SHIFT, false);
    SetKeyDown('3', false);

    // Stores slot 3 afresh with position (7, 8, 9) and the default field of view. Both are then
    // changed, so the restore has something to bring back.
    TickWith({VK_CONTROL, '3'});
    camera->SetPosition(0, 0, 0);
    camera->SetFov(0.5f);
    TickWith({'3'});
    ExpectPointNear(D3DXVECTOR3(7, 8, 9), camera->GetPosition(), 0);
    EXPECT_FLOAT_EQ(1.0471976f, camera->GetFov());
    // A stored field of view of 0 leaves the current one.
    camera->GetState(3).fov = 0;
    // GetState returns a reference into the camera's own slots, so the zero written above is what
    // the next restore reads.
    camera->SetFov(0.5f);
    TickWith({'3'});
    EXPECT_FLOAT_EQ(0.5f, camera->GetFov());
    // Nothing stored on 4: restoring it does nothing.
    camera->SetPosition(1, 1, 1);
    TickWith({'4'});
    ExpectPointNear(D3DXVECTOR3(1, 1, 1), camera->GetPosition(), 0);
}

// The cases run on one camera without a reset, so each compares the position with the one just
// before its tick.
TEST_F(ControlledCameraTest, KeysMoveByTheStepAndTheWheelBeatsTheArrows) {
    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);  // speed 40, looking along +z
    struct Case {
        std::initializer_list<int> keys;
        int wheel;
        D3DXVECTOR3 move;
    };
    // The key lists stay valid because they are initialised in place with the array; an
    // initializer_list assigned later would refer to a list already gone.
    const Case cases[] = {
        {{VK_UP}, 0, {0, 0, 40}},
        {{VK_DOWN}, 0, {0, 0, -40}},
        {{VK_UP}, 120, {0, 0, 240}},  // the wheel, not the arrow: 40 x 120 x 0.05
        {{VK_DOWN}, -120, {0, 0, -240}},
        {{VK_LEFT}, 0, {-40, 0, 0}},
        {{VK_RIGHT}, 0, {40, 0, 0}},
        {{VK_END}, 0, {0, 40, 0}},
        {{VK_INSERT}, 0, {0, -40, 0}},
    };
    for (const Case& c : cases) {
        const D3DXVECTOR3 before = camera->GetPosition();
        // Turned before the tick, which takes the wheel movement waiting for it. A turn of 0
        // leaves the move to the arrow keys.
        platform::testing::TurnMouseWheel(c.wheel);
        TickWith(c.keys);
        ExpectPointNear(c.move, camera->GetPosition() - before);
    }
    // Caps lock toggled on slows every move to a fifth.
    platform::testing::SetKeyDown(VK_CAPITAL, true);
    // Pressing and releasing leaves the lock toggled on for the rest of the test: 40 / 5 = 8.
    platform::testing::SetKeyDown(VK_CAPITAL, false);
    const D3DXVECTOR3 before = camera->GetPosition();
    TickWith({VK_RIGHT});
    ExpectPointNear(D3DXVECTOR3(8, 0, 0), camera->GetPosition() - before);
    // Disabled input still reads the mouse but moves nothing.
    camera->SetInputDisabled(true);
    // This turn is read and dropped during the disabled tick. Were it kept, the later tick, made
    // with input enabled and no key held, would move the camera past the 8 already gained.
    platform::testing::TurnMouseWheel(120);
    TickWith({VK_UP});
    camera->SetInputDisabled(false);
    Tick();
    ExpectPointNear(before + D3DXVECTOR3(8, 0, 0), camera->GetPosition());
}

// A drag turns the camera by 0.002 rad per count, so 100 counts make 0.2. At a pole a further
// pitch would tip the view over, so it is dropped while the yaw goes on.
TEST_F(ControlledCameraTest, PoleGuardDropsOnlyThePitch) {
    using platform::testing::MoveMouse;
    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
    platform::testing::SetMouseButton(VK_LBUTTON, true);
    // An ordinary turn takes both angles.
    MoveMouse(50, 100);
    Tick();
    const D3DXVECTOR3 f = ForwardOf(camera->GetOrientation());
    // The horizontal length of the forward vector is the cosine of the pitch, cos 0.2 = 0.980. The
    // yaw of 50 x 0.002 = 0.1 does not affect it.
    EXPECT_NEAR(std::cos(0.2f), std::sqrt(f.x * f.x + f.z * f.z), 1e-4f);
    camera->SetOrientation(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));

    // Looking straight up (rounding may put the cosine past 1), a step further keeps only the yaw.
    for (float tilt : {-D3DX_PI / 2, D3DX_PI / 2}) {
        SCOPED_TRACE(tilt);
        D3DXMATRIX up;
        // -pi/2 about x turns forward to +y and +pi/2 turns it to -y, so both poles are tried. The
        // mouse then pushes on past the pole.
        D3DXMatrixRotationX(&up, tilt);
        camera->SetOrientation(up);
        MoveMouse(100, tilt < 0 ? -100 : 100);
        Tick();
        D3DXMATRIX turn, expected;
        D3DXMatrixRotationY(&turn, 0.2f);
        // The turn multiplies from the right, so it acts after the tilt, about the fixed y axis
        // and not the tilted camera's own.
        D3DXMatrixMultiply(&expected, &up, &turn);
        ExpectPoseNear(expected, camera->GetOrientation(), 1e-6f);
    }
    // The cursor was held where the drag began, and is put back once when let go.
    EXPECT_TRUE(camera->IsCursorCaptured());
    // The first tick with the button down found the cursor at (50, 100). The moves since then
    // turned the view but did not shift the cursor.
    POINT at;
    GetCursorPos(&at);
    EXPECT_EQ(50, at.x);
    EXPECT_EQ(100, at.y);
    platform::testing::SetMouseButton(VK_LBUTTON, false);
    // Moves the cursor 30 further before the tick that notices the release; that tick puts it back
    // at 50.
    MoveMouse(30, 0);
    Tick();
    EXPECT_FALSE(camera->IsCursorCaptured());
    GetCursorPos(&at);
    EXPECT_EQ(50, at.x);
}

TEST_F(ControlledCameraTest, MiddleButtonOrbitsTheOverlaysSelection) {
    SelectedRock rock;
    // The selection supplies the centre of the orbit, so it has to be in place before the tick
    // with the middle button held.
    GetObjectInfoOverlay()->SetSelected(&rock);
    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
    camera->SetPosition(100, 50, 0);  // the camera's frame: the rock is at (100, 50, 300)
    const D3DXVECTOR3 centre(100, 50, 300);
    platform::testing::SetMouseButton(VK_MBUTTON, true);
    platform::testing::MoveMouse(200, 0);
    Tick();
    platform::testing::SetMouseButton(VK_MBUTTON, false);
    const D3DXVECTOR3 offset = camera->GetPosition() - centre;
    EXPECT_NEAR(300.0f, D3DXVec3Length(&offset), 1e-2f);
    // 200 counts x 0.002 = 0.4 rad, so the camera swings 300 x sin 0.4 = 116.8 toward -x at an
    // unchanged distance.
    EXPECT_NEAR(300.0f * std::sin(0.4f), -offset.x, 0.05f);  // turned 0.4 rad about the rock
    // Still facing it: the forward vector points at the centre.
    D3DXVECTOR3 f = ForwardOf(camera->GetOrientation()), toward;
    D3DXVec3Normalize(&toward, &offset);
    // The vector runs from the centre to the camera, so a camera facing the rock gives a dot
    // product of -1.
    EXPECT_NEAR(-1.0f, D3DXVec3Dot(&f, &toward), 1e-4f);
    GetObjectInfoOverlay()->SetSelected(nullptr);
}

TEST_F(ControlledCameraTest, TheOverlayKeepsItsSelectionAsASceneObjectUntilItGoes) {
    ObjectInfoOverlay* overlay = GetObjectInfoOverlay();
    EXPECT_EQ(overlay->GetCounter(), 0);
    SelectedMarker marker;
    auto rock = std::make_unique<SelectedRock>();
    overlay->SetSelected(rock.get());
    // The cast gives the address of the Object part, since an object with several bases can have a
    // different address for each.
    EXPECT_EQ(overlay->GetSelectedObject(), static_cast<Object*>(rock.get()));
    // Something selectable that is no scene object gives the camera nothing to orbit.
    overlay->SetSelected(&marker);
    EXPECT_EQ(overlay->GetSelected(), &marker);
    EXPECT_EQ(overlay->GetSelectedObject(), nullptr);
    // Selected again so that the reset below destroys an object the overlay still holds; neither
    // getter may then return a dangling pointer.
    overlay->SetSelected(rock.get());
    rock.reset();
    EXPECT_EQ(overlay->GetSelected(), nullptr);
    EXPECT_EQ(overlay->GetSelectedObject(), nullptr);
}

TEST_F(ControlledCameraTest, CursorOutsideTheWindowMovesNothing) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ControlledCameraTestWindow";
    RegisterClassA(&wc);
    // A popup without a border has its client area at (100, 100), 200 wide and 100 high, so cursor
    // positions compare with these numbers directly.
    HWND window = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 100, 100, 200, 100, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_TRUE(window);
    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
    camera->SetWindow(window);
    // Moves are relative: this one reaches (50, 50), and the second brings the cursor to (100,
    // 100), the window's top left corner.
    platform::testing::MoveMouse(50, 50);  // outside
    platform::testing::TurnMouseWheel(120);
    TickWith({VK_UP});
    EXPECT_TRUE(camera->IsCursorOutside());
    ExpectPointNear(D3DXVECTOR3(0, 0, 0), camera->GetPosition(), 0);
    platform::testing::MoveMouse(50, 50);  // on the corner: inside; the earlier wheel was taken
    TickWith({VK_UP});
    EXPECT_FALSE(camera->IsCursorOutside());
    // A move of 40 is the arrow's. Had the wheel turn been left waiting, it would have beaten the
    // arrow and given 240.
    ExpectPointNear(D3DXVECTOR3(0, 0, 40), camera->GetPosition());
    DestroyWindow(window);
}

// Pins the layout of a 128-byte record: position at 0, orientation at 36, valid at 108, far plane
// at 112, near plane at 116. Record 2 starts at 2 x 128 = 256. Moving a field would make files
// already written unreadable.
TEST_F(ControlledCameraTest, StatesFileHoldsTenRecordsAndShortFilesFillWholeStates) {
    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
    camera->SetPosition(11, 12, 13);
    D3DXMATRIX turned;
    D3DXMatrixRotationY(&turned, 0.25f);
    camera->SetOrientation(turned);
    TickWith({VK_CONTROL, '2'});
    CControlledCamera::SetInstance(nullptr);  // writes the file

    const std::vector<unsigned char> bytes = ReadBytes(CControlledCamera::kStatesFile);
    ASSERT_EQ(1280u, bytes.size());
    EXPECT_EQ(1, bytes[256 + 108]);
    for (int record = 0; record < 10; ++record)
        if (record != 2) {
            EXPECT_EQ(0, bytes[size_t(record) * 128 + 108]) << record;
        }
    float position[3], orientation[16], planes[3];
    std::memcpy(position, &bytes[256], sizeof position);
    std::memcpy(orientation, &bytes[256 + 36], sizeof orientation);
    std::memcpy(planes, &bytes[256 + 112], sizeof planes);
    EXPECT_EQ(11.0f, position[0]);
    EXPECT_EQ(13.0f, position[2]);
    EXPECT_EQ(0, std::memcmp(orientation, &turned, sizeof orientation));
    EXPECT_EQ(260000.0f, planes[0]);
    EXPECT_EQ(100.0f, planes[1]);

    // Read back, written again: the same bytes.
    CControlledCamera copy(false);
    copy.ReadStates(CControlledCamera::kStatesFile);
    copy.WriteStates("again.bin");
    // Comparing whole files also covers the bytes that the field checks above leave out.
    EXPECT_EQ(bytes, ReadBytes("again.bin"));

    // A short file fills the whole records it holds, the rest stays as it was.
    std::vector<ControlledCameraState> states = FreshCameraStates();
    for (auto& s : states) s.valid = 1;
    // 356 bytes: two whole records and 100 bytes of a third.
    WriteBytes("short.bin", states.data(), 128 * 2 + 100);
    CControlledCamera partial(false);
    partial.ReadStates("short.bin");
    EXPECT_EQ(1, partial.GetState(0).valid);
    EXPECT_EQ(1, partial.GetState(1).valid);
    EXPECT_EQ(0, partial.GetState(2).valid);
    // A missing file changes nothing; one that cannot be written is skipped.
    partial.ReadStates("missing.bin");
    EXPECT_EQ(1, partial.GetState(1).valid);
    partial.WriteStates("no-such-folder/x.bin");
}

// The lists hold virtual-key codes in rising order, because the loop counts up. The free camera
// alone uses the right and middle buttons and Shift (2, 4, 16); the orbit camera alone uses Page
// Down and Delete (34, 46). A new control has to be added at its sorted place.
TEST_F(ControlledCameraTest, KeySetsOfTheFreeAndOrbitCameras) {
    CControlledCamera free(false);
    CRoundControlledCamera orbit(false);
    std::vector<int> freeKeys, orbitKeys;
    for (int key = 0; key < 256; ++key) {
        if (free.UsesKey(key)) freeKeys.push_back(key);
        if (orbit.UsesKey(key)) orbitKeys.push_back(key);
    }
    EXPECT_EQ((std::vector<int>{1, 2, 4, 16, 17, 20, 35, 37, 38, 39, 40, 45, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
                                255}),
              freeKeys);
    EXPECT_EQ((std::vector<int>{1, 17, 20, 34, 35, 37, 38, 39, 40, 45, 46, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
                                255}),
              orbitKeys);
}

TEST_F(ControlledCameraTest, DeviceThatFailsOrIsNotAcquiredMovesNothing) {
    // Not acquired: the wrapper's reads fail and add nothing.
    ResetInput();
    CControlledCamera* camera = CControlledCamera::GetInstance(nullptr);
    platform::testing::TurnMouseWheel(120);
    Tick();
    EXPECT_EQ(0, GetDirectInputMouse()->GetTotals()[2]);
    ExpectPointNear(D3DXVECTOR3(0, 0, 0), camera->GetPosition(), 0);

    // No DirectInput at all: logged, no device, the camera stays still.
    ResetInput();
    // Set before the mouse is asked for again. ResetInput dropped the earlier one, so the next use
    // has to create DirectInput anew and meets the failure.
    platform::testing::FailDirectInputCreate(true);
    EXPECT_EQ(nullptr, GetDirectInputMouse()->GetDevice());
    EXPECT_NE(std::string::npos, NewLog().find("Failed to create DirectInput8\n"));
    EXPECT_EQ(E_FAIL, GetDirectInputMouse()->Acquire(nullptr));
    platform::testing::TurnMouseWheel(120);
    Tick();
    ExpectPointNear(D3DXVECTOR3(0, 0, 0), camera->GetPosition(), 0);
}

// Each axis fills a column, and the last row is minus the eye's dot product with it: (5, 6, 7)
// along (1, 0, 0), (0, 0, 1) and (0, 1, 0) gives -5, -7, -6.
TEST_F(ControlledCameraTest, BuildViewMatrixPutsTheAxesInColumns) {
    D3DXMATRIX view;
    BuildViewMatrix(&view, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(5, 6, 7));
    ExpectPoseNear(D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, -5, -7, -6, 1), view, 0);
}

TEST_F(ControlledCameraTest, OrbitCameraLooksAlongItsAxisAndKeepsItsPoses) {
    CRoundControlledCamera* orbit = CRoundControlledCamera::GetInstance(false);
    ASSERT_NE(nullptr, orbit);
    // The orbit camera takes the same current-instance place as the free one, so the fixture's
    // SetInstance(nullptr) clears it too.
    EXPECT_EQ(orbit, CControlledCamera::GetCurrentInstance());
    EXPECT_EQ(orbit, CRoundControlledCamera::GetInstance(false));
    // Re-aimed: the axis leans from the centre's direction by the middle of the limits (75 degrees).
    orbit->SetAngleLimits(0.5235988f, 2.0943952f);
    const D3DXVECTOR3 toCentre(0, 0, -1);
    // The limits are 30 and 120 degrees, whose middle is 75 degrees or 1.3089969 rad. The dot
    // product of two unit vectors is the cosine of the angle between them.
    EXPECT_NEAR(std::cos(1.3089969f), D3DXVec3Dot(&orbit->GetAxis(), &toCentre), 1e-5f);
    ExpectPointNear(orbit->GetAxis(), orbit->GetViewDirection(), 1e-5f);
    orbit->SetDistance(100);
    EXPECT_NEAR(100.0f, D3DXVec3Length(&orbit->GetPosition()), 1e-3f);

    TickWith({VK_DELETE});
    EXPECT_NEAR(-0.01f, orbit->GetOrbitAngle(), 1e-7f);
    // Stored after the turn, so slot 5 holds the angle of -0.01 along with the position.
    TickWith({VK_CONTROL, '5'});
    const D3DXVECTOR3 stored = orbit->GetPosition();
    TickWith({VK_END});  // zoom: 100 further along the centre's direction
    EXPECT_NEAR(200.0f, D3DXVec3Length(&orbit->GetPosition()), 1e-2f);
    TickWith({'5'});
    ExpectPointNear(stored, orbit->GetPosition(), 0);
    EXPECT_NEAR(-0.01f, orbit->GetOrbitAngle(), 1e-7f);
}
