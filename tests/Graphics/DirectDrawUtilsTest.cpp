// DirectDraw surface helpers and the bitmap writer over the platform's DirectDraw driver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/DirectDrawUtils.h"
#include "Utils/Log.h"
#include "common/TempFolders.h"
#include "platform/Testing.h"
#include "platform/testing/DirectDraw.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// MAKEFOURCC puts its first character in the lowest byte, so the letters read in order in memory
// and kUYVY is the number 0x59565955.
const DWORD kUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y'), kYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');

class DirectDrawUtilsTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        pt::ResetDirect3D();
        pt::ResetDirectDraw();
    }
    void TearDown() override {
        // The surface goes before the interface that made it, and both go before the driver is
        // reset, so no reference is released into a driver that has already been cleared.
        SAFE_RELEASE(m_surface);
        SAFE_RELEASE(m_dd);
        pt::ResetDirectDraw();
        pt::ResetDirect3D();
        PelagorTest::TearDown();
    }
    // Creates the interface on first use and returns the same one until m_dd is released. A test
    // can therefore set up displays or driver caps before the first call. The pointer stays owned
    // by the fixture, so callers must not release it.
    IDirectDraw7* DirectDraw() {
        if (!m_dd) {
            EXPECT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&m_dd), IID_IDirectDraw7, nullptr), DD_OK);
        }
        return m_dd;
    }
    IDirectDraw7* m_dd = nullptr;
    IDirectDrawSurface7* m_surface = nullptr;
};

// An alpha mask of 0 also leaves DDPF_ALPHAPIXELS off, so X8R8G8B8 and A8R8G8B8 differ in both
// mask and flags. Fields not set here stay zero, which the whole-structure comparison in the
// format test relies on.
DDPIXELFORMAT RgbFormat(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a) {
    DDPIXELFORMAT f = {};
    f.dwSize = sizeof f;
    f.dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
    f.dwRGBBitCount = bits;
    f.dwRBitMask = r;
    f.dwGBitMask = g;
    f.dwBBitMask = b;
    f.dwRGBAlphaBitMask = a;
    return f;
}

// Makes a surface in each format and reads the derived numbers back. The shift is the mask's
// lowest bit, the maximum is the largest channel value held to 255, and the loss is how many of 8
// bits the channel lacks. Green in R5G6B5 has mask 0x07E0: shift 5, six bits, so maximum 63 and
// loss 8 - 6 = 2. A missing alpha channel gives shift 0, maximum 0 and loss 8.
TEST_F(DirectDrawUtilsTest, PixelFormatShiftsMaximaAndLosses) {
    struct Case {
        const char* name;
        DDPIXELFORMAT format;
        BYTE shift[4], max[4], loss[4], bytes;
    } cases[] = {
        {"X8R8G8B8", RgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0), {16, 8, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 8}, 4},
        {"R5G6B5", RgbFormat(16, 0xF800, 0x07E0, 0x001F, 0), {11, 5, 0, 0}, {31, 63, 31, 0}, {3, 2, 3, 8}, 2},
        {"A8R8G8B8", RgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), {16, 8, 0, 24}, {255, 255, 255, 255},
         {0, 0, 0, 0}, 4},
        // Ten-bit channels lose nothing (8 - 10 must not wrap to 254).
        {"A2R10G10B10", RgbFormat(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000), {20, 10, 0, 30}, {255, 255, 255, 3},
         {0, 0, 0, 6}, 4},
    };
    for (const Case& c : cases) {
        // The create call writes a new pointer into m_surface, so the previous round's surface has
        // to be released first or its reference would leak.
        SAFE_RELEASE(m_surface);
        ASSERT_EQ(CreateDirectDrawSurface(DirectDraw(), DDSO_OFFSCREEN, 8, 4, 0, &c.format, &m_surface), DD_OK) << c.name;
        SurfacePixelFormat f;
        ASSERT_EQ(GetSurfacePixelFormat(m_surface, &f), DD_OK) << c.name;
        // Collected as red, green, blue, alpha to line up with the order of the table's arrays.
        const BYTE shift[4] = {f.redShift, f.greenShift, f.blueShift, f.alphaShift};
        const BYTE max[4] = {f.redMax, f.greenMax, f.blueMax, f.alphaMax};
        const BYTE loss[4] = {f.redLoss, f.greenLoss, f.blueLoss, f.alphaLoss};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(shift[i], c.shift[i]) << c.name << " channel " << i;
            EXPECT_EQ(max[i], c.max[i]) << c.name << " channel " << i;
            EXPECT_EQ(loss[i], c.loss[i]) << c.name << " channel " << i;
        }
        EXPECT_EQ(f.bytesPerPixel, c.bytes) << c.name;
        EXPECT_EQ(std::memcmp(&f.format, &c.format, sizeof f.format), 0) << c.name;
    }
}

TEST_F(DirectDrawUtilsTest, PrimarySurfaceHasTheDesktopFormat) {
    // The optional third number in a layout is the colour depth. Without it the desktop has four
    // bytes per pixel, and with 16 it has two, in the 5-6-5 arrangement: red shift 11, green
    // maximum 63.
    for (const char* layout : {"1920x1080", "1280x1024x16"}) {
        SAFE_RELEASE(m_surface);
        // The interface is dropped too, so that DirectDraw() opens a new one after SetDisplays and
        // the primary surface takes the new desktop's format.
        SAFE_RELEASE(m_dd);
        pt::SetDisplays(layout);
        // Size 0 x 0 and a null format are enough here, because a primary surface takes both from
        // the desktop.
        ASSERT_EQ(CreateDirectDrawSurface(DirectDraw(), DDSO_PRIMARY, 0, 0, 0, nullptr, &m_surface), DD_OK);
        SurfacePixelFormat f;
        ASSERT_EQ(GetSurfacePixelFormat(m_surface, &f), DD_OK);
        const bool wide = std::strcmp(layout, "1920x1080") == 0;
        EXPECT_EQ(f.redShift, wide ? 16 : 11) << layout;
        EXPECT_EQ(f.greenMax, wide ? 255 : 63) << layout;
        EXPECT_EQ(f.bytesPerPixel, wide ? 4 : 2) << layout;
    }
}

TEST_F(DirectDrawUtilsTest, OverlayCapsOfADriverWithAndWithoutColourKeys) {
    OverlayCaps caps;
    ASSERT_EQ(GetOverlayCaps(DirectDraw(), &caps), DD_OK);
    EXPECT_TRUE(caps.overlay);
    EXPECT_TRUE(caps.overlayStretch);
    EXPECT_TRUE(caps.sourceColorKey);
    EXPECT_TRUE(caps.destColorKey);
    EXPECT_FLOAT_EQ(caps.minStretch, 1.0f);
    EXPECT_FLOAT_EQ(caps.maxStretch, 16.0f);
    EXPECT_TRUE(caps.alignSizeDest);
    EXPECT_EQ(caps.alignSizeDestValue, 2u);

    // This driver has overlays but lacks the stretch, colour key and colour control bits. Its
    // stretch limit is given in thousandths, so 2500 reads back as 2.5, and it is reported even
    // though overlayStretch is false.
    pt::DirectDrawDescription plain;
    plain.colorKeyCaps = 0;
    plain.caps2 = DDCAPS2_COPYFOURCC;
    plain.caps = DDCAPS_OVERLAY | DDCAPS_ALIGNBOUNDARYSRC;
    plain.maxOverlayStretch = 2500;
    pt::SetDirectDraw(plain);
    // The structure still holds the first driver's true values, so the false results below also
    // show that the call overwrites old flags. The interface is the one opened earlier, yet it
    // reports the new description.
    ASSERT_EQ(GetOverlayCaps(DirectDraw(), &caps), DD_OK);
    EXPECT_FALSE(caps.sourceColorKey);
    EXPECT_FALSE(caps.destColorKey);
    EXPECT_FALSE(caps.overlayStretch);
    EXPECT_FALSE(caps.colorControls);
    EXPECT_TRUE(caps.fourCCCopy);
    EXPECT_TRUE(caps.alignBoundarySource);
    EXPECT_FALSE(caps.alignSizeDest);
    EXPECT_FLOAT_EQ(caps.maxStretch, 2.5f);
}

// The result is the index of the format that worked, with UYVY tried first. A driver with both
// formats needs one request, one with just YUY2 needs two and returns 1, and one with neither uses
// up both, returns -1 and logs the failure.
TEST_F(DirectDrawUtilsTest, OverlayTakesUyvyThenYuy2AndElseLogs) {
    struct Case {
        std::vector<DWORD> formats;
        int index;
        DWORD fourCC;
        size_t requests;
    } cases[] = {{{kUYVY, kYUY2}, 0, kUYVY, 1}, {{kYUY2}, 1, kYUY2, 2}, {{}, -1, 0, 2}};
    for (const Case& c : cases) {
        SAFE_RELEASE(m_surface);
        // Clears the requests recorded in the previous round, since the count below must cover
        // this case alone.
        pt::ResetDirectDraw();
        pt::DirectDrawDescription d;
        d.overlayFormats = c.formats;
        pt::SetDirectDraw(d);
        // The log keeps growing across cases, so the search below starts here. Otherwise an
        // earlier failure message could count for a later case.
        const size_t logStart = GetMainLog()->GetText().size();
        DDPIXELFORMAT format = {};
        EXPECT_EQ(CreateOverlaySurface(DirectDraw(), 640, 480, &m_surface, &format), c.index);
        EXPECT_EQ(format.dwFourCC, c.fourCC);
        const auto requests = pt::DirectDrawSurfaceRequests();
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests[0].ddpfPixelFormat.dwFourCC, kUYVY);
        // The checks run over failed attempts as well, so the YUY2 retry must ask for the same
        // flags, caps and back buffer count as the UYVY one.
        for (const DDSURFACEDESC2& r : requests) {
            EXPECT_EQ(r.dwFlags, 0x1027u);
            EXPECT_EQ(r.ddsCaps.dwCaps, 0x4098u);
            EXPECT_EQ(r.dwBackBufferCount, 1u);
            EXPECT_EQ(r.ddpfPixelFormat.dwFlags, DWORD(DDPF_FOURCC));
        }
        const bool logged = GetMainLog()->GetText().find("Error while creating overlay no overlay formats support.\n",
                                                         logStart) != std::string::npos;
        EXPECT_EQ(logged, c.index < 0);
        EXPECT_EQ(m_surface != nullptr, c.index >= 0);
    }
}

TEST_F(DirectDrawUtilsTest, ClearSurfaceFillsWithZero) {
    const DDPIXELFORMAT format = RgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_EQ(CreateDirectDrawSurface(DirectDraw(), DDSO_OFFSCREEN | DDSO_SYSTEMMEMORY, 5, 3, 0, &format, &m_surface),
              DD_OK);
    DDBLTFX fx = {};
    fx.dwSize = sizeof fx;
    // A non-zero fill first, so that the zeros seen later must come from ClearSurface and not from
    // fresh memory.
    fx.dwFillColor = 0x00ABCDEF;
    ASSERT_EQ(m_surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    // Reads the surface row by row through the pitch, because a row may take more than its 5 * 4 =
    // 20 bytes of pixels. It unlocks before returning, as the surface can't be blitted while it is
    // locked.
    auto pixels = [&] {
        BYTE* bits = nullptr;
        LONG pitch = 0;
        std::vector<DWORD> out;
        EXPECT_EQ(LockSurfaceForWriting(m_surface, &bits, &pitch), DD_OK);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) out.push_back(reinterpret_cast<DWORD*>(bits + y * pitch)[x]);
        m_surface->Unlock(nullptr);
        return out;
    };
    EXPECT_EQ(pixels(), std::vector<DWORD>(15, 0x00ABCDEFu));
    ASSERT_EQ(ClearSurface(m_surface), DD_OK);
    EXPECT_EQ(pixels(), std::vector<DWORD>(15, 0u));
}

// The rows build on each other, so their order matters: brightness goes 750 + 250 = 1000, then
// 1000 - 400 = 600, then 20600 is held to 10000. Hue stops at -180 instead of reaching -200.
TEST_F(DirectDrawUtilsTest, ColorControlStepsStayWithinTheirRanges) {
    ASSERT_EQ(CreateOverlaySurface(DirectDraw(), 64, 32, &m_surface), 0);
    // From the defaults (brightness 750, hue 0, gamma 1, colour on), step by step.
    struct Case {
        DWORD control;
        LONG step, value;
    } cases[] = {
        {DDCOLOR_BRIGHTNESS, 250, 1000},    {DDCOLOR_BRIGHTNESS, -400, 600},
        {DDCOLOR_BRIGHTNESS, 20000, 10000},  // held at the top
        {DDCOLOR_HUE, -100, -100},          {DDCOLOR_HUE, -100, -180},
        {DDCOLOR_GAMMA, -5, 1},             // the floor is 1, not 0
        {DDCOLOR_COLORENABLE, -1, 0},       {DDCOLOR_COLORENABLE, 7, 1},
        {DDCOLOR_SATURATION, 0x7FFFFFFF, 20000},  // no wrap past the range
    };
    for (const Case& c : cases) {
        // A value outside the ranges in the table, so a call that left the output unwritten would
        // show up.
        LONG value = -12345;
        ASSERT_EQ(StepOverlayColorControl(m_surface, c.control, c.step, &value), DD_OK) << c.control << " " << c.step;
        EXPECT_EQ(value, c.value) << c.control << " " << c.step;
    }
    // The driver keeps what was set, and only the stepped control moved.
    IDirectDrawColorControl* colors = nullptr;
    ASSERT_EQ(m_surface->QueryInterface(IID_IDirectDrawColorControl, reinterpret_cast<void**>(&colors)), S_OK);
    DDCOLORCONTROL now = {};
    now.dwSize = sizeof now;
    ASSERT_EQ(colors->GetColorControls(&now), DD_OK);
    // A value outside its range is refused whole.
    DDCOLORCONTROL wrong = now;
    // The contrast of 5 would be accepted by itself, but it shares the call with a hue one past
    // the limit of 180. Contrast must still read 10000 afterwards, which shows that nothing was
    // applied in part.
    wrong.dwFlags = DDCOLOR_CONTRAST | DDCOLOR_HUE;
    wrong.lContrast = 5;
    wrong.lHue = 181;
    EXPECT_EQ(colors->SetColorControls(&wrong), DDERR_INVALIDPARAMS);
    ASSERT_EQ(colors->GetColorControls(&now), DD_OK);
    colors->Release();
    EXPECT_EQ(now.lBrightness, 10000);
    EXPECT_EQ(now.lHue, -180);
    EXPECT_EQ(now.lContrast, 10000);
    EXPECT_EQ(now.lSharpness, 5);

    // Not one control, not an overlay, or a driver without colour controls: refused, value untouched.
    LONG value = 42;
    EXPECT_EQ(StepOverlayColorControl(m_surface, DDCOLOR_HUE | DDCOLOR_GAMMA, 1, &value), DDERR_INVALIDPARAMS);
    // A mask without a bit is refused like one with two bits, because the step needs exactly one
    // control to act on.
    EXPECT_EQ(StepOverlayColorControl(m_surface, 0, 1, &value), DDERR_INVALIDPARAMS);
    EXPECT_EQ(StepOverlayColorControl(nullptr, DDCOLOR_HUE, 1, &value), DDERR_INVALIDPARAMS);
    IDirectDrawSurface7* primary = nullptr;
    ASSERT_EQ(CreateDirectDrawSurface(DirectDraw(), DDSO_PRIMARY, 0, 0, 0, nullptr, &primary), DD_OK);
    // A valid surface that isn't an overlay gives DDERR_UNSUPPORTED, unlike the bad arguments
    // above, which give DDERR_INVALIDPARAMS.
    EXPECT_EQ(StepOverlayColorControl(primary, DDCOLOR_HUE, 1, &value), DDERR_UNSUPPORTED);
    SAFE_RELEASE(primary);
    SAFE_RELEASE(m_surface);
    pt::DirectDrawDescription d;
    // Without the caps2 bits the driver still creates the overlay, but offers no colour controls
    // on it.
    d.caps2 = 0;
    pt::SetDirectDraw(d);
    ASSERT_EQ(CreateOverlaySurface(DirectDraw(), 64, 32, &m_surface), 0);
    EXPECT_EQ(StepOverlayColorControl(m_surface, DDCOLOR_HUE, 1, &value), DDERR_UNSUPPORTED);
    EXPECT_EQ(value, 42);
}

TEST_F(DirectDrawUtilsTest, BitHelpers) {
    // An empty mask gives 0, the same answer as a mask with bit 0 set, so a caller that must tell
    // them apart has to test for zero itself.
    EXPECT_EQ(LowestSetBit(0), 0);
    EXPECT_EQ(LowestSetBit(0x80000000u), 31);
    EXPECT_EQ(CountSetBits(0xF0F0F0F0u), 16);
    EXPECT_TRUE(AllBitsSet(0xFF, 0x0F));
    EXPECT_FALSE(AllBitsSet(0xF0, 0x0F));
    // Despite its name the helper has a lower bound too: negative values become 0.
    EXPECT_EQ(ClampToMaximum(-3, 10), 0);
    EXPECT_EQ(ClampToMaximum(11, 10), 10);
}

TEST_F(DirectDrawUtilsTest, BitmapWriterOutputReadsBack) {
    // 3 x 2, top row first: red, green, blue / white, black, grey.
    const DWORD pixels[6] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0x00000000, 0x00808080};
    HBITMAP bitmap = CreateBitmap(3, 2, 1, 32, pixels);
    ASSERT_NE(bitmap, nullptr);
    const std::string path = Home() + "/shot.bmp";
    ASSERT_EQ(WriteBitmap24(path.c_str(), bitmap), S_OK);
    const std::string file = ReadFileBytes(path);
    // Rows of 9 bytes padded to 12, bottom row first, blue-green-red.
    ASSERT_EQ(file.size(), 14u + 40u + 24u);
    BITMAPFILEHEADER header;
    BITMAPINFOHEADER info;
    std::memcpy(&header, file.data(), sizeof header);
    std::memcpy(&info, file.data() + 14, sizeof info);
    // Packed fields: read them into aligned copies.
    const WORD type = header.bfType;
    const DWORD size = header.bfSize, offset = header.bfOffBits;
    EXPECT_EQ(type, 0x4D42);
    EXPECT_EQ(size, 78u);
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(info.biSize, 40u);
    EXPECT_EQ(info.biWidth, 3);
    EXPECT_EQ(info.biHeight, 2);
    EXPECT_EQ(info.biBitCount, 24);
    EXPECT_EQ(info.biCompression, DWORD(BI_RGB));
    // The length is passed because the data contains zero bytes, which would otherwise end the
    // string. White, black and grey come first as the bottom row. In the second row red is stored
    // as 00 00 FF, and each row ends in three zero bytes of padding.
    const std::string expected("\xFF\xFF\xFF\x00\x00\x00\x80\x80\x80\x00\x00\x00"
                               "\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\x00\x00\x00",
                               24);
    EXPECT_EQ(file.substr(54), expected);

    // The writer doesn't create folders, so a path through a missing one fails.
    EXPECT_EQ(WriteBitmap24((Home() + "/missing/folder/shot.bmp").c_str(), bitmap), E_FAIL);
    DeleteObject(bitmap);
    EXPECT_EQ(WriteBitmap24(path.c_str(), bitmap), E_FAIL);  // deleted: nothing to read
}

}  // namespace
}  // namespace pelagor::test
