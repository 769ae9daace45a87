#pragma once
// Golden-image checks for the drawing back end, against the PNGs in the suite's golden folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/GoldenPicture.h"
#include "common/SuiteFolders.h"
#include "common/TempFolders.h"
#include "platform/Direct3D9.h"
#include "platform/Testing.h"

namespace pelagor::test {

inline ::testing::AssertionResult MatchesGolden(const Picture& picture, const std::string& name, int tolerance = 3) {
    return MatchesGoldenIn(SuiteGoldenFolder(), picture, name, tolerance);
}

// A device that rasterises, with a small windowed back buffer and a D24S8 depth surface. A
// fixture that needs a bigger picture passes its size.
class GoldenImageTest : public PelagorTest {
protected:
    GoldenImageTest() = default;
    GoldenImageTest(UINT width, UINT height) : m_width(width), m_height(height) {}

    void SetUp() override;
    void TearDown() override;
    Picture BackBuffer();

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    static constexpr UINT kWidth = 64, kHeight = 64;
    const UINT m_width = kWidth, m_height = kHeight;
};

}  // namespace pelagor::test
