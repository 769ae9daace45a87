#pragma once
// Golden-image checks for the drawing back end: a picture read back from the device is compared
// per pixel, with a small tolerance, to a PNG committed beside the tests. A missing golden image
// is written when PELAGOR_UPDATE_GOLDEN is set; a differing picture is written out for a look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "platform/Direct3D9.h"
#include "platform/Testing.h"

namespace pelagor::test {

struct Picture {
    UINT width = 0, height = 0;
    std::vector<uint32_t> argb;  // top row first
};

// The render target's texels through GetRenderTargetData.
Picture ReadTarget(IDirect3DDevice9* device, IDirect3DSurface9* target);
// Compares with golden/<name>.png; the failure message says where the actual picture went.
::testing::AssertionResult MatchesGolden(const Picture& picture, const std::string& name, int tolerance = 3);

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
