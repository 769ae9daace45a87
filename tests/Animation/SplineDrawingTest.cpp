/*
 * Draws a curve segment, a spline direction and a plain line on the fixture's device, then counts
 * the DrawPrimitiveUP entries in its list of calls. ClearCalls comes before each batch so that
 * earlier calls do not enter the count.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Animation/Spline.h"
#include "Graphics/DeviceFixture.h"

namespace {
class SplineDrawingTest : public pelagor::test::DeviceTest {
protected:
    // rfind starting at 0 can match only at the front, so this counts by prefix and a call text
    // with arguments after the name still counts.
    size_t Count(const std::string& prefix) const {
        const auto calls = Calls();
        return size_t(std::count_if(calls.begin(), calls.end(),
                                    [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
};

TEST_F(SplineDrawingTest, DirectDrawingDrawsLinesInsideAStateScope) {
    CatmullRomSegment segment;
    segment.Set(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(10, 0, 0));
    const DWORD factor = m_cache->GetRenderState(D3DRS_TEXTUREFACTOR);
    ClearCalls();
    segment.DrawDirect(D3DXCOLOR(1.f, 0.f, 0.f, 1.f), 8);
    EXPECT_EQ(1u, Count("DrawPrimitiveUP"));
    EXPECT_EQ(factor, m_cache->GetRenderState(D3DRS_TEXTUREFACTOR));  // the scope put it back

    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(10, 0, 0));
    // Three draws follow, and the one at distance -1 adds no call, which leaves two.
    ClearCalls();
    spline.DrawDirection(5.f, 2.f, D3DXCOLOR(0.f, 1.f, 0.f, 1.f));
    spline.DrawDirection(-1.f, 2.f, D3DXCOLOR(0.f, 1.f, 0.f, 1.f));  // off the curve: nothing
    DrawDeviceLine(m_device, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(2u, Count("DrawPrimitiveUP"));
}
}  // namespace
