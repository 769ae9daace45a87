#pragma once
// Golden-image checks: a picture read back from a device is compared per pixel, with a small
// tolerance, to a PNG committed beside the tests. A missing golden image is written when
// PELAGOR_UPDATE_GOLDEN is set; a differing picture is written out (golden-failures/ in the
// working folder) for a look beside its golden one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Direct3D9.h"

namespace pelagor::test {

struct Picture {
    UINT width = 0, height = 0;
    std::vector<uint32_t> argb;  // top row first
};

// The render target's texels through GetRenderTargetData.
Picture ReadTarget(IDirect3DDevice9* device, IDirect3DSurface9* target);
// The back buffer, every pixel opaque (what a window would show; its alpha means nothing there).
Picture ReadBackBufferOpaque(IDirect3DDevice9* device);
// A swap chain's front buffer, of the given size (the display's), through GetFrontBufferData;
// empty when it cannot be read.
Picture ReadFrontBuffer(IDirect3DSwapChain9* chain, UINT width, UINT height);
// The device's own swap chain's.
Picture ReadFrontBuffer(IDirect3DDevice9* device, UINT width, UINT height);
// Writes the picture as a PNG (its folder made), for pictures a person looks at.
bool WritePicturePng(const std::string& path, const Picture& picture);
// Compares with <folder>/<name>.png; the failure message says where the actual picture went.
::testing::AssertionResult MatchesGoldenIn(const std::string& folder, const Picture& picture, const std::string& name,
                                           int tolerance = 3);

}  // namespace pelagor::test
