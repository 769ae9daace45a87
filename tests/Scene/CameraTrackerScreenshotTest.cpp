// The tracking camera in pixels: a small pack of four coloured markers circling in front of the
// pack's camera over a checkered floor, drawn by the OpenGL back end while the tracker follows
// one marker, swings to another and zooms, with the fade from black drawn over the first
// frames. The pictures go to tracker-screenshots/ in the working folder for a look.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CameraTrackerSupport.h"
#include "Engine/BufferManager.h"
#include "Scene/Camera.h"
#include "Scene/CameraTracker.h"
#include "Scene/ControlledCamera.h"
#include "Scene/StaticControlledCamera.h"
#include "SceneFixture.h"
#include "Shapes.h"
#include "VertexPacking.h"
#include "common/GlBackend.h"
#include "common/GoldenPicture.h"
#include "common/ImageFiles.h"
#include "common/LookAtFrame.h"
#include "platform/CRT.h"

namespace pelagor::test {
namespace {

constexpr float kMarkerDegrees = 3.14159265f / 180.0f;
constexpr int kMarkers = 4;
constexpr float kMarkerColours[kMarkers][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}};
constexpr D3DCOLOR kTrackerWater = 0xff103050;

// Marker i circles a point 250 units ahead of the camera, each on its own radius and height.
D3DXVECTOR3 MarkerAt(int i, float seconds) {
    const float angle = (float(i) * 90 + seconds * 30) * kMarkerDegrees, radius = 40.0f + 12 * float(i);
    return {radius * std::cos(angle), 250 + radius * std::sin(angle), 14.0f + 8 * float(i)};
}

ScenePackWriter MarkerPack() {
    ScenePackWriter writer;
    std::vector<uint32_t> checker;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) checker.push_back(((x / 8 + y / 8) % 2) ? 0xffd8c890u : 0xff6a5840u);
    const Bytes tga = MakeTga(16, 16, 32, checker, false, true);
    writer.AddTextureImage("checker.tga", std::string(tga.begin(), tga.end()));
    ScenePack::TextureMap* map = writer.AddMaterial("Floor")->add_texturemap();
    map->set_typename_("Diffuse");
    map->set_texcoordchannel(0);
    map->add_texture("checker.tga");
    ScenePack::Material* stone = writer.AddMaterial("Stone");
    SetColor(stone->mutable_diffuse(), 0.6f, 0.6f, 0.65f, 1);
    SetColor(stone->mutable_ambient(), 0.6f, 0.6f, 0.65f, 1);
    GridShape floor;
    floor.cellsX = floor.cellsY = 8;
    floor.x0 = -400, floor.y0 = -100, floor.sizeX = floor.sizeY = 800, floor.tile = 100;
    AddKitMesh(writer, writer.AddGeomObject("Floor", Translation(0, 0, 0)), "Floor", 0x112, Grid(floor));
    // Pillars behind the markers, so that the camera's turns show.
    for (int p = 0; p < 5; ++p) {
        MeshData pillar = Cylinder(6, 90, 12);
        Place(pillar, At({-160.0f + 80 * float(p), 360, 0}));
        AddKitMesh(writer, writer.AddGeomObject("Pillar" + std::to_string(p), Translation(0, 0, 0)), "Stone", 0x112, pillar);
    }
    for (int i = 0; i < kMarkers; ++i) {
        const std::string name = "Marker" + std::to_string(i);
        ScenePack::Material* paint = writer.AddMaterial(name);
        const float* c = kMarkerColours[i];
        SetColor(paint->mutable_diffuse(), c[0], c[1], c[2], 1);
        SetColor(paint->mutable_emissive(), c[0], c[1], c[2], 1);
        AddKitMesh(writer, writer.AddGeomObject(name, Translation(0, 0, 0)), name, 0x112, Sphere(7, 10, 16));
    }
    writer.AddLight("Sun", ScenePack::Light::DIRECTIONAL, LookAtFrame({-100, -60, 300}, {0, 250, 0}));
    writer.SetAmbient(0.35f, 0.35f, 0.4f, 1);
    ScenePack::Camera* eye = writer.AddCamera("Eye", LookAtFrame({0, 0, 40}, {0, 250, 20}));
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.87f, 4.f / 3.f, 1, 2000);
    SetMatrix(eye->mutable_projectionmatrix(), projection);
    return writer;
}

// The markers as the tracker sees them.
class MarkerCandidates : public ITrackCandidates {
public:
    std::vector<Object*> markers;
    size_t GetCount() const override { return markers.size(); }
    const void* GetIdentity(size_t i) const override { return markers[i]; }
    D3DXVECTOR3 GetPosition(size_t i) const override { return *markers[i]->GetWorldPosition(); }
};

// Pixels of the marker's colour (its shaded side included).
int MarkerPixels(const Picture& picture, int marker) {
    const float* c = kMarkerColours[marker];
    int count = 0;
    for (uint32_t v : picture.argb) {
        const int rgb[3] = {int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
        bool match = true;
        for (int k = 0; k < 3; ++k) match = match && (c[k] > 0 ? rgb[k] > 170 : rgb[k] < 70);
        count += match;
    }
    return count;
}

float MeanBrightness(const Picture& picture) {
    double sum = 0;
    for (uint32_t v : picture.argb) sum += ((v >> 16) & 0xff) + ((v >> 8) & 0xff) + (v & 0xff);
    return float(sum / (3.0 * double(picture.argb.size())));
}

class CameraTrackerScreenshotTest : public SceneFixture {
protected:
    void SetUp() override {
        setenv("LP_NUM_THREADS", "2", 0);
        SceneFixture::SetUp();
        if (HasFatalFailure()) return;
        if (!platform::testing::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
        SetMeshDrawingForTesting(nullptr);
        m_device->CreateRenderTarget(640, 480, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_target, nullptr);
        m_device->CreateDepthStencilSurface(640, 480, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &m_depth, nullptr);
    }
    void TearDown() override {
        if (m_target) m_target->Release();
        if (m_depth) m_depth->Release();
        CControlledCamera::SetInstance(nullptr);
        StaticControlledCamera::SetInstance(nullptr);
        m_scene.reset();
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        SceneFixture::TearDown();
    }

    // The scene as drawn, then the same with the fade over it.
    std::pair<Picture, Picture> Draw(float fade) {
        m_device->SetRenderTarget(0, m_target);
        m_device->SetDepthStencilSurface(m_depth);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kTrackerWater, 1.f, 0);
        m_device->BeginScene();
        m_scene->Render();
        m_device->EndScene();
        Picture scene = ReadTarget(m_device, m_target);
        DrawBlack(1 - fade);
        return {scene, ReadTarget(m_device, m_target)};
    }

    // Black over the whole target at the given opacity, as the program fades in.
    void DrawBlack(float opacity) {
        struct Corner {
            float x, y, z, rhw;
            D3DCOLOR colour;
        };
        const D3DCOLOR black = D3DCOLOR(std::clamp(opacity, 0.0f, 1.0f) * 255 + 0.5f) << 24;
        const Corner corners[4] = {{-1, -1, 0, 1, black}, {640, -1, 0, 1, black}, {640, 480, 0, 1, black}, {-1, 480, 0, 1, black}};
        const WORD indices[6] = {0, 1, 2, 0, 2, 3};
        CStateManager* states = GetStateManager();
        states->PushStates();
        states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        states->SetRenderState(D3DRS_ZENABLE, FALSE);
        states->SetRenderState(D3DRS_FOGENABLE, FALSE);
        states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m_device->BeginScene();
        m_device->SetTexture(0, nullptr);
        m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, corners, sizeof(Corner));
        m_device->EndScene();
        states->PopStates();
    }

    GlBackendForTest m_glBackend;  // made before the device, which reads the environment
    IDirect3DSurface9* m_target = nullptr;
    IDirect3DSurface9* m_depth = nullptr;
};

// Fifteen seconds at 60 Hz with shortened track, swing and zoom times, a picture every quarter
// second (tracker-screenshots/frame_*.png): the picture fades in from black over the first
// 1.5 s; the tracked marker (during a swing, the one it leaves or the one it goes to) is in
// every picture; the target changes and the view zooms in on it and out again.
TEST_F(CameraTrackerScreenshotTest, FollowsSwingsAndZoomsOnCirclingMarkers) {
    Load("Markers.SSS", MarkerPack());
    ASSERT_EQ(std::string::npos, NewLog().find("FAILED")) << NewLog();
    Camera* camera = m_scene->GetCamera("Eye");
    ASSERT_NE(nullptr, camera);
    m_scene->SetCurrentCamera(camera);
    camera->SetTargetPoint(0, 250, 20);
    MarkerCandidates markers;
    for (int i = 0; i < kMarkers; ++i) {
        markers.markers.push_back(m_scene->FindObject("Marker" + std::to_string(i)));
        ASSERT_NE(nullptr, markers.markers.back());
    }
    auto moveMarkers = [&](float seconds) {
        for (int i = 0; i < kMarkers; ++i) {
            const D3DXVECTOR3 p = MarkerAt(i, seconds);
            D3DXMATRIX at;
            D3DXMatrixTranslation(&at, p.x, p.y, p.z);
            markers.markers[size_t(i)]->SetMatrix(at);
        }
        m_scene->GetRoot()->Update();
    };
    moveMarkers(0);

    TuningControl tuning;
    SetShippedCameraTuning(tuning);
    const std::pair<const char*, float> quicker[] = {
        {"Camera.Tracking.TrackTimeMin", 2},           {"Camera.Tracking.TrackTimeMax", 3},
        {"Camera.Tracking.ChangeTargetTimeMin", 1},    {"Camera.Tracking.ChangeTargetTimeMax", 1.5f},
        {"Camera.Parameters.Zoom.UnzoomedTimeMin", 2}, {"Camera.Parameters.Zoom.UnzoomedTimeMax", 3},
        {"Camera.Parameters.Zoom.ZoomedTimeMin", 1.5f}, {"Camera.Parameters.Zoom.ZoomedTimeMax", 2},
        {"Camera.Parameters.Zoom.ZoomTimeMin", 1},     {"Camera.Parameters.Zoom.ZoomTimeMax", 1.5f},
    };
    for (const auto& [key, value] : quicker) SetCameraTuning(tuning, key, value);
    pelagor_srand(4);
    CameraTracker tracker;
    tracker.SetCamera(camera);
    tracker.LoadParameters(&tuning);
    tracker.SetCandidates(&markers);

    const float normalFov = tracker.GetNormalFov();
    std::vector<float> brightness;
    int lost = 0, changes = 0, zoomedPictures = 0;
    size_t target = tracker.GetCurrentTarget();
    float lowestFov = normalFov;
    for (int frame = 0; frame <= 900; ++frame) {
        if (frame > 0) {
            moveMarkers(float(frame) / 60);
            tracker.Update(1 / 60.0f);
        }
        changes += tracker.GetCurrentTarget() != target;
        target = tracker.GetCurrentTarget();
        lowestFov = std::min(lowestFov, camera->GetFov());
        if (frame % 15) continue;
        const auto [scene, faded] = Draw(tracker.GetFadeFactor());
        char name[64];
        std::snprintf(name, sizeof name, "frame_%02d.png", frame / 15);
        // The fixture works in the packs' folder, which goes with the test.
        WritePicturePng(m_oldCwd + "/tracker-screenshots/" + name, faded);
        if (frame <= 120) brightness.push_back(MeanBrightness(faded));
        const bool swinging = tracker.GetChangeTimeLeft() > 0;
        const bool seen = MarkerPixels(scene, int(target)) >= 20 ||
                          (swinging && MarkerPixels(scene, int(tracker.GetPreviousTarget())) >= 20);
        lost += !seen;
        if (!seen) ADD_FAILURE() << "marker " << target << " out of " << name << (swinging ? " during a swing" : "");
        zoomedPictures += camera->GetFov() < 0.8f * normalFov;
    }
    // The fade: black at first, brighter with every picture, the whole scene from 1.5 s on.
    ASSERT_EQ(9u, brightness.size());
    EXPECT_LT(brightness[0], 1.0f);
    for (size_t i = 1; i < 6; ++i) EXPECT_GT(brightness[i], brightness[i - 1]) << i;
    EXPECT_NEAR(brightness[6], brightness[8], 0.15f * brightness[8]);
    EXPECT_EQ(0, lost);
    EXPECT_GE(changes, 3);
    EXPECT_LT(lowestFov, 0.6f * normalFov);
    EXPECT_GE(zoomedPictures, 4);
}

}  // namespace
}  // namespace pelagor::test
