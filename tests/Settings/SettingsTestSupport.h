#pragma once
// The settings tests' fixture: fresh folders, the default Direct3D hooks and no usage client left
// from an earlier test.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppCommon/RegistryUtils.h"
#include "Settings/SettingsDlg.h"
#include "common/TempFolders.h"
#include "platform/Testing.h"

namespace pelagor::test {

class SettingsTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        // Message boxes and shell requests recorded by an earlier test of the process are not ours.
        platform::testing::ResetShell();
        platform::testing::ResetDirect3D();
        GetSettingsAnalyticsClient().reset();
        // Usage statistics stay off unless a test wants them.
        Store("Software\\Quorvane", "DisableAnalytics", "1");
    }
    void TearDown() override {
        GetSettingsAnalyticsClient().reset();
        platform::testing::ResetDirect3D();
        PelagorTest::TearDown();
    }

    static void Store(const char* key, const char* name, const std::string& text) {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, name, text, true), S_OK);
    }
    static void StoreSetting(const char* name, const std::string& text) { Store(kSettingsKey, name, text); }
    static std::optional<std::string> Stored(const char* key, const char* name) {
        std::string text;
        if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, key, name, text, true))) return std::nullopt;
        return text;
    }
    static std::optional<std::string> StoredSetting(const char* name) { return Stored(kSettingsKey, name); }

    // The dialog object is large: the heap holds it.
    static std::unique_ptr<CSettingsDlg> NewDialog() { return std::make_unique<CSettingsDlg>(); }
};

// A virtual display with its own mode list.
inline platform::VirtualDisplay DisplayWithModes(std::vector<platform::VirtualDisplay::Mode> modes, UINT width = 1920,
                                                 UINT height = 1080, UINT bits = 32) {
    platform::VirtualDisplay d;
    d.width = width;
    d.height = height;
    d.bitsPerPixel = bits;
    d.modes = std::move(modes);
    return d;
}

// Places displays side by side as the environment's description does.
inline std::vector<platform::VirtualDisplay> SideBySide(std::vector<platform::VirtualDisplay> displays) {
    LONG left = 0;
    for (auto& d : displays) {
        d.area = {left, 0, left + LONG(d.width), LONG(d.height)};
        left += LONG(d.width);
    }
    return displays;
}

}  // namespace pelagor::test
