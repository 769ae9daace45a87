// The product's defaults: the hardware rule's table and what SetDefaultSettings writes.
#include <gtest/gtest.h>

#include "AppCommon/HardwareDefaults.h"
#include "ProductTestSupport.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

// The constant is 64-bit so that products such as 512 * kMiB are worked out in UINT64, the type of
// the byte counts in the table.
constexpr UINT64 kMiB = 1 << 20;

// Several rows sit on either side of a limit. With vendor 0x1002 and shader 2.0, 128 MiB gives
// quality 2 without the desktop's size, while 129 MiB gives quality 3 with it.
TEST(HardwareDefaultsTest, QualityAndModeByHardware) {
    struct Case {
        const char* name;
        DWORD vendor;
        // Major version times ten plus minor, the form PixelShaderNumber returns: 14 stands for
        // 1.4.
        int ps;
        UINT64 bytes;
        DWORD maxTexture;
        // Filled by position: quality, desktop-size flag, width, height, format.
        HardwareDefaults expected;
    } cases[] = {
        {"nvidia 2.0, 512 MiB, narrow textures", 0x10DE, 20, 512 * kMiB, 4096, {3, 1, 1024, 768, 22}},
        {"nvidia 2.0, 512 MiB, wide textures", 0x10DE, 20, 512 * kMiB, 8192, {4, 1, 1024, 768, 22}},
        {"ati 2.0, 128 MiB", 0x1002, 20, 128 * kMiB, 8192, {2, 0, 1024, 768, 22}},
        {"ati 2.0, 129 MiB", 0x1002, 20, 129 * kMiB, 8192, {3, 1, 1024, 768, 22}},
        {"nvidia 2.0, 64 MiB", 0x10DE, 20, 64 * kMiB, 8192, {1, 0, 1024, 768, 22}},
        {"other vendor 2.0, 512 MiB", 0x8086, 20, 512 * kMiB, 8192, {1, 0, 800, 600, 22}},
        {"other vendor 3.0, 512 MiB", 0x8086, 30, 512 * kMiB, 8192, {4, 1, 1024, 768, 22}},
        {"1.4, exactly 64 MiB", 0x8086, 14, 64 * kMiB, 2048, {0, 0, 800, 600, 22}},
        {"1.4, 65 MiB", 0x8086, 14, 65 * kMiB, 2048, {1, 0, 800, 600, 22}},
        {"1.4, 64 MiB and a little", 0x8086, 14, 64 * kMiB + 1000, 2048, {0, 0, 800, 600, 22}},
        {"1.3, 512 MiB", 0x8086, 13, 512 * kMiB, 2048, {0, 0, 800, 600, 22}},
        {"nvidia 3.0, 8 MiB", 0x10DE, 30, 8 * kMiB, 8192, {1, 0, 1024, 768, 23}},
        {"unknown memory", 0x10DE, 30, 0, 8192, {1, 0, 1024, 768, 23}},
        {"before the adapters are known", 0, 0, 0, 0, {0, 0, 800, 600, 23}},
    };
    for (const Case& c : cases) {
        // The argument takes memory first and vendor third, unlike the rows of the table, so the
        // fields can't be passed straight through in Case order.
        const HardwareDefaults d = ChooseHardwareDefaults({c.bytes, c.ps, c.vendor, c.maxTexture});
        // Comparing all five values as one vector shows the whole result when a row fails. The
        // outer parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ((std::vector<int>{d.graphicsQuality, d.useDesktopRes, d.modeWidth, d.modeHeight, d.modeFormat}),
                  (std::vector<int>{c.expected.graphicsQuality, c.expected.useDesktopRes, c.expected.modeWidth,
                                    c.expected.modeHeight, c.expected.modeFormat}))
            << c.name;
    }
    EXPECT_EQ(PixelShaderNumber(D3DPS_VERSION(2, 0)), 20);
    EXPECT_EQ(PixelShaderNumber(D3DPS_VERSION(1, 4)), 14);
}

using DefaultSettingsTest = ProductTest;

TEST_F(DefaultSettingsTest, FrameDefaultsThenHardwareThenTheProductsOwn) {
    CPelagorApp app("renderer.exe");
    app.m_Caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    // With 512 MiB and shader 2.0 on this vendor, 4096 gives quality 3; 8192 would give 4, as the
    // table's first two rows show.
    app.m_Caps.MaxTextureWidth = 4096;
    app.m_Adapters[0].d3dAdapterIdentifier.VendorId = 0x10DE;
    app.m_qwVideoMemory = 512 * kMiB;
    // A value set beforehand must not survive: SetDefaultSettings has to replace this 3 with 50.
    app.m_Settings.Get("MusicVolumePercentage") = Node::Value(3);
    app.SetDefaultSettings();
    const std::pair<const char*, int> expected[] = {
        {"GammaControl", 50},          {"GraphicsQuality", 3},        {"UseDesktopRes", 1},
        {"ModeWidth", 1024},           {"ModeHeight", 768},           {"ModeFormat", 22},
        {"MusicVolumePercentage", 50}, {"SoundsVolumePercentage", 80}, {"CameraRockingPercentage", 100},
        {"CameraRockingPercentageWallpaper", 100}, {"UseStaticCamera", 0}, {"UseStaticCameraWallpaper", 1},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(app.m_Settings.Get(name).AsInt(), value) << name;
}

// A software rasteriser's adapter has no video memory: the rule starts it at quality 1 (no glow)
// in a 1024x768 mode rather than at the desktop's size.
TEST_F(DefaultSettingsTest, ASoftwareRasteriserStartsLowWithoutTheGlow) {
    platform::VirtualDisplay software;
    software.description = "llvmpipe (LLVM 15.0.6, 256 bits)";
    software.videoMemoryMiB = 64;  // what the platform reports for one
    software.sharedMemoryMiB = 8192;
    // Set before the application is made. This test never writes m_qwVideoMemory, so the memory
    // size has to come from the display.
    platform::testing::SetDisplays({software});
    CPelagorApp app("renderer.exe");
    app.m_Caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    app.m_Caps.MaxTextureWidth = 8192;
    app.m_Adapters[0].d3dAdapterIdentifier.VendorId = software.vendorId;
    app.SetDefaultSettings();
    // The checks below read only stored settings and a static function, so the display is no
    // longer needed.
    platform::testing::ResetDirect3D();
    EXPECT_EQ(app.m_Settings.Get("GraphicsQuality").AsInt(), 1);
    EXPECT_EQ(app.m_Settings.Get("UseDesktopRes").AsInt(), 0);
    EXPECT_EQ(app.m_Settings.Get("ModeWidth").AsInt(), 1024);
    EXPECT_EQ(app.m_Settings.Get("ModeFormat").AsInt(), int(D3DFMT_X8R8G8B8));  // no 16-bit desktop
    // Links the stored quality to its effect: quality 1 has no glow even with shader 3.0, passed
    // here as 30.
    EXPECT_FALSE(CPelagorApp::ChooseQuality(1, 30).glow);
}

}  // namespace
}  // namespace pelagor::test
