// The framework's system queries: adapter identity and video memory of a monitor, and device
// cursors from icons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "Engine/FrameworkSystem.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// Keeps the low part of each character, which is enough for the plain ASCII ids compared here. The
// text must end with a zero.
std::string Narrow(const WCHAR* text) {
    std::string s;
    for (; *text; ++text) s += char(*text);
    return s;
}

// Displays share one size and differ in their left edge, so 0, 1280 and 2560 place them side by
// side without overlap.
platform::VirtualDisplay Display(LONG left, DWORD vendor, DWORD device, UINT mib) {
    platform::VirtualDisplay d;
    d.width = 1280;
    d.height = 1024;
    d.area = {left, 0, left + 1280, 1024};
    d.vendorId = vendor;
    d.deviceId = device;
    d.videoMemoryMiB = mib;
    return d;
}

class FrameworkSystemTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        // The virtual displays are state outside the fixture, so they are reset before and after
        // each test to keep one test's set from reaching another.
        pt::ResetDirect3D();
    }
    void TearDown() override {
        pt::ResetDirect3D();
        PelagorTest::TearDown();
    }
};

TEST_F(FrameworkSystemTest, AdapterIdAndVideoMemoryComeFromTheMonitorsAdapter) {
    platform::VirtualDisplay detached = Display(2560, 0x1002, 0x73BF, 64);
    // Off the desktop, this display yields no adapter, so its monitor fails in the same way as a
    // null one.
    detached.attachedToDesktop = false;
    pt::SetDisplays({Display(0, 0x10DE, 0x2484, 8192), Display(1280, 0x8086, 0x46A6, 256), detached});
    struct Case {
        HMONITOR monitor;
        HRESULT idResult;
        const char* id;
        HRESULT memoryResult;
        DWORD bytes;
    } cases[] = {
        // 8 GiB does not fit the 32-bit "AdapterRAM": it reads as 4 GiB - 1.
        {platform::VirtualDisplayMonitor(0), S_OK, "PCI\\VEN_10DE&DEV_2484&SUBSYS_00015050&REV_A1", S_OK, 0xFFFFFFFFu},
        {platform::VirtualDisplayMonitor(1), S_OK, "PCI\\VEN_8086&DEV_46A6&SUBSYS_00015050&REV_A1", S_OK, 256u << 20},
        {platform::VirtualDisplayMonitor(2), E_FAIL, "", E_FAIL, 0},
        {nullptr, E_FAIL, "", E_FAIL, 0},
    };
    for (const Case& c : cases) {
        // Zero filled, so Narrow finds an end even if the query writes nothing.
        std::vector<WCHAR> id(512, 0);
        EXPECT_EQ(GetAdapterDeviceId(c.monitor, id.data()), c.idResult);
        EXPECT_EQ(Narrow(id.data()), c.id);
        // A value no case expects, which shows that a failed query sets the result to 0 instead of
        // leaving it alone.
        DWORD bytes = 12345;
        EXPECT_EQ(GetVideoMemoryFromWMI(c.monitor, &bytes), c.memoryResult);
        EXPECT_EQ(bytes, c.bytes);
        // The diagnostics provider tells the same adapter's memory in MiB.
        bytes = 12345;
        // The MiB figure has to end in the same byte count. 8192 MiB is 2 to the power 33 bytes,
        // which would wrap to 0 in 32 bits, so it must be held at 0xFFFFFFFF.
        EXPECT_EQ(GetVideoMemoryFromDxDiag(c.monitor, &bytes), c.memoryResult);
        EXPECT_EQ(bytes, c.bytes);
    }
}

class CursorTest : public DeviceTest {};

TEST_F(CursorTest, MonochromeIconsGiveHalfTheirMaskHeightAndColourIconsTheirOwn) {
    // Monochrome 32 x 64: AND mask (transparent except the top-left pixel) above the XOR mask (white).
    std::vector<BYTE> mono(4 * 64, 0);
    // A row of 32 one-bit pixels takes 4 bytes, so the first 128 bytes are the AND mask and the
    // XOR mask begins at byte 128.
    for (int y = 0; y < 32; ++y) std::fill_n(&mono[size_t(4 * y)], 4, BYTE(0xFF));
    // 0x7F clears the highest bit, which is the leftmost pixel of the row.
    mono[0] = 0x7F;
    std::fill(mono.begin() + 4 * 32, mono.end(), BYTE(0xFF));
    HBITMAP mask = CreateBitmap(32, 64, 1, 1, mono.data());
    // FALSE makes this a cursor, so the hot spot (3, 4) counts. With no colour bitmap, the mask
    // holds both halves and the cursor is 32 high, not 64.
    ICONINFO monochrome = {FALSE, 3, 4, mask, nullptr};
    HICON monoIcon = CreateIconIndirect(&monochrome);
    ASSERT_NE(monoIcon, nullptr);

    std::vector<DWORD> colorPixels(16 * 16, 0x00336699);
    HBITMAP color = CreateBitmap(16, 16, 1, 32, colorPixels.data());
    // Rows of 16 one-bit pixels take 2 bytes. CreateBitmap copies the bits, so the temporary
    // vector may end with the statement.
    HBITMAP colorMask = CreateBitmap(16, 16, 1, 1, std::vector<BYTE>(2 * 16, 0).data());
    ICONINFO colored = {FALSE, 0, 0, colorMask, color};
    HICON colorIcon = CreateIconIndirect(&colored);

    ClearCalls();
    EXPECT_EQ(SetCursorFromIcon(m_device, monoIcon), S_OK);
    EXPECT_EQ(SetCursorFromIcon(m_device, colorIcon), S_OK);
    EXPECT_EQ(SetCursorFromIcon(m_device, reinterpret_cast<HICON>(LoadCursorA(nullptr, IDC_ARROW))), S_OK);
    // A null icon fails before a surface is made, which is why the list below holds three pairs of
    // calls for four attempts.
    EXPECT_EQ(SetCursorFromIcon(m_device, nullptr), E_FAIL);
    std::vector<std::string> cursorCalls;
    for (const std::string& call : Calls())
        if (call.rfind("CreateOffscreenPlainSurface", 0) == 0 || call.rfind("SetCursorProperties", 0) == 0)
            cursorCalls.push_back(call);
    // 21 is D3DFMT_A8R8G8B8 and 3 is D3DPOOL_SCRATCH. Each surface is created before the cursor is
    // set from it, with the icon's own hot spot.
    EXPECT_EQ(cursorCalls, (std::vector<std::string>{"CreateOffscreenPlainSurface(32,32,21,3)", "SetCursorProperties(3,4)",
                                                     "CreateOffscreenPlainSurface(16,16,21,3)", "SetCursorProperties(0,0)",
                                                     "CreateOffscreenPlainSurface(32,32,21,3)",
                                                     "SetCursorProperties(0,0)"}));
    // CreateIconIndirect copies the bitmaps, so the icons and the bitmaps are freed separately.
    // The arrow is a shared system cursor and is not destroyed.
    DestroyIcon(monoIcon);
    DestroyIcon(colorIcon);
    DeleteObject(mask);
    DeleteObject(color);
    DeleteObject(colorMask);
}

}  // namespace
}  // namespace pelagor::test
