#pragma once
// A small product on the screen-saver application, in the manner of the real one: it sets the
// product's names, adds its own defaults, clears the view and counts the frame's calls into it.
// The shell's tests and the test renderer program ("Test 3D Screensaver.exe") both use it.
#include <optional>
#include <string>
#include <utility>

#include "Screensaver/ScreensaverApp.h"

namespace pelagor::test {

class CTestScreensaver : public CScreensaverApp {
public:
    // withNames false leaves the frame's names and version as its constructor made them.
    explicit CTestScreensaver(const std::string& commandLine = "renderer.exe", bool withNames = true)
        : CScreensaverApp(commandLine) {
        if (!withNames) return;
        m_strAppName = "Pelagor";
        m_strFullName = m_strAppName + " 3D Screensaver";
        m_strWallpaperName = m_strAppName + " 3D Animated Wallpaper";
        m_strProductId = "pelagor";
        m_strVersion = "1.1";
    }

    HRESULT UpdateFrame() override {
        ++updates;
        return S_OK;
    }
    HRESULT LoadScene() override { return S_OK; }
    void ReleaseScene() override {}
    void RenderScene() override {
        ++renders;
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff203040, 1.0f, 0);
    }
    // The product's own values after the frame's.
    void SetDefaultSettings() override {
        CScreensaverApp::SetDefaultSettings();
        for (const auto& [name, value] : kProductDefaults) m_Settings.Get(name) = Node::Value(value);
    }
    std::string FindInstallPath(const std::string& fileName) override {
        return installPath ? *installPath : CScreensaverApp::FindInstallPath(fileName);
    }

    static constexpr std::pair<const char*, int> kProductDefaults[] = {
        {"SoundsVolumePercentage", 80}, {"MusicVolumePercentage", 50}, {"GraphicsQuality", 2}, {"UseDesktopRes", 1},
        {"ModeWidth", 1024},            {"ModeHeight", 768},           {"ModeFormat", D3DFMT_X8R8G8B8},
    };

    std::optional<std::string> installPath;
    int updates = 0, renders = 0;
};

}  // namespace pelagor::test
