#pragma once
// Golden-image checks for the drawing back end, against the PNGs in tests/platform/golden.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/GoldenPicture.h"
#include "common/TempFolders.h"
#include "platform/Direct3D9.h"
#include "platform/Testing.h"

namespace pelagor::test {

inline ::testing::AssertionResult MatchesGolden(const Picture& picture, const std::string& name, int tolerance = 3) {
    return MatchesGoldenIn(PELAGOR_GOLDEN_DIR, picture, name, tolerance);
}

// A device that rasterises, with a small windowed back buffer and a D24S8 depth surface.
class GoldenImageTest : public PelagorTest {
protected:
    void SetUp() override;
    void TearDown() override;
    Picture BackBuffer();

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    static constexpr UINT kWidth = 64, kHeight = 64;
};

}  // namespace pelagor::test
