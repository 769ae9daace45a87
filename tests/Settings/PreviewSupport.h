#pragma once
// What the preview tests share: a host window standing in for the display settings' small
// monitor, and the marks of the preview picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/Testing.h"
#include "platform/Win32.h"

namespace pelagor::test {

// The picture's corner tab: orange (255, 158, 26), 14 x 14 of its 152 x 112 pixels.
inline bool IsTab(uint32_t argb) {
    const int r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF), b = int(argb & 0xFF);
    return std::abs(r - 255) < 40 && std::abs(g - 158) < 40 && std::abs(b - 26) < 50;
}

// Where the tab ends once the picture is stretched to the surface: a little inside and a little
// outside of its stretched edge.
inline void ExpectUprightAndStretched(const platform::testing::WindowSurface& s) {
    const int tabRight = s.width * 14 / 152, tabBottom = s.height * 14 / 112;
    EXPECT_TRUE(IsTab(s.At(2, 2))) << std::hex << s.At(2, 2);
    EXPECT_TRUE(IsTab(s.At(tabRight - 2, tabBottom - 2))) << "the tab is not stretched with the picture";
    EXPECT_FALSE(IsTab(s.At(tabRight + 3, tabBottom + 3))) << "the tab is larger than the stretched picture's";
    for (auto [x, y] : {std::pair{2, s.height - 3}, std::pair{s.width - 3, 2}, std::pair{s.width - 3, s.height - 3}})
        EXPECT_FALSE(IsTab(s.At(x, y))) << "the corner tab at " << x << "," << y << ": flipped or mirrored";
    // Light comes from above: the water near the top is brighter than the floor's dark edge.
    auto brightness = [&](int x, int y) { return ((s.At(x, y) >> 16) & 0xFF) + ((s.At(x, y) >> 8) & 0xFF) + (s.At(x, y) & 0xFF); };
    EXPECT_GT(brightness(s.width / 2, 4), brightness(s.width / 2, s.height * 3 / 4));
}

inline LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A top-level window of 200 x 150 client pixels, as the display settings' monitor would be.
inline HWND CreateHost() {
    static const ATOM atom = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "PreviewTestHost";
        return RegisterClassA(&wc);
    }();
    EXPECT_NE(atom, 0);
    return CreateWindowExA(0, "PreviewTestHost", "Monitor", WS_POPUP | WS_VISIBLE, 40, 30, 200, 150, nullptr, nullptr,
                           nullptr, nullptr);
}

}  // namespace pelagor::test
