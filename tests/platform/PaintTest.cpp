// Painting: when WM_PAINT is due, the surface BeginPaint gives, and shared frames that cannot be
// trusted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace {

using pelagor::test::PelagorTest;

// Only PaintingProc raises this count. DispatchDue reports differences, so earlier paints do not
// disturb a test.
int g_paints = 0;

LRESULT CALLBACK PaintingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) return DefWindowProcA(hwnd, msg, wParam, lParam);
    ++g_paints;
    PAINTSTRUCT paint;
    // BeginPaint validates the window. Without it WM_PAINT would stay due, and DispatchDue would
    // receive it again and again.
    EXPECT_NE(BeginPaint(hwnd, &paint), nullptr);
    EndPaint(hwnd, &paint);
    return 0;
}

// Dispatches what is due now; the number of WM_PAINT among it.
int DispatchDue() {
    const int before = g_paints;
    MSG msg;
    // The limit of 100 ends the loop even if a window never stops being due, so such an error
    // shows as a wrong count and not as a hang.
    for (int i = 0; i < 100 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageA(&msg);
    return g_paints - before;
}

using PaintTest = PelagorTest;

TEST_F(PaintTest, PaintIsDueOnFirstShowAndAfterInvalidateOnce) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PaintingProc;
    wc.lpszClassName = "PaintTestWindow";
    ASSERT_NE(RegisterClassA(&wc), 0);
    // Without WS_VISIBLE the window starts hidden. WS_POPUP adds no border or caption, so the
    // surface is the full 64 by 48.
    const HWND hwnd = CreateWindowExA(0, "PaintTestWindow", "", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(DispatchDue(), 0) << "a hidden window paints";
    ShowWindow(hwnd, SW_SHOW);
    EXPECT_EQ(DispatchDue(), 1);
    ShowWindow(hwnd, SW_SHOW);
    EXPECT_EQ(DispatchDue(), 0) << "showing a shown window paints again";
    // Two invalidations before any dispatch merge into one pending paint.
    InvalidateRect(hwnd, nullptr, FALSE);
    InvalidateRect(hwnd, nullptr, FALSE);
    EXPECT_EQ(DispatchDue(), 1);

    platform::testing::WindowSurface surface;
    ASSERT_TRUE(platform::testing::ReadWindowSurface(hwnd, &surface));
    EXPECT_EQ(surface.width, 64);
    EXPECT_EQ(surface.height, 48);
    // Two paints have happened by now, one at the first show and one after the invalidations.
    EXPECT_EQ(surface.frame, 2u);
    DestroyWindow(hwnd);
    EXPECT_FALSE(platform::testing::ReadWindowSurface(hwnd, &surface));
    // The class can be unregistered only once its last window is destroyed.
    UnregisterClassA("PaintTestWindow", nullptr);
}

// Another process's frames are read from a file of the runtime folder: one whose header does
// not describe it is no frame, never a read past its end.
TEST_F(PaintTest, BrokenSharedFramesReadAsNone) {
    // Six 4-byte fields and three 8-byte ones make 48 bytes without padding. The file pads this to
    // 64 before the pixels start.
    struct Header {
        uint32_t magic, width, height, latest, retired, reserved;
        uint64_t frames[3];
    };
    const uint32_t kMagic = 0x46525350;
    struct Case {
        const char* what;
        Header header;
        size_t pixelBytes;
    };
    // 3 * 64 bytes are three slots of 4 by 4 pixels at four bytes each. At 64 by 64 a single slot
    // would need 16384 bytes, far more than the file has. With three slots the valid indices are 0
    // to 2, so index 3 is out of range.
    const Case cases[] = {
        {"no header", {}, 0},
        {"wrong magic", {0x12345678, 4, 4, 4, 0, 0, {1, 1, 1}}, 3 * 64},
        {"slots larger than the file", {kMagic, 64, 64, 4, 0, 0, {1, 1, 1}}, 3 * 64},
        {"huge size", {kMagic, 0x7fffffff, 0x7fffffff, 4, 0, 0, {1, 1, 1}}, 3 * 64},
        {"slot index out of range", {kMagic, 4, 4, 3 | 4, 0, 0, {1, 1, 1}}, 3 * 64},
    };
    ASSERT_TRUE(platform::MakeFolders(platform::RuntimeFolder() + "/surfaces", 0700));
    uint32_t index = 1;
    for (const Case& c : cases) {
        // A window of some other process (process 1).
        const HWND hwnd = reinterpret_cast<HWND>(uintptr_t((1u << 10) | index++));
        // The file is named after the handle in eight hex digits: the first case has 1024 | 1,
        // which gives "00000401".
        char name[16];
        std::snprintf(name, sizeof name, "%08x", unsigned(uintptr_t(hwnd)));
        std::ofstream file(platform::RuntimeFolder() + "/surfaces/" + name, std::ios::binary);
        // The case without a header writes only 8 bytes, too few for the 48 a header takes.
        std::string bytes(reinterpret_cast<const char*>(&c.header), c.what == std::string("no header") ? 8 : sizeof c.header);
        bytes.resize(c.what == std::string("no header") ? 8 : 64, '\0');
        bytes.append(c.pixelBytes, '\x7f');
        file << bytes;
        // Closing flushes the stream, so ReadWindowSurface meets the complete file.
        file.close();
        platform::testing::WindowSurface surface;
        EXPECT_FALSE(platform::testing::ReadWindowSurface(hwnd, &surface)) << c.what;
    }
}

}  // namespace
