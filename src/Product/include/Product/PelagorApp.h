#pragma once
// The renderer's application: the product's names on the screen-saver frame, the two scenes it
// loads from the packs, the ocean surface, fog and ambient colour, and the frame's per-frame
// update and drawing of the underwater scene. The creatures, cameras, sounds, sun rays, seaweed
// and glow plug their steps into LoadScene and RenderScene as they arrive.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Creatures/NoiseModifiers.h"
#include "Creatures/SeaCreatures.h"
#include "Screensaver/ScreensaverApp.h"
#include "Engine/EffectUpdate.h"
#include "Engine/Glow.h"
#include "Scene/CameraTracker.h"
#include "Underwater/Leaves.h"
#include "Underwater/OceanSunRaySystem.h"
#include "Underwater/UnderwaterOceanWater.h"
#include "Utils/TuningBindings.h"

class CParticleSystem;
class Camera;
class GeomObject;
class Light;
class Material;
class Scene;
class SoundObject;

class CPelagorApp : public CScreensaverApp {
public:
    // Re-applies every tuning binding after effects were reloaded or re-selected (which loses what
    // was written into materials), then the callbacks the set-up steps added, in order.
    class MaterialEffectUpdate : public EffectUpdateObserver {
    public:
        MaterialEffectUpdate(TuningControl* tuning, CPelagorApp* application);
        void OnEffectUpdate(const std::shared_ptr<Effect>& effect) override;

        std::vector<std::function<void()>> m_Callbacks;

    private:
        TuningControl* m_pTuning;
        CPelagorApp* m_pApplication;
    };

    // What the settings and the hardware allow, fixed once the scene is loaded.
    struct QualityConditions {
        bool highQualityTextures = false;
        bool highDetailEffects = false;
        bool highQualityWater = false;
        bool glow = false;
        bool plankton = false;
    };
    static QualityConditions ChooseQuality(int graphicsQuality, int pixelShader);

    explicit CPelagorApp(const std::string& commandLine);
    ~CPelagorApp() override;

    // --- The frame's operations the product supplies ---
    HRESULT UpdateFrame() override;
    void OnFirstUpdate() override;
    void DrawTitleText() override;
    HRESULT LoadScene() override;
    void InitSounds() override;
    void SetDefaultSettings() override;
    void ReleaseScene() override;
    void RenderScene() override;
    // A tuning value changed: its whole group is applied again (first matching group only).
    void OnChanged(const std::string& path, float value) override;

    // --- Scene loading ---
    // Draws every mesh of the scenes once, as the frame would with every object in view, so that
    // the first frame finds its programs built and its buffers and textures made.
    void PrepareSceneResources(const std::vector<Scene*>& scenes);
    void OnMipMapLodBias(float value) { m_fMipMapLODBias = value; }
    // The help panel's four pictures (file in the current folder first, then the resource).
    void LoadHelpSprites();
    // --- Load steps ---
    void InitCameras();
    // Light colours from "Light.<name>.Color.r/g/b"; again on every change of the group, keeping
    // one pair of bindings per light.
    void InitLights();
    void InitEffectParameters(const std::vector<Scene*>& scenes);
    // The caustic film of "Ray 01" projected from "Camera_caustic_projection01" onto the
    // creatures and the floor; skipped, with one log line, when either is missing.
    void InitCaustic();
    void InitCausticRock();
    void InitSunRays();
    void InitPlankton();
    void InitLeaves();
    void InitGlow();
    void InitDepthFog();

    // --- Sounds ---
    void ApplyAmbientSoundTuning();
    // --- Seaweed ---
    void ApplyLeavesTuning();
    void SetLeavesParameters(LeavesManager* manager, const std::string& objectName, const LeavesGroup& group);

    // --- Fog and ambient colour ---
    void ApplyFog(const std::string& prefix);
    void OnFogColor(float r, float g, float b);
    void OnAmbientColor(float r, float g, float b);
    void InitAmbientControl();

    // --- Per-frame steps ---
    // The states both scenes draw with: mip bias, ambient colour and fog.
    void ApplySceneStates();
    void RenderLeaves();
    void RenderGlow();
    void RenderSunRays();
    void RenderPlankton();
    enum class HelpLayout { Loading, Interactive };
    // The Enter and mouse panel; `offset` moves it down in lines of a 600-line screen.
    void DrawInteractiveHelp(int alpha, HelpLayout layout, float offset);
    void DrawInteractiveModeLabel();

    Scene* GetUnitsScene() const { return m_pUnitsScene.get(); }
    const QualityConditions& GetQuality() const { return m_Quality; }
    MaterialEffectUpdate* GetMaterialEffectUpdate() const { return m_pMaterialEffectUpdate.get(); }
    UnderwaterOceanWater& GetOcean() { return m_Ocean; }
    OceanSunRaySystem* GetSunRays() const { return m_pSunRays.get(); }
    CParticleSystem* GetPlankton() const { return m_pPlankton.get(); }
    float GetMipMapLODBias() const { return m_fMipMapLODBias; }
    D3DCOLOR GetAmbientColor() const { return m_dwAmbientColor; }
    SoundObject* GetAmbientSound() const { return m_pAmbientSound; }
    Glow* GetGlow() const { return m_pGlow.get(); }
    bool IsGlowReady() const { return m_bGlowReady; }
    Material* GetBlackSkinMaterial() const { return m_pBlackSkin.get(); }
    LeavesManager* GetLeavesManager() const { return m_pLeavesManager.get(); }
    const std::vector<LeavesGroup>& GetLeavesGroups() const { return m_LeavesGroups; }
    // The help panel's pictures: Enter, Enter with alpha, mouse, mouse with alpha.
    IDirect3DTexture9* GetHelpSprite(int index) const { return m_pHelpSprites[index]; }
    const RECT& GetEnterRect() const { return m_EnterRect; }
    const RECT& GetMouseRect() const { return m_MouseRect; }

    // --- Cameras (ProductCameras.cpp) ---
    // The Enter key's callback: starts the fade to the other camera; always handled.
    bool ToggleInteractiveMode(int* keyData);
    // Every frame: the camera to draw with, its planes, the tracker and the fade.
    void UpdateControlledCamera();
    void ApplyControlledCameraTuning();
    // The change handler's camera group: the tracker's values, then the controlled camera's.
    void ApplyCameraGroupTuning();
    // Scales the field of view the camera first had by the monitor shape's tuning factor.
    void ApplyAspectFov(Camera* camera);
    CameraTracker& GetCameraTracker() { return m_CameraTracker; }
    bool IsStaticCamera() const { return m_bStaticCamera; }
    CNoiseTranslation& GetCameraTranslationNoise() { return m_CameraTranslationNoise; }
    CNoiseRotation& GetCameraRotationNoise() { return m_CameraRotationNoise; }

    // --- Sharks, schools and escorts (ProductCreatures.cpp): each hands the quality setting and
    // the camera mode to the creatures library's SeaCreatures, which does the work ---
    using BoidSchool = ::BoidSchool;
    void InitSharkFlock();
    void CreateSharkClones();
    void CreateSharkObstacles();
    void ReadSharkTuning();
    void UpdateSharkFlock();
    bool GenerateBoids(const std::string& name);
    void InitBoids();
    void ReadBoidsTuning();
    void UpdateBoids();
    void InitSharkFishes();
    void InitPilotFishes();
    void ReadPilotFishTuning();
    void ReadSharksuckerTuning();
    SharkFlock& GetSharkFlock() { return m_Creatures.GetSharkFlock(); }
    const std::vector<std::unique_ptr<BoidSchool>>& GetSchools() const { return m_Creatures.GetSchools(); }
    CPilotFishFlock& GetPilotFish() { return m_Creatures.GetPilotFish(); }
    CSharksuckerGroup& GetSharksuckers() { return m_Creatures.GetSharksuckers(); }
    const std::string& GetCameraCylinderName() const { return m_Creatures.GetCameraCylinderName(); }

private:
    // The sharks as the tracker sees them.
    class SharkCandidates : public ITrackCandidates {
    public:
        explicit SharkCandidates(const SharkFlock* flock) : m_pFlock(flock) {}
        size_t GetCount() const override;
        const void* GetIdentity(size_t index) const override;
        D3DXVECTOR3 GetPosition(size_t index) const override;

    private:
        const SharkFlock* m_pFlock;
    };
    void StartMusicOnce();
    void SetMusicVolume(int percent);
    void BindColours();
    void DrawHelpText(const std::string& text, const D3DXVECTOR2& at, const D3DXVECTOR2& anchor, D3DCOLOR colour,
                      D3DCOLOR shadow);
    void ReleaseHelpSprites();

    float m_fMipMapLODBias = 0;
    D3DCOLOR m_dwAmbientColor = 0;
    SoundObject* m_pAmbientSound = nullptr;
    std::unique_ptr<MaterialEffectUpdate> m_pMaterialEffectUpdate;
    bool m_bHighDetailEffects = false;
    std::unique_ptr<Scene> m_pUnitsScene;
    bool m_bHighQualityWater = true;
    UnderwaterOceanWater m_Ocean;
    // Made by their load steps, gone with the scene (their clones and buffers belong to it).
    std::unique_ptr<OceanSunRaySystem> m_pSunRays;
    bool m_bPlankton = true;
    std::unique_ptr<CParticleSystem> m_pPlankton;
    IDirect3DTexture9* m_pPlanktonTexture = nullptr;
    bool m_bGlow = false;
    bool m_bGlowReady = false;  // set by the glow's set-up
    // The services outlive the glow, which frees its own materials through them.
    GlowServices m_GlowServices;
    std::unique_ptr<Glow> m_pGlow;
    std::unique_ptr<Material> m_pBlackSkin;
    // One pair of colour bindings per light, replaced on every InitLights.
    std::vector<std::pair<Light*, std::pair<Tuning::BindingId, Tuning::BindingId>>> m_LightBindings;
    std::unique_ptr<LeavesManager> m_pLeavesManager;
    std::vector<LeavesGroup> m_LeavesGroups;
    // The seaweed's fog, read at its first drawing and kept for the run.
    bool m_bLeavesFogRead = false;
    FogSettings m_LeavesFog;
    IDirect3DTexture9* m_pHelpSprites[4] = {};
    RECT m_EnterRect = {}, m_MouseRect = {};
    QualityConditions m_Quality;
    std::vector<Tuning::BindingId> m_Bindings;
    // UpdateFrame's settings, read once (one application a process), and its one-time steps.
    bool m_bFirstUpdateDone = false;
    int m_nMusicVolume = 0;
    bool m_bUsePlaylistRead = false;
    int m_nUsePlaylist = 0;
    bool m_bMusicStartPending = true;
    bool m_bAmbientSoundStarted = false;

    // Cameras.
    CNoiseTranslation m_CameraTranslationNoise;
    CNoiseRotation m_CameraRotationNoise;
    CameraTracker m_CameraTracker;
    bool m_bStaticCamera = false;
    std::map<std::string, float> m_RecordedFovs;  // the field of view each camera first had
    // Creatures. The scenes hold their modifiers: ReleaseScene drops the scenes first.
    SeaCreatures m_Creatures{&m_Tuning};
    SharkCandidates m_SharkCandidates{&m_Creatures.GetSharkFlock()};
};

// Runs the renderer's application: Create, then Run when Create succeeded, then the teardown of
// the device, the Direct3D object and the window (each may be missing), then destroys it. The
// exit code: when Create failed, its StartExitCode (0 for most failures), else Run's result.
int RunRendererApplication(std::unique_ptr<CScreensaverApp> application, HINSTANCE instance);

// --- Material variables written by the product's set-up steps ---
// Into the material's selected technique; silently nothing when the technique or variable is
// missing or the switch below is off.
void SetMaterialVector(Material* material, const std::string& name, float x, float y, float z, float w);
// Into the material's own technique.
void SetMaterialLocalVector(Material* material, const std::string& name, float x, float y, float z, float w);
void SetMaterialScalar(Material* material, const std::string& name, float value);
void SetMaterialLocalScalar(Material* material, const std::string& name, float value);
// The process-wide switch of the four setters (on at start).
void SetMaterialVariableUpdates(bool on);
bool GetMaterialVariableUpdates();

// The product's colour of three tuning floats: each channel truncate(c * 255) kept to its low
// 8 bits (values above 1 wrap), alpha 0xFF.
D3DCOLOR WrappingColor(float r, float g, float b);

// A playlist entry's music-player kind: an Ogg stream only for a final lower-case "ogg", the
// media player for everything else.
int PlaylistTrackKind(const std::string& path);

// Writes the transposed view matrix of the camera into the material's "CausticViewMatrix"; a
// material without a technique is skipped.
void SetCausticViewMatrix(Material* material, Camera* camera);
