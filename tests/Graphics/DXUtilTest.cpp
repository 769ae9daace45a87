// The engine's Direct3D utilities: textured rectangles, the gamma ramp, projection, textures
// from the storage and the application stopwatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "DeviceFixture.h"
#include "Engine/DXUtil.h"
#include "Graphics/DXUtilState.h"
#include "Utils/ProcessWideTesting.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// The gamma ramp and the stopwatch live in process-wide state that outlasts a single test, so both
// are reset before each one. The fake clock makes AdvanceClock the tests' way of passing time.
class DXUtilTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ResetProcessWide<TakenGammaRamp>();
        ResetProcessWide<AppStopwatchState>();
        pt::UseFakeClock(true);
    }
    // The rectangle buffers are dropped before the base TearDown, while the device still exists.
    void TearDown() override {
        pt::UseFakeClock(false);
        ResetProcessWide<AppStopwatchState>();
        ResetProcessWide<FrameRectBuffers>();
        DeviceTest::TearDown();
    }
    // Matches a whole entry of the call record, so the arguments must be spelled as the record
    // prints them: decimal, comma-separated, without spaces.
    bool Called(const std::string& call) const {
        const auto calls = Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

TEST_F(DXUtilTest, StopwatchStartsAtZeroPausesWhileStoppedAndRefusesASecondStart) {
    EXPECT_EQ(AppStopwatch(APPSW_GETTIME), 0.0f);
    // Time that passes before the first start must not be counted: the start below still returns
    // 0.
    pt::AdvanceClock(100.0);
    EXPECT_EQ(AppStopwatch(APPSW_START), 0.0f);
    EXPECT_FLOAT_EQ(AppStopwatch(APPSW_GETTIME), 0.0f);
    pt::AdvanceClock(2.0);
    EXPECT_NEAR(AppStopwatch(APPSW_GETTIME), 2.0f, 1e-3f);
    AppStopwatch(APPSW_STOP);
    // These 5 seconds fall in the pause. The reading stays at 2, and one more second after the
    // restart makes 3, not 8.
    pt::AdvanceClock(5.0);
    EXPECT_NEAR(AppStopwatch(APPSW_GETTIME), 2.0f, 1e-3f);
    AppStopwatch(APPSW_START);
    pt::AdvanceClock(1.0);
    EXPECT_NEAR(AppStopwatch(APPSW_GETTIME), 3.0f, 1e-3f);
    // A start while running would have moved the base by the whole counter.
    AppStopwatch(APPSW_START);
    EXPECT_NEAR(AppStopwatch(APPSW_GETTIME), 3.0f, 1e-3f);
    EXPECT_NE(NewLog().find("AppStopwatch: start refused"), std::string::npos);
    EXPECT_EQ(AppStopwatch(3), -1.0f);
}

TEST_F(DXUtilTest, GammaRampShiftsTheTakenRampAndKeepsTheFirstTwoEntries) {
    DXUtil::ApplyGammaRamp(m_device, DXUtil::LinearGammaLevel, 0.5f);
    D3DGAMMARAMP ramp;
    m_device->GetGammaRamp(0, &ramp);
    // The identity ramp i * 257 is taken as i * 256.
    EXPECT_EQ(ramp.red[0], 0);
    // Halving would give 128 here, so 256 shows that the entry was left alone. Entry 0 is 0 either
    // way.
    EXPECT_EQ(ramp.green[1], 256);
    // Each taken entry i * 256 times the level 0.5 is i * 128, for example 32640 for entry 255.
    for (int i : {2, 100, 255}) {
        EXPECT_EQ(ramp.red[i], WORD(i * 128)) << i;
        EXPECT_EQ(ramp.blue[i], WORD(i * 128)) << i;
    }
    // The second call starts from the taken copy, not from the halved ramp.
    DXUtil::ApplyGammaRamp(m_device, DXUtil::LinearGammaLevel, 1.0f);
    m_device->GetGammaRamp(0, &ramp);
    // Had the halved ramp been the source, this would read 25600 instead of 51200.
    EXPECT_EQ(ramp.red[200], 200 * 256);
    DXUtil::ApplyGammaRamp(m_device, DXUtil::PowerGammaLevel, 2.0f);
    m_device->GetGammaRamp(0, &ramp);
    // A power level of 2 raises the normalised entry to 1 / 2. Entry 64 is 16384, about a quarter
    // of 65535, whose square root is about a half, so the result is 32767 after truncation.
    EXPECT_EQ(ramp.red[64], WORD(int(65535.0 * std::pow(64 * 256 / 65535.0, 0.5))));
}

TEST_F(DXUtilTest, ProjectionMapsTheViewportAndMirrorsPointsBehindTheCamera) {
    D3DXMATRIX view, projection;
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&projection);
    // Vectors are rows here, so _34 carries z into w, and _44 = 0 removes the constant that the
    // identity would add.
    projection._34 = 1.0f;  // w = z
    projection._44 = 0.0f;
    m_cache->SetTransform(D3DTS_VIEW, &view);
    m_cache->SetTransform(D3DTS_PROJECTION, &projection);
    D3DVIEWPORT9 viewport = {10, 20, 320, 240, 0.0f, 1.0f};
    m_device->SetViewport(&viewport);
    const D3DXVECTOR3 p = DXUtil::ProjectToScreen(D3DXVECTOR3(1.0f, 1.0f, 2.0f));
    EXPECT_FLOAT_EQ(p.x, 240.0f);  // (0.5 * 0.5 + 0.5) * 320, no viewport offset
    // Screen y grows downwards, so the sign flips: (0.5 - 0.5 * 0.5) * 240 = 60.
    EXPECT_FLOAT_EQ(p.y, 60.0f);
    EXPECT_FLOAT_EQ(p.z, 2.0f);  // not divided
    // With w = -2 the divided x and y become -0.5, which lands on the opposite side of the centre:
    // (0.5 - 0.25) * 320 = 80 and (0.5 + 0.25) * 240 = 180.
    const D3DXVECTOR3 behind = DXUtil::ProjectToScreen(D3DXVECTOR3(1.0f, 1.0f, -2.0f));
    EXPECT_FLOAT_EQ(behind.x, 80.0f);
    EXPECT_FLOAT_EQ(behind.y, 180.0f);
}

TEST_F(DXUtilTest, TexturedRectSetsItsStatesAndPutsThemBack) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    const DWORD before = m_cache->GetRenderState(D3DRS_SRCBLEND);
    const RECT rect = {0, 0, 64, 32};
    ClearCalls();
    DXUtil::DrawTexturedRect(m_device, rect, texture, 0x80, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, TRUE, 0xFFFFFFFF);
    EXPECT_TRUE(Called("SetRenderState(60," + std::to_string(0x80000000u + 0x7F7F7F) + ")"));  // texture factor
    EXPECT_TRUE(Called("SetTextureStageState(1,1," + std::to_string(D3DTOP_BLENDCURRENTALPHA) + ")"));
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_SRCBLEND), before);
    EXPECT_EQ(m_cache->GetTextureStageState(1, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
    ClearCalls();
    DXUtil::DrawTexturedRectAlpha(m_device, rect, texture, 0xFF, true, TRUE, 0xFFFFFFFF);
    EXPECT_TRUE(Called("SetRenderState(60," + std::to_string(0xFF000000u) + ")"));
    // State 20 is the destination blend. ONE adds the rectangle to what is already on the target.
    EXPECT_TRUE(Called("SetRenderState(20," + std::to_string(D3DBLEND_ONE) + ")"));
    EXPECT_TRUE(Called("SetTextureStageState(0,1," + std::to_string(D3DTOP_SELECTARG1) + ")"));
    texture->Release();
}

TEST_F(DXUtilTest, MissingStorageFileGivesNoTextureAndCountsNothing) {
    const UINT total = m_cache->GetVideoMemoryTotal();
    EXPECT_EQ(DXUtil::CreateTextureFromStorage("no such texture.dds"), nullptr);
    EXPECT_EQ(DXUtil::CreateCubeTextureFromStorage("no such cube.dds"), nullptr);
    // The total must not move, as no texture was created that could later be subtracted again.
    EXPECT_EQ(m_cache->GetVideoMemoryTotal(), total);
}

}  // namespace
}  // namespace pelagor::test
