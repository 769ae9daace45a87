// Every frame: the fade-in of picture, sounds and music over the first three seconds, then the
// scene's states, fog, the ocean surface and both scenes in their fixed order.
#include <cmath>
#include <cstring>

#include "Engine/DebugInfo.h"
#include "Engine/StateManager.h"
#include "PlanktonParticleSystem/ParticleSystem.h"
#include "Product/PelagorApp.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "Scene/StaticControlledCamera.h"
#include "Sound/MusicPlayer.h"
#include "Sound/MusicTrack.h"
#include "Sound/SoundObject.h"

namespace {

constexpr double kFadeInSeconds = 3.0;
constexpr float kPi = 3.1415927f;
constexpr DWORD kLodBiasStages = 4;

// Picks one byte of an ARGB colour and scales it to 0..1; shifts 16, 8, 0 and 24 give red, green,
// blue and alpha.
float ColourByte(D3DCOLOR colour, int shift) { return float((colour >> shift) & 0xFF) / 255.0f; }

DWORD FloatAsDword(float value) {
    DWORD bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

HRESULT CPelagorApp::UpdateFrame() {
    // The picture clears and fades towards the fog's colour.
    m_FadeColor[0] = ColourByte(m_dwClearColor, 16);
    m_FadeColor[1] = ColourByte(m_dwClearColor, 8);
    m_FadeColor[2] = ColourByte(m_dwClearColor, 0);
    m_FadeColor[3] = ColourByte(m_dwClearColor, 24);
    // Read once, on the first frame, as the full level that the fade scales; a later change of the
    // setting isn't picked up here.
    if (!m_bFirstUpdateDone) m_nMusicVolume = m_Settings.Get("MusicVolumePercentage").AsInt();
    m_bFirstUpdateDone = true;
    StaticControlledCamera::GetInstance()->SetAspectRatio(m_fAspectRatio);

    const double t = m_Timer.GetTime();
    if (t < kFadeInSeconds) {
        // A quarter sine wave, rising fast and levelling off at 1. At 1.5 seconds f is about
        // 0.707, so a music volume of 50 plays at 35, while the sounds, which rise linearly, are
        // at 50.
        const float f = std::sin(float(t / kFadeInSeconds) * kPi * 0.5f);
        m_fFadeProgress = f;
        if (m_bSoundReady) SetSoundsVolume(int(t / kFadeInSeconds * 100.0), false);
        if (m_bMusicReady && m_pMusicPlayer) {
            SetMusicVolume(int(float(m_nMusicVolume) * f));
            if (m_bMusicStartPending) {
                // The track starts silent and the next frame sets the faded level. StartMusicOnce
                // clears the pending flag, so this happens a single time.
                SetMusicVolume(0);
                StartMusicOnce();
            }
        }
    } else {
        SetSoundsVolume(100, false);
        if (m_pMusicPlayer) {
            SetMusicVolume(m_nMusicVolume);
            // A first frame after the fade (slow loading, a paused clock) still starts the music.
            if (m_bMusicReady && m_bMusicStartPending) StartMusicOnce();
        }
    }
    // Called every frame despite its name; its own flag lets the ambient sound start only once.
    OnFirstUpdate();
    if (m_pMusicPlayer) m_pMusicPlayer->Update();
    return S_OK;
}

// Needs a music player, which the callers check. The volume goes to the player and to the current
// track, whose index is tested first because it may be negative or past the end of the list.
void CPelagorApp::SetMusicVolume(int percent) {
    m_pMusicPlayer->SetVolume(percent);
    const int track = m_pMusicPlayer->GetCurrentTrack();
    if (track >= 0 && size_t(track) < m_pMusicPlayer->GetTracks().size())
        m_pMusicPlayer->GetTracks()[size_t(track)]->SetVolume(percent);
}

// The playlist setting is read at the first start and kept. Clearing the pending flag at the end
// is what stops UpdateFrame from starting the music again.
void CPelagorApp::StartMusicOnce() {
    if (!m_bUsePlaylistRead) m_nUsePlaylist = m_Settings.Get("UsePlaylist").AsInt();
    m_bUsePlaylistRead = true;
    // The single product track loops; a playlist plays through.
    m_pMusicPlayer->Start(m_nUsePlaylist == 0, false);
    m_bMusicStartPending = false;
}

// Until the sound system is ready this returns without setting the flag, so later frames try
// again. Once ready, the flag is set even if there is no ambient sound.
void CPelagorApp::OnFirstUpdate() {
    if (m_bAmbientSoundStarted || !m_bSoundReady) return;
    m_bAmbientSoundStarted = true;
    if (m_pAmbientSound) m_pAmbientSound->PlayBuffer(true);
}

void CPelagorApp::ApplySceneStates() {
    CStateManager* states = GetStateManager();
    // The bias is a float state, so its bits are passed, to each of the first four samplers.
    for (DWORD stage = 0; stage < kLodBiasStages; ++stage)
        states->SetSamplerState(stage, D3DSAMP_MIPMAPLODBIAS, FloatAsDword(m_fMipMapLODBias));
    states->SetRenderState(D3DRS_AMBIENT, m_dwAmbientColor);
    ApplyFog("Fog.");
}

// The states come first because the draws below rely on the fog and ambient colour. Either scene
// may be missing, and the help and label are drawn last, over the picture.
void CPelagorApp::RenderScene() {
    GetDebugInfo()->Clear();
    ApplySceneStates();
    UpdateSharkFlock();
    m_Creatures.UpdateEscorts(float(m_Timer.GetDelta()));
    UpdateControlledCamera();
    // The ocean surface rebuilds when its tuning asked, moves, and draws from below.
    m_Ocean.Update();
    m_Ocean.UpdateEffect();
    m_Ocean.Render();
    UpdateBoids();
    if (m_pUnitsScene) m_pUnitsScene->Render();
    if (m_pMainScene) m_pMainScene->Render();
    RenderLeaves();
    // Glow needs the quality switch, its finished set-up and a water technique value of 0 or
    // below; a positive value turns it off.
    if (m_bGlow && m_bGlowReady && *m_Tuning.GetValuePtr("Water.UseTechnique") <= 0) RenderGlow();
    RenderSunRays();
    if (m_bPlankton) RenderPlankton();
    if (!m_bWallpaperMode)
        if (const int alpha = GetOnScreenMessage()) DrawInteractiveHelp(alpha, HelpLayout::Interactive, -380);
    if (Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr)
        if (camera->GetName() == "ControlledCamera") DrawInteractiveModeLabel();
}

void CPelagorApp::RenderSunRays() {
    if (!m_pSunRays || !m_pMainScene) return;
    m_pSunRays->Update(m_pMainScene->GetCurrentCamera());
    m_pSunRays->Render();
}

// The current camera can change between frames, so it is applied to the device and given to the
// renderer each time, before UpdateAndRender moves and draws the particles. It may be null, and
// the renderer is then given null.
void CPelagorApp::RenderPlankton() {
    if (!m_pPlankton || !m_pMainScene) return;
    Camera* camera = m_pMainScene->GetCurrentCamera();
    if (camera) camera->Apply(m_pd3dDevice);
    m_pPlankton->GetRenderer()->SetCamera(camera);
    m_pPlankton->UpdateAndRender();
}
