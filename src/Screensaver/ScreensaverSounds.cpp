// The application's sounds: starting DirectSound and the music player once, the sounds the
// product creates, their volumes, the listener that follows the camera, and the release.
#include <cmath>
#include <utility>

#include "Screensaver/ScreensaverApp.h"
#include "Scene/Camera.h"
#include "Scene/Object.h"
#include "Sound/DirectSoundDevice.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"

namespace {

bool IntSettingOn(Node& settings, const char* name) {
    return settings.HasValue(name, Node::Value::TypeInt) && settings.Get(name).AsInt() != 0;
}

int IntSetting(Node& settings, const char* name) {
    return settings.HasValue(name, Node::Value::TypeInt) ? settings.Get(name).AsInt() : 0;
}

// Only an exact lower- or upper-case extension marks wave data.
bool IsWaveName(const std::string& name) {
    if (name.size() <= 4) return false;
    const std::string ending = name.substr(name.size() - 4);
    return ending == ".wav" || ending == ".WAV";
}

void LogError(int line) { LogMessage(GetMainLog(), "Error in %s, line %u\n", __FILE__, unsigned(line)); }

// A sound that follows a scene object is heard where that object now is.
D3DXVECTOR3 SceneObjectWorldPosition(const Object* object) {
    return *const_cast<Object*>(object)->GetWorldPosition();
}

// Two markers a metre apart give the scene's scale to the 3-D sound; markers at one spot give none.
void ApplyMeterScale(Scene* scene) {
    Object* a = scene ? scene->FindObject("Dummy_meter01") : nullptr;
    Object* b = scene ? scene->FindObject("Dummy_meter02") : nullptr;
    if (!a || !b) return;
    const D3DXVECTOR3 d = *b->GetWorldPosition() - *a->GetWorldPosition();
    const float factor = 1.0f / D3DXVec3Length(&d);
    if (!std::isfinite(factor)) {
        LogMessage(GetMainLog(), "Warning: Dummy_meter01 and Dummy_meter02 share one spot, distance factor kept\n");
        return;
    }
    if (SUCCEEDED(SetDistanceFactor(factor)))
        LogMessage(GetMainLog(), " SetDistanceFactor: %f\n", double(factor));
    else
        LogError(__LINE__);
}

}  // namespace

void CScreensaverApp::InitSounds() {
    if (m_bSoundsPending) {
        m_bSoundsPending = 0;
        if (!IntSettingOn(m_Settings, "DisableSound")) {
            if (SUCCEEDED(InitDirectSound(m_hWnd))) {
                m_bSoundReady = 1;
                GetSoundObjects().m_pfnObjectPosition = SceneObjectWorldPosition;
                ApplyMeterScale(m_pMainScene);
            } else {
                LogMessage(GetMainLog(), "Warning: DirectSound init failed!\n");
                m_Settings.Get("DisableSound") = Node::Value(1);
            }
        }
    }
    if (m_bMusicPending) {
        m_bMusicPending = 0;
        m_pMusicPlayer = new CMusicPlayer();
        if (IntSettingOn(m_Settings, "DisableMusic")) return;
        if (m_bSoundReady || SUCCEEDED(InitDirectSound(m_hWnd))) {
            m_bMusicReady = 1;
        } else {
            LogMessage(GetMainLog(), "Warning: DirectSound init failed!\n");
            m_Settings.Get("DisableMusic") = Node::Value(1);
        }
    }
}

SoundObject* CScreensaverApp::CreateSound(int id, const char* name, bool with3D, bool withFrequency) {
    auto* sound = new SoundObject();
    if (m_bSoundReady) {
        if (name) LogMessage(GetMainLog(), "Loading sound %s\n", name);
        const int kind = name && IsWaveName(name) ? SoundObject::kWave : SoundObject::kOgg;
        if (FAILED(sound->Create(id, name, kind, with3D, withFrequency)))
            LogError(__LINE__);
        else if (FAILED(sound->SetVolume(IntSetting(m_Settings, "SoundsVolumePercentage"))))
            LogError(__LINE__);
    }
    // The first sound primes the output: one silent play, so the first audible one starts at once.
    if (m_Sounds.empty() && sound->GetBuffer()) {
        const int volume = sound->GetVolume();
        sound->SetVolume(0);
        sound->PlayBuffer(false);
        sound->Stop();
        sound->SetPlayPosition(0);
        sound->SetVolume(volume);
    }
    m_Sounds.push_back(sound);
    return sound;
}

void CScreensaverApp::SetSoundsVolume(int percent, bool only3D) {
    const int base = IntSetting(m_Settings, "SoundsVolumePercentage");
    for (SoundObject* sound : m_Sounds) {
        if (!sound || (only3D && !sound->Is3D())) continue;
        sound->SetVolume(int(float(percent) / 100.0f * float(base)));
    }
}

void CScreensaverApp::UpdateSounds() {
    UpdateAllSounds();
    Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
    if (!camera) return;
    CDirectSoundGlobals& globals = GetDirectSoundGlobals();
    globals.m_vListenerPosition = *static_cast<Object*>(camera)->GetWorldPosition();
    globals.m_vListenerVelocity = D3DXVECTOR3(0, 0, 0);
    camera->UpdateView();
    const D3DXMATRIX& view = camera->GetView();
    D3DXVECTOR3 front(view._13, view._23, view._33), up(view._12, view._22, view._32);
    if (camera->GetSwizzleYZ()) {
        std::swap(front.y, front.z);
        std::swap(up.y, up.z);
    }
    SetListenerParameters(front, up, 0.0f);
}

void CScreensaverApp::FreeSoundLibraries() {
    for (SoundObject*& sound : m_Sounds) {
        if (!sound) continue;
        sound->Stop();
        sound->SetPlayPosition(0);
        sound->DeleteReader();
        sound->ReleaseBuffers();
        delete sound;
        sound = nullptr;
    }
    m_Sounds.clear();
    if (m_pMusicPlayer) {
        // The player's destructor stops it at once, releases its tracks and its library.
        delete m_pMusicPlayer;
        m_pMusicPlayer = nullptr;
    }
}
