// The scene loading sequence: two scenes, the four packs, the quality conditions, and every
// set-up step in its fixed order, each after its own log line.
#include <boost/regex.hpp>

#include "AppCommon/HardwareDefaults.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/StateManager.h"
#include "Engine/DXUtil.h"
#include "PlanktonParticleSystem/ParticleSystem.h"
#include "Product/PelagorApp.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scene/SceneLightList.h"
#include "Utils/Log.h"
#include "platform/DeviceWarmUp.h"

namespace {

constexpr const char* kMainPacks[] = {"Ocean.SSS", "Ocean_floor.SSS"};
constexpr const char* kUnitsPacks[] = {"Units.SSS", "Pelagor_Shark.SSS"};
// The sounds report their loading through the same progress handler.
constexpr unsigned kSoundLoadingSteps = 123;
// Wide enough that every object is in view while its resources are made.
constexpr float kWarmUpFov = 3.14f;
// The plankton is already spread out in the first frame.
constexpr int kPlanktonWarmUpSteps = 20;
constexpr float kPlanktonWarmUpStep = 1.0f;

void Log(const char* line) { LogMessage(GetMainLog(), "%s", line); }

int IntSetting(Node& settings, const char* name) { return settings.Get(name).AsInt(); }

// The geometry objects of a scene whose whole name matches the pattern, in registry order.
std::vector<GeomObject*> GeometryMatching(Scene& scene, const boost::regex& pattern) {
    std::vector<GeomObject*> found;
    for (const auto& [name, object] : scene.GetObjects())
        if (object && object->GetType() == Object::TypeGeometry && boost::regex_match(name, pattern))
            found.push_back(static_cast<GeomObject*>(object));
    return found;
}

}  // namespace

HRESULT CPelagorApp::LoadScene() {
    if (!m_bWallpaperMode) LoadHelpSprites();
    m_pMainScene = new Scene(m_pd3dDevice);
    m_pUnitsScene = std::make_unique<Scene>(m_pd3dDevice);
    Scene& main = *m_pMainScene;
    Scene& units = *m_pUnitsScene;
    m_Creatures.SetScenes(&units, &main);
    Log("Loading scene...\n");
    // A close asked for during a step ends the program before the next one starts.
    auto step = [this](const char* line) {
        EndIfClosedWhileLoading();
        Log(line);
    };

    m_Quality = ChooseQuality(IntSetting(m_Settings, "GraphicsQuality"), PixelShaderNumber(m_Caps.PixelShaderVersion));
    m_bFullSizeTextures = m_Quality.highQualityTextures;
    m_bHighDetailEffects = m_Quality.highDetailEffects;
    m_bHighQualityWater = m_Quality.highQualityWater;
    m_bGlow = m_Quality.glow;
    m_bPlankton = m_Quality.plankton;

    unsigned total = 0;
    for (const char* pack : kMainPacks) {
        total += main.ParseScenePack(pack);
        EndIfClosedWhileLoading();
    }
    for (const char* pack : kUnitsPacks) {
        total += units.ParseScenePack(pack);
        EndIfClosedWhileLoading();
    }
    if (IntSetting(m_Settings, "DisableSound") == 0) total += kSoundLoadingSteps;
    m_nLoadingTotal = total;

    if (!m_bHighDetailEffects) {
        Material::DisableMapId(MapBump);
        Material::DisableMapId(MapEnvironmentAlpha);
    }
    for (const char* pack : kMainPacks) main.LoadScene(pack, this);
    main.BindTuning(&m_Tuning, "Scene.");
    for (const char* pack : kUnitsPacks) units.LoadScene(pack, this);
    units.BindTuning(&m_Tuning, "Scene.");
    // Both scenes light their objects with the lights of all four packs.
    units.SetLightList(main.GetLightList());
    const std::vector<Scene*> scenes = {&main, &units};

    step("InitCameras\n");
    InitCameras();
    BindColours();
    step("InitSharkss\n");
    InitSharkFlock();
    step("InitSharkFishes\n");
    InitSharkFishes();
    step("InitPilotFishes\n");
    InitPilotFishes();
    InitLights();
    if (m_bHighDetailEffects) InitEffectParameters(scenes);

    // Colour-bleed helpers of the creature packs are never drawn.
    for (GeomObject* object : GeometryMatching(units, boost::regex(".*colorbleed.*"))) {
        units.RemoveObject(object);
        delete object;
    }
    m_pMaterialEffectUpdate = std::make_unique<MaterialEffectUpdate>(&m_Tuning, this);

    step("InitCaustic\n");
    InitCaustic();
    if (m_bHighDetailEffects) {
        step("Init caustic rock\n");
        InitCausticRock();
    }
    step("InitWater\n");
    *m_Tuning.GetValuePtr("Water.UseTechnique") = m_bHighQualityWater ? 0.0f : 1.0f;
    m_Ocean.Init(&m_Tuning, &main);
    step("InitSunRays\n");
    InitSunRays();
    if (m_bPlankton) {
        step("Init plankton\n");
        InitPlankton();
    }
    step("Init boids\n");
    InitBoids();
    step("InitAmbientControl\n");
    InitAmbientControl();
    step("InitLeaves\n");
    InitLeaves();
    if (m_bGlow && *m_Tuning.GetValuePtr("Glow.NumAdds") > 0) {
        step("InitGlow\n");
        InitGlow();
    }
    PrepareSceneResources(scenes);
    step("Init sounds\n");
    InitSounds();
    if (m_bHighDetailEffects) {
        step("Init fog settings\n");
        InitDepthFog();
    }
    return S_OK;
}

void CPelagorApp::InitSunRays() {
    m_pSunRays = std::make_unique<OceanSunRaySystem>();
    m_pSunRays->Init(m_pMainScene, &m_Tuning, "Caustic");
}

void CPelagorApp::InitPlankton() {
    m_pPlankton = std::make_unique<CParticleSystem>();
    if (m_pPlanktonTexture) m_pPlanktonTexture->Release();
    m_pPlanktonTexture = DXUtil::CreateTextureFromStorage("Plankton01.tga");
    m_pPlankton->GetRenderer()->SetTexture(m_pPlanktonTexture);
    CObjectParticleEmitter* emitter = m_pPlankton->GetEmitter();
    emitter->SetObject(m_pMainScene->GetGeomObject("bb_Ray01"));
    emitter->SetDirection({0, 0, -1});
    m_pPlankton->BindTuning("Plankton", &m_Tuning);
    m_pPlankton->GetRenderer()->SetCamera(m_pMainScene->GetCurrentCamera());
    for (int step = 0; step < kPlanktonWarmUpSteps; ++step) m_pPlankton->Update(kPlanktonWarmUpStep);
}

void CPelagorApp::BindColours() {
    m_Bindings.push_back(m_Tuning.BindChange3("Fog.ColorR", "Fog.ColorG", "Fog.ColorB",
                                              [this](float r, float g, float b) { OnFogColor(r, g, b); }));
    m_Bindings.push_back(m_Tuning.BindChange("MipMapLODBias", [this](float value) { OnMipMapLodBias(value); }));
    m_Bindings.push_back(m_Tuning.BindChange3("Ambient.r", "Ambient.g", "Ambient.b",
                                              [this](float r, float g, float b) { OnAmbientColor(r, g, b); }));
}

void CPelagorApp::PrepareSceneResources(const std::vector<Scene*>& scenes) {
    const boost::regex all(".*");
    // Tangent frames first: each gives its mesh new buffers, and the shared buffers they join are
    // then made once, at the first draw, instead of again at every mesh with a bump map.
    for (Scene* scene : scenes)
        for (GeomObject* object : GeometryMatching(*scene, all)) {
            // Choosing a mesh's technique compiles its effect: a close must not wait for all.
            EndIfClosedWhileLoading();
            for (Mesh* mesh : object->GetMeshes()) mesh->EnsureTangents();
        }
    Camera* camera = m_pMainScene->GetCurrentCamera();
    const float fov = camera ? camera->GetFov() : 0.0f;
    if (camera) camera->SetFov(kWarmUpFov);
    CStateManager* states = GetStateManager();
    m_pd3dDevice->BeginScene();
    states->PushStates();
    {
        // The device draws the first draw of each kind; the others only make their resources.
        platform::DeviceWarmUp warmUp(m_pd3dDevice);
        states->SetRenderState(D3DRS_COLORWRITEENABLE, 7);  // as the frame draws its scenes
        ApplySceneStates();
        for (Scene* scene : scenes) {
            if (camera) scene->SetCurrentCamera(camera);  // the frame's camera draws both scenes
            scene->BeginDrawing();
            for (GeomObject* object : GeometryMatching(*scene, all)) {
                EndIfClosedWhileLoading();
                const bool visible = object->IsVisible();
                object->SetVisible(true, false);
                for (unsigned i = 0; i < object->GetMeshes().size(); ++i) {
                    Mesh* mesh = object->GetMeshes()[i];
                    const bool culling = mesh->GetBoxCulling();
                    mesh->SetBoxCulling(false);
                    object->GetPart(i)->Render();  // with the part's blending, as the frame draws it
                    mesh->SetBoxCulling(culling);
                }
                object->SetVisible(visible, false);
            }
        }
    }
    states->PopStates();
    if (camera) camera->SetFov(fov);
    m_pd3dDevice->EndScene();
}
