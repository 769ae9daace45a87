// The product's cameras: the tracking "Camera01" or the rocking "Camera02", the mouse-look
// camera behind the Enter key with a fade through the water's colour, and the field of view
// matched to the monitor's shape.
#include <algorithm>
#include <cstdlib>

#include "Product/PelagorApp.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "Scene/StaticControlledCamera.h"
#include "Utils/Log.h"

namespace {

constexpr int kEnterKey = 13;
// The aspect test leaves room for a ratio computed in single precision.
constexpr float kAspectTolerance = 1.1920929e-7f;

struct AspectEntry {
    float aspect;
    int monitorCode;  // the "MonitorAspectRatio" setting's code
    const char* key;
};
constexpr AspectEntry kAspects[] = {
    {1.25f, 0, "5_4"}, {1.3333334f, 1, "4_3"}, {1.6f, 3, "16_10"}, {1.7777778f, 2, "16_9"}};

// Every run starts somewhere else in the noise.
void RandomOffset(CNoiseCoord& noise) {
    float offset[3];
    for (float& o : offset) o = float(rand()) / 32767.0f * 2000.0f - 1000.0f;
    noise.SetOffset(offset[0], offset[1], offset[2]);
}

}  // namespace

void CPelagorApp::InitCameras() {
    const bool wallpaper = m_bWallpaperMode != 0;
    // The rocking factor scales the noise, never the tuning values themselves. The slider's range:
    // a hand-edited value beyond it takes the nearer end.
    const int percent = std::clamp(
        m_Settings.Get(wallpaper ? "CameraRockingPercentageWallpaper" : "CameraRockingPercentage").AsInt(), 0, 100);
    const float rocking = float(percent) / 100;
    m_bStaticCamera = m_Settings.Get(wallpaper ? "UseStaticCameraWallpaper" : "UseStaticCamera").AsInt() > 0;
    auto bindNoise = [this, rocking](CNoiseCoord* noise, const std::string& prefix) {
        m_Bindings.push_back(m_Tuning.BindChange3(
            prefix + "Strength.x", prefix + "Strength.y", prefix + "Strength.z",
            [noise, rocking](float x, float y, float z) { noise->SetStrength(x * rocking, y * rocking, z * rocking); }));
        m_Bindings.push_back(m_Tuning.BindChange3(prefix + "Frequency.x", prefix + "Frequency.y", prefix + "Frequency.z",
                                                  [noise](float x, float y, float z) { noise->SetFrequency(x, y, z); }));
    };
    StaticControlledCamera* look = StaticControlledCamera::GetInstance();
    Camera* camera = nullptr;
    if (m_bStaticCamera) {
        camera = m_pMainScene->GetCamera("Camera02");
        m_CameraTracker.SetFixedObject(camera);
        if (camera) {
            camera->SetAspectRatio(m_fAspectRatio);
            ApplyAspectFov(camera);
        }
        bindNoise(&m_CameraTranslationNoise, "Camera.Noise.Main1.Translation.");
        bindNoise(&m_CameraRotationNoise, "Camera.Noise.Main1.Rotation.");
        RandomOffset(m_CameraTranslationNoise);
        RandomOffset(m_CameraRotationNoise);
        if (camera) {
            camera->AddModifier(&m_CameraRotationNoise);
            camera->AddModifier(&m_CameraTranslationNoise);
        }
    } else {
        bindNoise(&m_CameraTranslationNoise, "Camera.Noise.Main2.Translation.");
        RandomOffset(m_CameraTranslationNoise);
        camera = m_pMainScene->GetCamera("Camera01");
        if (camera) {
            camera->SetAspectRatio(m_fAspectRatio);
            ApplyAspectFov(camera);
            camera->AddModifier(&m_CameraTranslationNoise);
        }
        m_CameraTracker.SetTargetObject(m_pMainScene->FindObject("Dummy_CameraTarget01"));
        BindNoiseCoordTuning(m_CameraTracker, m_Tuning, "Camera.TargetNoise.");
        m_CameraTracker.SetCamera(camera);
    }
    look->SetFollowObject(camera);
    if (camera) look->SetFov(camera->GetFov());
    if (!wallpaper)
        AddKeyBinding(kEnterKey, 0, WM_KEYDOWN, "", "", [this](int* key) { return ToggleInteractiveMode(key); }, 0);
    m_CameraTracker.LoadParameters(&m_Tuning);
    ApplyControlledCameraTuning();
}

bool CPelagorApp::ToggleInteractiveMode(int*) {
    // Nothing while the picture fades in or a switch runs.
    m_CameraTracker.StartSwap();
    return true;
}

void CPelagorApp::UpdateControlledCamera() {
    if (!m_pMainScene) return;
    if (auto* camera = dynamic_cast<Camera*>(m_CameraTracker.GetActiveCamera())) {
        m_pMainScene->SetCurrentCamera(camera);
        camera->SetFarPlane(*m_Tuning.GetValuePtr("ControlledCamera.FarPlane"));
        camera->SetNearPlane(*m_Tuning.GetValuePtr("ControlledCamera.NearPlane"));
        m_CameraTracker.Update(float(m_Timer.GetDelta()));
        m_fFadeProgress = m_CameraTracker.GetFadeFactor();
    }
    Camera* current = m_pMainScene->GetCurrentCamera();
    if (m_pUnitsScene) m_pUnitsScene->SetCurrentCamera(current);
    if (current) current->Apply(m_pd3dDevice);
}

void CPelagorApp::ApplyControlledCameraTuning() {
    StaticControlledCamera* look = StaticControlledCamera::GetInstance();
    look->SetBottomConeAngle(*m_Tuning.GetValue(45, "Camera.ControlledCamera.BottomConeAngle"));
    look->SetTopConeAngle(*m_Tuning.GetValue(45, "Camera.ControlledCamera.TopConeAngle"));
    look->SetAspectRatio(m_fAspectRatio);
    look->LoadSpeeds(&m_Tuning);
    if (m_Settings.Get("UseStaticCamera").AsInt() > 0)
        look->SetMaxYawAngle(*m_Tuning.GetValue(45, "Camera.ControlledCamera.MaxAngle"));
}

void CPelagorApp::ApplyAspectFov(Camera* camera) {
    if (!camera) return;
    // Always scaled from the pack's field of view, however often this runs.
    const float recorded = m_RecordedFovs.try_emplace(camera->GetName(), camera->GetFov()).first->second;
    const int monitor = m_Settings.Get("MonitorAspectRatio").AsInt();
    for (const AspectEntry& entry : kAspects) {
        if (!(entry.aspect + kAspectTolerance > m_fAspectRatio || monitor == entry.monitorCode)) continue;
        const float scale = *m_Tuning.GetValuePtr(FormatString("Camera.Aspect_%s.FOVScale", entry.key));
        camera->SetFov(scale * recorded);
        return;
    }
}
