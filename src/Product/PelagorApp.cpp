// The product's object: its names, its defaults, and how the renderer's entry point runs it.
#include "Product/PelagorApp.h"

#include <utility>

#include "Creatures/BoidFlock.h"
#include "Creatures/Obstacle.h"
#include "AppCommon/HardwareDefaults.h"
#include "Engine/Material.h"
#include "PlanktonParticleSystem/ParticleSystem.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"

namespace {

// The product's own defaults, after the frame's and the hardware's.
const std::pair<const char*, int> kProductDefaults[] = {
    {"MusicVolumePercentage", 50},     {"SoundsVolumePercentage", 80},
    {"CameraRockingPercentage", 100},  {"CameraRockingPercentageWallpaper", 100},
    {"UseStaticCamera", 0},            {"UseStaticCameraWallpaper", 1},
};

// The shell's message that makes the desktop redraw its wallpaper.
constexpr UINT kProgmanRefreshMessage = 0x052C;

// Steps 3 to 6 of the entry point's end; each piece may be missing.
void ReleaseDeviceAndWindow(CScreensaverApp& app) {
    if (app.m_pd3dDevice && app.m_bRestoreBeforeRelease) app.m_pd3dDevice->Reset(&app.m_PresentParams);
    if (app.m_hWnd) {
        ShowWindow(app.m_hWnd, SW_HIDE);
        UpdateWindow(app.m_hWnd);
    }
    // The desktop window the wallpaper lived in shows its own picture again.
    if (app.m_bDesktopChild)
        if (HWND progman = FindWindowA("Progman", "Program Manager"))
            SendMessageA(progman, kProgmanRefreshMessage, 13, 1);
    LogMessage(GetMainLog(), "Release m_pd3dDevice\n");
    if (app.m_pd3dDevice) app.m_pd3dDevice->Release();
    app.m_pd3dDevice = nullptr;
    LogMessage(GetMainLog(), "Release m_pD3D\n");
    if (app.m_pD3D) app.m_pD3D->Release();
    app.m_pD3D = nullptr;
}

}  // namespace

CPelagorApp::CPelagorApp(const std::string& commandLine) : CScreensaverApp(commandLine) {
    m_strAppName = "Pelagor";
    m_strFullName = m_strAppName + " 3D Screensaver";
    m_strWallpaperName = m_strAppName + " 3D Animated Wallpaper";
    m_strProductId = "pelagor";
    m_strVersion = "1.1";
    // The product draws for every shape of display itself: no widescreen-emulation key.
    m_bNoWidescreenKey = 1;
}

CPelagorApp::~CPelagorApp() {
    if (m_pPlanktonTexture) m_pPlanktonTexture->Release();
    ReleaseHelpSprites();
}

CPelagorApp::QualityConditions CPelagorApp::ChooseQuality(int q, int ps) {
    QualityConditions c;
    c.highQualityTextures = q >= 2;
    c.highDetailEffects = ps >= 20 && q >= 3;
    c.highQualityWater = ps >= 20 && q >= 2;
    c.glow = ps >= 20 && q >= 4;
    c.plankton = q >= 1;
    return c;
}

void CPelagorApp::SetDefaultSettings() {
    CScreensaverApp::SetDefaultSettings();
    HardwareFacts facts;
    facts.videoMemoryBytes = GetVideoMemory();
    facts.pixelShader = PixelShaderNumber(m_Caps.PixelShaderVersion);
    facts.vendorId = m_Adapters[0].d3dAdapterIdentifier.VendorId;
    facts.maxTextureWidth = m_Caps.MaxTextureWidth;
    WriteHardwareDefaults(m_Settings, ChooseHardwareDefaults(facts));
    for (const auto& [name, value] : kProductDefaults) m_Settings.Get(name) = Node::Value(value);
}

void CPelagorApp::ReleaseScene() {
    // The units scene goes before the main scene and the buffer managers its meshes draw from
    // (the frame deletes those next); its objects' ambient bindings go with it.
    for (Tuning::BindingId id : m_Bindings) m_Tuning.Unbind(id);
    m_Bindings.clear();
    for (const auto& [light, ids] : m_LightBindings) {
        m_Tuning.Unbind(ids.first);
        m_Tuning.Unbind(ids.second);
    }
    m_LightBindings.clear();
    // The observer's callbacks and the seaweed hold the scenes' materials and objects.
    m_pMaterialEffectUpdate.reset();
    m_pLeavesManager.reset();
    m_LeavesGroups.clear();
    m_bGlowReady = false;
    m_pGlow.reset();
    m_pBlackSkin.reset();
    ReleaseHelpSprites();
    // The frame frees the sounds next; the ambient one is among them.
    m_pAmbientSound = nullptr;
    // The plankton's buffers come from the frame's managers, deleted next.
    m_pPlankton.reset();
    if (m_pPlanktonTexture) m_pPlanktonTexture->Release();
    m_pPlanktonTexture = nullptr;
    m_pSunRays.reset();
    m_pUnitsScene.reset();
}

int RunRendererApplication(std::unique_ptr<CScreensaverApp> application, HINSTANCE instance) {
    // Whatever happens in Create or Run, the device, the window and the object go.
    struct Teardown {
        std::unique_ptr<CScreensaverApp>& app;
        ~Teardown() {
            ReleaseDeviceAndWindow(*app);
            if (app->m_hWnd) DestroyWindow(app->m_hWnd);
            app->m_hWnd = nullptr;
            app.reset();
        }
    } teardown{application};
    if (FAILED(application->Create(instance))) return int(application->StartExitCode());
    return application->Run();
}
