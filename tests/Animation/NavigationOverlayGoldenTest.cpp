// End to end: a hilly ground with a hole becomes a net, a route is smoothed round the hole, and
// the debug overlay draws both through the OpenGL back end.
#include <cmath>

#include "Animation/NavigationSurface.h"
#include "Animation/Path.h"
#include "Engine/DebugInfo.h"
#include "Engine/StateManager.h"
#include "FakeGround.h"
#include "GoldenImage.h"
#include "ReferenceDeviceTest.h"
#include "Utils/ProcessWideTesting.h"

namespace pelagor::test {
namespace {

constexpr UINT kSize = 320;

// Rolling hills over [0, 200] x [0, 200] with a round pit of no ground in the middle.
bool InPit(float x, float y) {
    const float dx = x - 100.f, dy = y - 100.f;
    return dx * dx + dy * dy <= 35.f * 35.f;
}

FakeGround HillyGroundWithHole() {
    return FakeGround(D3DXVECTOR3(0.f, 0.f, -20.f), D3DXVECTOR3(200.f, 200.f, 20.f), [](float x, float y, float* z) {
        *z = 10.f * std::sin(x / 30.f) + 10.f * std::cos(y / 35.f);
        return !InPit(x, y);
    });
}

class NavigationOverlayGoldenTest : public GoldenImageTest {
protected:
    NavigationOverlayGoldenTest() : GoldenImageTest(kSize, kSize) {}
    void SetUp() override {
        GoldenImageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        GetStateManager()->SetDevice(m_device);
        // The overlay keeps the buffers of the managers it first drew with, which an earlier test
        // (the font tests) may have replaced since: a fresh one for this device.
        ResetProcessWide<CDebugInfo>();
    }
    void TearDown() override {
        ResetProcessWide<CDebugInfo>();
        GetStateManager()->SetDevice(nullptr);
        GoldenImageTest::TearDown();
    }
    Picture DrawOverlay() {
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(100.f, -40.f, 230.f), at(100.f, 92.f, 0.f), up(0.f, 0.f, 1.f);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.85f, 1.f, 5.f, 1000.f);
        GetStateManager()->SetTransform(D3DTS_VIEW, &view);
        GetStateManager()->SetTransform(D3DTS_PROJECTION, &projection);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(8, 24, 48), 1.f, 0);
        m_device->BeginScene();
        GetDebugInfo()->Render();
        m_device->EndScene();
        return BackBuffer();
    }
};

TEST_F(NavigationOverlayGoldenTest, TheNetOfAHillyGroundAndARouteRoundItsHole) {
    FakeGround ground = HillyGroundWithHole();
    NavigationSurface surface;
    ASSERT_TRUE(surface.Generate(&ground, 20, 20));
    CPath path;
    path.SetSurface(&surface);
    const D3DXVECTOR3 start(15.f, 95.f, 0.f);
    ASSERT_TRUE(path.AddSurfacePoint(start, D3DXVECTOR3(185.f, 105.f, 0.f)));
    ASSERT_EQ(CPath::kSmoothed, path.GetKind());
    // The route keeps out of the pit.
    for (NetNode* node : path.GetRoute()) EXPECT_FALSE(InPit(node->GetX(), node->GetY()));
    surface.DrawDebug();
    path.DrawDebug();
    EXPECT_TRUE(MatchesGolden(DrawOverlay(), "navigation_net_and_route"));
}

}  // namespace
}  // namespace pelagor::test
