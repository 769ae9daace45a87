// Presented frames in real desktop windows, on a private X server: what the window shows (read
// back through X) and what the front buffer holds must be the back buffer, for the device's own
// swap chain and for an additional one beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AssembleShader.h"
#include "GoldenImage.h"
#include "ReferenceDeviceTest.h"
#include "common/ChildProcess.h"
#include "common/PrivateDisplay.h"
#include "common/SuiteFolders.h"
#include "platform/DesktopLayers.h"
#include "platform/Testing.h"
#include "platform/WinMain.h"
#include "platform/WindowMessages.h"
#include "platform/testing/Desktop.h"

#include <SDL.h>

// Last: Xlib's macros would rename pieces of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace pelagor::test {
namespace {

LRESULT CALLBACK QuietProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The window's pixels as X has them (0xFFRRGGBB), or empty.
Picture WindowPixels(Display* x, unsigned long window, UINT width, UINT height) {
    Picture p;
    XImage* image = XGetImage(x, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return p;
    p.width = width;
    p.height = height;
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) p.argb.push_back(uint32_t(XGetPixel(image, int(x), int(y))) | 0xff000000u);
    XDestroyImage(image);
    return p;
}

// Quadrants of different colours and a stripe: a flip or a mirror cannot go unseen.
void DrawKnownFrame(IDirect3DDevice9* device, D3DCOLOR tint) {
    D3DSURFACE_DESC desc{};
    IDirect3DSurface9* target = nullptr;
    device->GetRenderTarget(0, &target);
    target->GetDesc(&desc);
    target->Release();
    const LONG w = LONG(desc.Width), h = LONG(desc.Height);
    const D3DRECT quadrants[4] = {{0, 0, w / 2, h / 2}, {w / 2, 0, w, h / 2}, {0, h / 2, w / 2, h}, {w / 2, h / 2, w, h}};
    const D3DCOLOR colours[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
    for (int i = 0; i < 4; ++i) device->Clear(1, &quadrants[i], D3DCLEAR_TARGET, colours[i] ^ tint, 1.f, 0);
    const D3DRECT stripe = {w / 8, h / 8, w / 8 + 5, h - h / 8};
    device->Clear(1, &stripe, D3DCLEAR_TARGET, 0xff808000 ^ tint, 1.f, 0);
}

// Where two pictures first differ, for the failure message.
std::string FirstDifference(const Picture& seen, const Picture& expected) {
    if (seen.argb.size() != expected.argb.size()) return "sizes differ";
    for (size_t i = 0; i < seen.argb.size(); ++i)
        if (seen.argb[i] != expected.argb[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "at %zu,%zu: %08x instead of %08x", i % seen.width, i / seen.width,
                          seen.argb[i], expected.argb[i]);
            return text;
        }
    return "none";
}

Picture Opaque(Picture p) {
    for (uint32_t& v : p.argb) v |= 0xff000000u;
    return p;
}

class DesktopWindowTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        if (!m_display.Running()) GTEST_SKIP() << m_display.Why();
        platform::testing::ResetDirect3D();
        platform::testing::SetDisplays("640x480");
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        platform::testing::UseDrawBackend(platform::testing::DrawBackendChoice::OpenGL);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = QuietProc;
        wc.lpszClassName = "Pelagor Desktop Test";
        RegisterClassA(&wc);
        m_x = XOpenDisplay(m_display.Name().c_str());
        ASSERT_NE(m_x, nullptr);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
    }
    void TearDown() override {
        if (m_device) {
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_d3d) m_d3d->Release();
        for (HWND w : m_windows) DestroyWindow(w);
        if (m_x) XCloseDisplay(m_x);
        platform::testing::ResetDirect3D();
        PelagorTest::TearDown();
    }
    // Side by side: X shows only what no other window covers.
    HWND NewWindow(const char* title, const char* windowClass = "Pelagor Desktop Test") {
        const int left = int(m_windows.size()) * 300;
        m_windows.push_back(CreateWindowExA(0, windowClass, title, WS_OVERLAPPEDWINDOW, left, 0, 280, 240, nullptr,
                                            nullptr, nullptr, nullptr));
        return m_windows.back();
    }
    // The device on a window of its own (or on `window`); false (with a skip) where no GL context
    // can be made.
    bool MakeDevice(UINT width, UINT height, D3DFORMAT depth = D3DFMT_D24S8, DWORD flags = 0, HWND window = nullptr) {
        D3DPRESENT_PARAMETERS p = Windowed(width, height);
        p.AutoDepthStencilFormat = depth;
        p.Flags = flags;
        p.hDeviceWindow = window ? window : NewWindow("Pelagor device");
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, p.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                      &m_device),
                  D3D_OK);
        return m_device && platform::testing::DeviceDrawsPixels(m_device);
    }
    // The X window of the device's window once a frame was presented in it (0: none).
    unsigned long PresentedWindow() {
        DrawKnownFrame(m_device, 0);
        if (m_device->Present(nullptr, nullptr, nullptr, nullptr) != D3D_OK) return 0;
        return platform::testing::DesktopWindowId(m_windows[0]);
    }
    // What the window of hwnd shows once the server has drawn it.
    Picture Shown(HWND hwnd, const Picture& expected) {
        const unsigned long window = platform::testing::DesktopWindowId(hwnd);
        if (!window) return {};
        Picture seen;
        for (int attempt = 0; attempt < 50; ++attempt) {
            XSync(m_x, False);
            seen = WindowPixels(m_x, window, expected.width, expected.height);
            if (seen.argb == expected.argb) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return seen;
    }
    static Picture FrontBuffer(IDirect3DSwapChain9* chain) { return ReadFrontBuffer(chain, 640, 480); }

    PrivateDisplay m_display{"1280x600x24"};  // room for a 640x480 window beside another
    Display* m_x = nullptr;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    std::vector<HWND> m_windows;
};

// The top left of a picture, for comparing a display-sized front buffer with a back buffer.
Picture TopLeft(const Picture& p, UINT width, UINT height) {
    Picture out{width, height, {}};
    for (UINT y = 0; y < height && y < p.height; ++y)
        for (UINT x = 0; x < width && x < p.width; ++x) out.argb.push_back(p.argb[size_t(y) * p.width + x]);
    return out;
}

// A back buffer smaller than the display is copied onto the front buffer; one of the display's
// size trades places with it (a flip), which must show and keep the same pictures.
TEST_F(DesktopWindowTest, WindowAndFrontBufferShowTheBackBuffer) {
    for (const auto& [width, height] : {std::pair<UINT, UINT>{200, 150}, std::pair<UINT, UINT>{640, 480}}) {
        SCOPED_TRACE(width);
        if (m_device) {
            ASSERT_EQ(m_device->Release(), 0u);
            m_device = nullptr;
        }
        if (!MakeDevice(width, height)) GTEST_SKIP() << "no OpenGL context on this machine";
        IDirect3DSwapChain9* chain = nullptr;
        ASSERT_EQ(m_device->GetSwapChain(0, &chain), D3D_OK);
        for (D3DCOLOR tint : {0u, 0x00ffffffu, 0x0000ff00u}) {  // each frame replaces the last
            DrawKnownFrame(m_device, tint);
            IDirect3DSurface9* back = nullptr;
            ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
            const Picture expected = Opaque(ReadTarget(m_device, back));
            back->Release();
            ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            const Picture seen = Shown(m_windows.back(), expected);
            ASSERT_EQ(seen.argb.size(), expected.argb.size()) << "no desktop window was shown";
            EXPECT_TRUE(seen.argb == expected.argb) << "the window does not show the back buffer: "
                                                    << FirstDifference(seen, expected);
            // The next frame's drawing must not reach the front buffer before it is presented.
            m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff123456, 1.f, 0);
            const Picture front = FrontBuffer(chain);
            ASSERT_EQ(front.argb.size(), size_t(640) * 480);
            EXPECT_TRUE(TopLeft(front, width, height).argb == expected.argb)
                << "the front buffer does not hold the frame: "
                << FirstDifference(TopLeft(front, width, height), expected);
            if (width < 640) {
                EXPECT_EQ(front.argb[size_t(479) * 640 + 639], 0xff000000u)
                    << "outside the back buffer the front stays black";
            }
        }
        chain->Release();
    }
}

TEST_F(DesktopWindowTest, EverySwapChainShowsInItsOwnWindow) {
    if (!MakeDevice(200, 150)) GTEST_SKIP() << "no OpenGL context on this machine";
    D3DPRESENT_PARAMETERS p = Windowed(160, 120);
    p.hDeviceWindow = NewWindow("Pelagor second");
    p.EnableAutoDepthStencil = FALSE;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DSwapChain9* second = nullptr;
    ASSERT_EQ(m_device->CreateAdditionalSwapChain(&p, &second), D3D_OK);
    IDirect3DSurface9* secondBack = nullptr;
    ASSERT_EQ(second->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &secondBack), D3D_OK);

    DrawKnownFrame(m_device, 0);
    IDirect3DSurface9* firstBack = nullptr;
    m_device->GetRenderTarget(0, &firstBack);
    m_device->SetRenderTarget(0, secondBack);
    DrawKnownFrame(m_device, 0x0000ffff);
    m_device->SetRenderTarget(0, firstBack);
    const Picture firstExpected = Opaque(ReadTarget(m_device, firstBack));
    const Picture secondExpected = Opaque(ReadTarget(m_device, secondBack));
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(second->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);

    EXPECT_TRUE(Shown(m_windows[0], firstExpected).argb == firstExpected.argb);
    EXPECT_TRUE(Shown(m_windows[1], secondExpected).argb == secondExpected.argb);
    EXPECT_TRUE(TopLeft(FrontBuffer(second), 160, 120).argb == secondExpected.argb);
    firstBack->Release();
    secondBack->Release();
    second->Release();
}

// A frame that turns over where a flip is missed: a kept and a culled triangle through the
// transforms under a scissor rectangle in a viewport away from the origin, a pretransformed one
// coloured by its pixels' positions, and a clear rectangle.
void DrawTurningFrame(IDirect3DDevice9* d, IDirect3DPixelShader9* byPosition) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff202020, 1.f, 0);
    const D3DRECT rect = {400, 40, 600, 100};
    d->Clear(1, &rect, D3DCLEAR_TARGET, 0xffff8000, 1.f, 0);
    d->BeginScene();
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    const D3DVIEWPORT9 viewport = {60, 90, 320, 240, 0.f, 1.f};
    d->SetViewport(&viewport);
    const RECT scissor = {100, 130, 300, 320};
    d->SetScissorRect(&scissor);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    struct Vertex {
        float x, y, z;
        D3DCOLOR colour;
    };
    // Clockwise on screen (kept), then counter-clockwise (culled).
    const Vertex triangles[6] = {{-0.9f, 0.9f, 0.5f, 0xffff0000}, {0.7f, 0.6f, 0.5f, 0xffff0000},
                                 {-0.6f, -0.9f, 0.5f, 0xffff0000}, {0.9f, -0.9f, 0.5f, 0xff00ff00},
                                 {0.9f, 0.2f, 0.5f, 0xff00ff00},   {0.1f, -0.9f, 0.5f, 0xff00ff00}};
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, triangles, sizeof(Vertex));
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    const D3DVIEWPORT9 whole = {0, 0, 640, 480, 0.f, 1.f};
    d->SetViewport(&whole);
    struct Screen {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    const Screen screen[3] = {{420.f, 180.f, 0.5f, 1.f, 0xff0000ff}, {620.f, 220.f, 0.5f, 1.f, 0xff0000ff},
                              {440.f, 460.f, 0.5f, 1.f, 0xff0000ff}};
    d->SetPixelShader(byPosition);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, screen, sizeof(Screen));
    d->SetPixelShader(nullptr);
    d->EndScene();
}

// A discarding chain whose back buffer fills its window draws straight into the window; read
// back, through the front buffer after the present or through the back buffer in the middle of
// the frame, its pictures must be the ones drawn off screen.
TEST_F(DesktopWindowTest, FramesDrawnInTheWindowReadBackAsOffScreen) {
    for (const bool readFront : {true, false}) {
        SCOPED_TRACE(readFront ? "front buffer after the present" : "back buffer before it");
        if (m_device) {
            ASSERT_EQ(m_device->Release(), 0u);
            m_device = nullptr;
        }
        if (!MakeDevice(640, 480)) GTEST_SKIP() << "no OpenGL context on this machine";
        const std::vector<DWORD> tokens = AssembleOrFail(
            "ps_3_0\ndef c0, 0.015625, 0.03125, 0, 1\ndcl vPos.xy\nmul r0, vPos.xyxy, c0\nfrc r0, r0\n"
            "mov r0.zw, c0.zw\nmov oC0, r0\n");
        ASSERT_FALSE(tokens.empty());
        IDirect3DPixelShader9* byPosition = nullptr;
        ASSERT_EQ(m_device->CreatePixelShader(tokens.data(), &byPosition), D3D_OK);
        IDirect3DSwapChain9* chain = nullptr;
        ASSERT_EQ(m_device->GetSwapChain(0, &chain), D3D_OK);
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);

        DrawTurningFrame(m_device, byPosition);  // off screen: the first present opens the window
        ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const unsigned before = platform::testing::FramesDrawnInWindow();
        DrawTurningFrame(m_device, byPosition);
        EXPECT_EQ(platform::testing::FramesDrawnInWindow(), before + 1) << "the frame was not drawn in the window";
        Picture direct;
        if (readFront) {
            ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            direct = TopLeft(FrontBuffer(chain), 640, 480);
        } else {
            direct = Opaque(ReadTarget(m_device, back));
            ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        }
        // Either read keeps the chain off screen for the next frame.
        DrawTurningFrame(m_device, byPosition);
        EXPECT_EQ(platform::testing::FramesDrawnInWindow(), before + 1);
        const Picture offScreen = Opaque(ReadTarget(m_device, back));
        ASSERT_EQ(direct.argb.size(), offScreen.argb.size());
        EXPECT_TRUE(direct.argb == offScreen.argb) << FirstDifference(direct, offScreen);
        ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const Picture seen = Shown(m_windows.back(), offScreen);
        EXPECT_TRUE(seen.argb == offScreen.argb) << "the window: " << FirstDifference(seen, offScreen);
        back->Release();
        chain->Release();
        byPosition->Release();
    }
}

// A piece of a frame tested against depth: a flat triangle at z 0.3 (marking stencil 1), a slanted
// one that crosses its plane, and a quad that shows only behind both, drawn only where the
// stencil is 1 when it is used.
void DrawDepthTested(IDirect3DDevice9* d, int piece, bool stencil) {
    struct Vertex {
        float x, y, z;
        D3DCOLOR colour;
    };
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_STENCILENABLE, stencil);
    d->SetRenderState(D3DRS_STENCILFUNC, piece == 0 ? D3DCMP_ALWAYS : D3DCMP_EQUAL);
    d->SetRenderState(D3DRS_STENCILPASS, piece == 0 ? D3DSTENCILOP_REPLACE : D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILREF, 1);
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    const Vertex pieces[3][6] = {
        {{-0.8f, 0.8f, 0.3f, 0xffff0000}, {0.6f, 0.5f, 0.3f, 0xffff0000}, {-0.5f, -0.8f, 0.3f, 0xffff0000}},
        {{-0.9f, -0.2f, 0.05f, 0xff00ff00}, {0.9f, 0.9f, 0.6f, 0xff00ff00}, {0.7f, -0.9f, 0.45f, 0xff00ff00}},
        {{-1.f, 1.f, 0.31f, 0xff0000ff}, {1.f, 1.f, 0.31f, 0xff0000ff}, {-1.f, -1.f, 0.31f, 0xff0000ff},
         {1.f, 1.f, 0.31f, 0xff0000ff}, {1.f, -1.f, 0.31f, 0xff0000ff}, {-1.f, -1.f, 0.31f, 0xff0000ff}}};
    d->BeginScene();
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, piece == 2 ? 2 : 1, pieces[piece], sizeof(Vertex));
    d->EndScene();
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
}

// The product's chain has an automatic depth buffer: its frames draw in the window with the
// window's depth buffer as theirs. Its depth outlives the swap and a move off screen in the middle
// of a frame: two frames, the second testing against the first's depth, the frame read back half
// way (which moves it off screen) and finished there, must give the pictures drawn off screen.
TEST_F(DesktopWindowTest, DepthTestedFramesInTheWindowMatchTheOffScreenOnes) {
    struct Case {
        D3DFORMAT format;
        bool stencil;
    };
    for (const Case c : {Case{D3DFMT_D24X8, false}, Case{D3DFMT_D24S8, true}}) {
        SCOPED_TRACE(c.stencil ? "D24S8 with stencil" : "D24X8");
        if (m_device) {
            ASSERT_EQ(m_device->Release(), 0u);
            m_device = nullptr;
        }
        if (!MakeDevice(640, 480, c.format)) GTEST_SKIP() << "no OpenGL context on this machine";
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        const DWORD clear = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (c.stencil ? DWORD(D3DCLEAR_STENCIL) : 0);
        auto present = [&] { ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK); };
        // The two frames; each picture read is of the whole frame or of the second one half way.
        Picture first, half, second, offFirst, seen;
        auto frames = [&](bool readFirst) {
            m_device->Clear(0, nullptr, clear, 0xff202020, 1.f, 0);
            DrawDepthTested(m_device, 0, c.stencil);
            if (readFirst) first = Opaque(ReadTarget(m_device, back));
            present();
            if (!readFirst) seen = Shown(m_windows.back(), offFirst);
            m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff404040, 1.f, 0);  // the depth stays
            DrawDepthTested(m_device, 1, c.stencil);
            half = Opaque(ReadTarget(m_device, back));
            DrawDepthTested(m_device, 2, c.stencil);
            second = Opaque(ReadTarget(m_device, back));
            present();
        };
        // Off screen: a read keeps the chain there for the presents that follow.
        m_device->Clear(0, nullptr, clear, 0xff000000, 1.f, 0);
        present();  // the first present opens the window
        const unsigned before = platform::testing::FramesDrawnInWindow();
        ReadTarget(m_device, back);
        frames(true);
        ASSERT_EQ(platform::testing::FramesDrawnInWindow(), before) << "drawn in the window after a read";
        offFirst = first;
        const Picture offHalf = half, offSecond = second;
        for (int i = 0; i < 40; ++i) {  // until the chain goes back into its window
            m_device->Clear(0, nullptr, clear, 0xff000000, 1.f, 0);
            present();
        }
        const unsigned inWindow = platform::testing::FramesDrawnInWindow();
        EXPECT_GT(inWindow, before) << "the chain with a depth buffer never drew in its window";
        frames(false);
        EXPECT_EQ(platform::testing::FramesDrawnInWindow(), inWindow + 2) << "both frames start in the window";
        EXPECT_TRUE(seen.argb == offFirst.argb) << "the first frame in the window: " << FirstDifference(seen, offFirst);
        EXPECT_TRUE(half.argb == offHalf.argb) << "tested against the first frame's depth: "
                                              << FirstDifference(half, offHalf);
        EXPECT_TRUE(second.argb == offSecond.argb) << "finished off screen: " << FirstDifference(second, offSecond);
        back->Release();
    }
}

// A lock that writes the back buffer in the middle of a frame drawn in the window moves the frame
// off screen; what it wrote stays through the draws after it.
TEST_F(DesktopWindowTest, BackBufferWrittenThroughALockInTheWindowKeepsTheWrite) {
    if (!MakeDevice(640, 480, D3DFMT_D24S8, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER))
        GTEST_SKIP() << "no OpenGL context on this machine";
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.f, 0);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);  // opens the window
    const unsigned before = platform::testing::FramesDrawnInWindow();
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xffff0000, 1.f, 0);
    EXPECT_EQ(platform::testing::FramesDrawnInWindow(), before + 1);
    const RECT written = {10, 10, 12, 11};
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(back->LockRect(&locked, &written, 0), D3D_OK);
    const uint32_t green[2] = {0xff00ff00u, 0xff00ff00u};
    std::memcpy(locked.pBits, green, sizeof green);
    ASSERT_EQ(back->UnlockRect(), D3D_OK);
    const D3DRECT blue = {100, 100, 110, 110};
    m_device->Clear(1, &blue, D3DCLEAR_TARGET, 0xff0000ff, 1.f, 0);
    const Picture p = Opaque(ReadTarget(m_device, back));
    ASSERT_EQ(p.argb.size(), size_t(640) * 480);
    EXPECT_EQ(p.argb[10 * 640 + 11], 0xff00ff00u) << "the write through the lock";
    EXPECT_EQ(p.argb[0], 0xffff0000u) << "the frame drawn in the window";
    EXPECT_EQ(p.argb[105 * 640 + 105], 0xff0000ffu) << "the clear after the lock";
    back->Release();
}

// Focus moving to another X client is a change of program: WM_ACTIVATEAPP, and the window is no
// longer the foreground one.
TEST_F(DesktopWindowTest, FocusOfTheShownWindowReachesItAsActivation) {
    if (!MakeDevice(200, 150)) GTEST_SKIP() << "no OpenGL context on this machine";
    const unsigned long shown = PresentedWindow();
    ASSERT_NE(shown, 0u);
    const Window other = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 400, 300, 50, 50, 0, 0, 0);
    XMapWindow(m_x, other);
    XSync(m_x, False);
    // The activations the window hears until `until` turns up (or a few seconds pass).
    auto activations = [&](int until) {
        std::vector<int> heard;
        for (int attempt = 0; attempt < 250 && (heard.empty() || heard.back() != until); ++attempt) {
            MSG msg;
            while (PeekMessageA(&msg, m_windows[0], WM_ACTIVATEAPP, WM_ACTIVATEAPP, PM_REMOVE))
                heard.push_back(int(msg.wParam));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return heard;
    };
    // Focus can only go to a window the server shows.
    for (int attempt = 0; attempt < 100; ++attempt) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_x, shown, &attributes);
        if (attributes.map_state == IsViewable) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XSetInputFocus(m_x, shown, RevertToParent, CurrentTime);
    XSync(m_x, False);
    EXPECT_EQ(activations(TRUE).back(), TRUE);
    EXPECT_EQ(GetForegroundWindow(), m_windows[0]);
    XSetInputFocus(m_x, other, RevertToParent, CurrentTime);
    XSync(m_x, False);
    EXPECT_EQ(activations(FALSE), std::vector<int>{FALSE});
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    XDestroyWindow(m_x, other);
}

// The pointer and the close box as Windows delivers them: WM_SETCURSOR before each move, and the
// close box as the SC_CLOSE command, which only a window that lets DefWindowProcA have it obeys.
TEST_F(DesktopWindowTest, PointerAndCloseBoxArriveAsWindowsSendsThem) {
    if (!MakeDevice(200, 150)) GTEST_SKIP() << "no OpenGL context on this machine";
    const unsigned long shown = PresentedWindow();
    ASSERT_NE(shown, 0u);
    auto heard = [&](UINT last) {
        std::vector<MSG> out;
        for (int attempt = 0; attempt < 250 && (out.empty() || out.back().message != last); ++attempt) {
            MSG msg;
            while (PeekMessageA(&msg, m_windows[0], 0, 0, PM_REMOVE))
                if (msg.message == WM_SETCURSOR || msg.message == WM_MOUSEMOVE || msg.message == WM_SYSCOMMAND)
                    out.push_back(msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return out;
    };
    XWarpPointer(m_x, None, shown, 0, 0, 0, 0, 50, 40);
    XSync(m_x, False);
    std::vector<MSG> pointer = heard(WM_MOUSEMOVE);
    ASSERT_GE(pointer.size(), 2u);
    EXPECT_EQ(pointer[0].message, UINT(WM_SETCURSOR));
    EXPECT_EQ(pointer[0].lParam, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(pointer[1].message, UINT(WM_MOUSEMOVE));

    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = shown;
    close.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(m_x, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_x, shown, False, NoEventMask, &close);
    XSync(m_x, False);
    const std::vector<MSG> closing = heard(WM_SYSCOMMAND);
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(closing.back().message, UINT(WM_SYSCOMMAND));
    EXPECT_EQ(closing.back().wParam, WPARAM(SC_CLOSE));
    // What DefWindowProcA makes of it (on a window of its own: the device keeps its window).
    HWND plain = NewWindow("Pelagor plain");
    SendMessageA(plain, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(plain));
}


// A present takes the desktop's events only where the program took none since its last present:
// a program with a message loop has them each frame already, and a second pump waits on the server.
TEST_F(DesktopWindowTest, APresentPumpsTheDesktopOnlyWhereTheProgramDidNot) {
    if (!MakeDevice(200, 150)) GTEST_SKIP() << "no OpenGL context on this machine";
    static int pumps;
    platform::SetDesktopPump(+[] { ++pumps; });
    ASSERT_NE(PresentedWindow(), 0u);
    MSG msg;
    const struct {
        bool loop;    // the program pumps before its frame
        int present;  // the present's own pumps
    } frames[] = {{false, 1}, {false, 1}, {true, 0}, {true, 0}, {false, 1}};
    for (const auto& f : frames) {
        if (f.loop)
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        DrawKnownFrame(m_device, 0);
        pumps = 0;
        ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(pumps, f.present) << (f.loop ? "with" : "without") << " a loop";
    }
    platform::SetDesktopPump(nullptr);
}

// A window the server resized between frames no longer fits the back buffer: once the program has
// heard of it, the next frame is drawn off screen and the front buffer still gets the whole frame.
TEST_F(DesktopWindowTest, AResizedWindowTakesItsFramesFromOffScreen) {
    if (!MakeDevice(200, 150)) GTEST_SKIP() << "no OpenGL context on this machine";
    const unsigned long shown = PresentedWindow();
    ASSERT_NE(shown, 0u);
    const unsigned drawnInWindow = platform::testing::FramesDrawnInWindow();
    ASSERT_EQ(PresentedWindow(), shown);
    ASSERT_EQ(platform::testing::FramesDrawnInWindow(), drawnInWindow + 1) << "a fitting window takes the frame";

    XResizeWindow(m_x, shown, 260, 190);
    XSync(m_x, False);  // its configure event is on its way to the program's connection
    MSG msg;
    for (int i = 0; i < 5; ++i) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const D3DCOLOR tint = 0x00ffffff;
    DrawKnownFrame(m_device, tint);
    EXPECT_EQ(platform::testing::FramesDrawnInWindow(), drawnInWindow + 1);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(m_device->GetSwapChain(0, &chain), D3D_OK);
    const Picture front = FrontBuffer(chain);
    chain->Release();
    ASSERT_EQ(front.argb.size(), size_t(640) * 480);
    // The quadrants' middles, the right way up.
    const struct {
        UINT x, y;
        D3DCOLOR colour;
    } points[] = {{50, 37, 0xffff0000}, {150, 37, 0xff00ff00}, {50, 112, 0xff0000ff}, {150, 112, 0xffffffff}};
    for (const auto& p : points)
        EXPECT_EQ(front.argb[size_t(p.y) * 640 + p.x], p.colour ^ tint) << "at " << p.x << "," << p.y;
}

// Where EGL has no driver at all (no vendor library), a device on a desktop window is made
// without OpenGL instead of aborting the program. The driver list is read once a process, so the
// device is made in a fresh one, with a display of its own that it stops before it ends.
class DesktopWithoutEglTest : public PelagorTest {};

TEST_F(DesktopWithoutEglTest, MakesADeviceWithoutOpenGL) {
    if (FindProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent", 1);
    const auto makeDevice = [] {
        PrivateDisplay display;
        if (!display.Running()) return 3;
        platform::testing::UseDrawBackend(platform::testing::DrawBackendChoice::OpenGL);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = QuietProc;
        wc.lpszClassName = "Pelagor Desktop Test";
        RegisterClassA(&wc);
        D3DPRESENT_PARAMETERS p = Windowed(200, 150);
        p.hDeviceWindow = CreateWindowExA(0, "Pelagor Desktop Test", "Pelagor device", WS_OVERLAPPEDWINDOW, 0, 0,
                                          280, 240, nullptr, nullptr, nullptr, nullptr);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        IDirect3DDevice9* device = nullptr;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, p.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
        const int code = !device ? 1 : platform::testing::DeviceDrawsPixels(device) ? 2 : 0;
        if (device) device->Release();
        d3d->Release();
        DestroyWindow(p.hDeviceWindow);
        return code;
    };
    EXPECT_EXIT(std::_Exit(makeDevice()), ::testing::ExitedWithCode(0), "");
    unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
}

// An icon of size x size pixels: the left half `left`, the right half `right` (the colour bitmap's
// words, 0xAARRGGBB), the top-left pixel let through by its mask.
HICON HalvesIcon(int size, uint32_t left, uint32_t right) {
    std::vector<uint32_t> colour(size_t(size) * size_t(size));
    for (size_t i = 0; i < colour.size(); ++i) colour[i] = int(i % size_t(size)) < size / 2 ? left : right;
    std::vector<BYTE> mask(size_t((size + 15) / 16) * 2 * size_t(size), 0);
    mask[0] = 0x80;
    ICONINFO info = {TRUE, 0, 0, CreateBitmap(size, size, 1, 1, mask.data()),
                     CreateBitmap(size, size, 1, 32, colour.data())};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    return icon;
}

// What the desktop is to show of such an icon at the small-icon size.
Picture SmallHalves(uint32_t left, uint32_t right) {
    Picture p{16, 16, {}};
    for (int i = 0; i < 16 * 16; ++i) p.argb.push_back(i % 16 < 8 ? left : right);
    p.argb[0] = 0;
    return p;
}

// The icon the X window names for itself (_NET_WM_ICON: width, height, then 0xAARRGGBB rows).
Picture WindowIcon(Display* x, unsigned long window) {
    Picture p;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_ICON", False), 0, 1 << 16, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32 && count >= 2) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        p.width = UINT(values[0]);
        p.height = UINT(values[1]);
        for (unsigned long i = 2; i < count; ++i) p.argb.push_back(uint32_t(values[i]));
    }
    if (data) XFree(data);
    return p;
}

// The desktop shows a window's small icon with its pixels: the window's own where it has one
// (WM_SETICON), else its class's, a big one scaled down where there is no small one; a bitmap
// without alpha is opaque but where its mask lets through. The system's arrow shows none.
TEST_F(DesktopWindowTest, TheWindowShowsItsSmallIcon) {
    if (!MakeDevice(200, 150)) GTEST_SKIP() << "no OpenGL context on this machine";
    HICON smallIcon = HalvesIcon(16, 0xffff0000, 0xff00ff00);
    HICON big = HalvesIcon(32, 0xff0000ff, 0xffffff00);
    HICON bigWithoutAlpha = HalvesIcon(32, 0x00ff00ff, 0x0000ffff);
    HICON own = HalvesIcon(16, 0xff808000, 0xff008080);
    HICON arrow = LoadIconA(nullptr, IDI_APPLICATION);
    const struct {
        const char* what;
        HICON classIcon, classSmall, windowSmall, windowBig;
        Picture shown;
    } cases[] = {
        {"the class's small one", big, smallIcon, nullptr, nullptr, SmallHalves(0xffff0000, 0xff00ff00)},
        {"the class's big one without alpha", bigWithoutAlpha, nullptr, nullptr, nullptr,
         SmallHalves(0xffff00ff, 0xff00ffff)},
        {"the window's small one", big, smallIcon, own, nullptr, SmallHalves(0xff808000, 0xff008080)},
        {"the window's big one", bigWithoutAlpha, nullptr, nullptr, big, SmallHalves(0xff0000ff, 0xffffff00)},
        {"the system's arrow", arrow, nullptr, nullptr, nullptr, Picture{}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "Pelagor Icon Test " + std::to_string(++n);
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = QuietProc;
        wc.lpszClassName = name.c_str();
        wc.hIcon = c.classIcon;
        wc.hIconSm = c.classSmall;
        ASSERT_NE(RegisterClassExA(&wc), 0);
        HWND hwnd = NewWindow(c.what, name.c_str());
        if (c.windowSmall) SendMessageA(hwnd, WM_SETICON, ICON_SMALL, LPARAM(c.windowSmall));
        if (c.windowBig) SendMessageA(hwnd, WM_SETICON, ICON_BIG, LPARAM(c.windowBig));
        D3DPRESENT_PARAMETERS p = Windowed(160, 120);
        p.hDeviceWindow = hwnd;
        p.EnableAutoDepthStencil = FALSE;
        IDirect3DSwapChain9* chain = nullptr;
        ASSERT_EQ(m_device->CreateAdditionalSwapChain(&p, &chain), D3D_OK);
        EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
        const unsigned long window = platform::testing::DesktopWindowId(hwnd);
        ASSERT_NE(window, 0u);
        Picture icon;
        for (int attempt = 0; attempt < 25 && icon.argb.size() != c.shown.argb.size(); ++attempt) {
            XSync(m_x, False);
            icon = WindowIcon(m_x, window);
            if (icon.argb.size() != c.shown.argb.size()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(icon.width, c.shown.width);
        EXPECT_EQ(icon.height, c.shown.height);
        EXPECT_TRUE(icon.argb == c.shown.argb) << FirstDifference(icon, c.shown);
        chain->Release();
        DestroyWindow(hwnd);
        m_windows.pop_back();
        EXPECT_TRUE(UnregisterClassA(name.c_str(), nullptr));
    }
    for (HICON icon : {smallIcon, big, bigWithoutAlpha, own}) DestroyIcon(icon);
}

// A stand-in window manager (tests/procs' program; the desktop's window waits for its map): it
// owns the screen's manager selection, maps what asks to be mapped and grants every configure
// request, and tells on a pipe, one line each, "map <window> <full screen>" with whether the
// window named its full-screen state before mapping. A program of its own: a fork of this process
// could wait for good on a lock another thread held.
class StandInWindowManager {
public:
    explicit StandInWindowManager(const std::string& display) {
        const std::string helper = TestHelperProgram();
        const std::string program = helper.substr(0, helper.rfind('/')) + "/pelagor_test_stand_in_wm";
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            EndWithParent(parent);
            dup2(fds[1], STDOUT_FILENO);
            execl(program.c_str(), "pelagor_test_stand_in_wm", display.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        m_lines = fdopen(fds[0], "r");
        m_ready = NextLine(20000) == "ready";
    }
    ~StandInWindowManager() {
        EndChild(m_pid, SIGKILL);
        if (m_lines) fclose(m_lines);
    }
    StandInWindowManager(const StandInWindowManager&) = delete;
    StandInWindowManager& operator=(const StandInWindowManager&) = delete;

    bool Ready() const { return m_ready; }
    // The next line, or "" when none comes within the time.
    std::string NextLine(int milliseconds) {
        if (!m_lines) return {};
        pollfd p{fileno(m_lines), POLLIN, 0};
        char line[256] = {};
        if (poll(&p, 1, milliseconds) != 1 || !fgets(line, sizeof line, m_lines)) return {};
        std::string out = line;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

private:
    pid_t m_pid = -1;
    FILE* m_lines = nullptr;
    bool m_ready = false;
};

// A request for the full-screen state sent after mapping is lost where it reaches the manager
// before the compositor has mapped the window: a window covering its monitor names the state on
// itself before it maps, so that whichever manager maps it finds it.
TEST_F(DesktopWindowTest, AFullScreenWindowNamesItsStateBeforeItMaps) {
    StandInWindowManager manager(m_display.Name());
    ASSERT_TRUE(manager.Ready()) << "the stand-in window manager did not start";
    HWND full = CreateWindowExA(WS_EX_TOPMOST, "Pelagor Desktop Test", "Pelagor full screen", WS_POPUP | WS_VISIBLE,
                                0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    m_windows.push_back(full);
    if (!MakeDevice(640, 480, D3DFMT_D24S8, 0, full)) GTEST_SKIP() << "no OpenGL context on this machine";
    DrawKnownFrame(m_device, 0);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const unsigned long shown = platform::testing::DesktopWindowId(full);
    ASSERT_NE(shown, 0u);
    EXPECT_EQ(manager.NextLine(10000), "map " + std::to_string(shown) + " 1");
}

// The pointer over the desktop window follows SetCursor and ShowCursor's display counter: hidden
// by a null cursor or a negative count, shown again by a cursor and a count back at 0.
TEST_F(DesktopWindowTest, SetCursorAndShowCursorShowAndHideThePointer) {
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(m_x, &eventBase, &errorBase)) GTEST_SKIP() << "Xvfb has no XFIXES extension";
    if (!MakeDevice(200, 150)) GTEST_SKIP() << "no OpenGL context on this machine";
    const unsigned long shown = PresentedWindow();
    ASSERT_NE(shown, 0u);
    XWarpPointer(m_x, None, shown, 0, 0, 0, 0, 50, 40);
    XSync(m_x, False);
    // Whether the cursor the server shows now has a pixel one can see.
    auto visible = [&] {
        XFixesCursorImage* image = XFixesGetCursorImage(m_x);
        if (!image) return false;
        bool seen = false;
        for (int i = 0; i < int(image->width) * int(image->height) && !seen; ++i) seen = (image->pixels[i] >> 24) != 0;
        XFree(image);
        return seen;
    };
    // Waits for the pointer to show or hide as wanted; what it did in the end.
    auto settles = [&](bool wanted) {
        MSG msg;
        bool now = !wanted;
        for (int attempt = 0; attempt < 100 && now != wanted; ++attempt) {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            XSync(m_x, False);
            now = visible();
            if (now != wanted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return now;
    };
    ASSERT_TRUE(settles(true)) << "the pointer does not show over the window to begin with";
    const HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    const struct {
        const char* what;
        void (*call)(HCURSOR arrow);
        bool shown;
    } steps[] = {
        {"SetCursor(nullptr)", [](HCURSOR) { SetCursor(nullptr); }, false},
        {"SetCursor(arrow)", [](HCURSOR a) { SetCursor(a); }, true},
        {"ShowCursor(FALSE) to -1", [](HCURSOR) { EXPECT_EQ(ShowCursor(FALSE), -1); }, false},
        {"ShowCursor(FALSE) to -2", [](HCURSOR) { EXPECT_EQ(ShowCursor(FALSE), -2); }, false},
        {"ShowCursor(TRUE) to -1", [](HCURSOR) { EXPECT_EQ(ShowCursor(TRUE), -1); }, false},
        {"SetCursor(arrow) while the count is below 0", [](HCURSOR a) { SetCursor(a); }, false},
        {"ShowCursor(TRUE) to 0", [](HCURSOR) { EXPECT_EQ(ShowCursor(TRUE), 0); }, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.call(arrow);
        EXPECT_EQ(settles(step.shown), step.shown);
    }
}

// A window that maps under a resting pointer hears of no move: the cursor starts where the
// pointer is when the desktop window appears, not where the process last heard of it.
TEST_F(DesktopWindowTest, TheCursorStartsWhereThePointerIs) {
    XWarpPointer(m_x, None, DefaultRootWindow(m_x), 0, 0, 0, 0, 500, 400);  // beside the window
    XSync(m_x, False);
    SetCursorPos(7, 9);
    if (!MakeDevice(200, 150)) GTEST_SKIP() << "no OpenGL context on this machine";
    ASSERT_NE(PresentedWindow(), 0u);
    POINT at = {};
    ASSERT_TRUE(GetCursorPos(&at));
    EXPECT_EQ(at.x, 500);
    EXPECT_EQ(at.y, 400);
}

// Pumps this thread's messages (kept in `heard`, where given) until `done` holds or about five
// seconds pass; whether it held.
template <class Done>
bool PumpUntil(Display* x, Done done, std::vector<MSG>* heard = nullptr) {
    MSG msg;
    for (int attempt = 0; attempt < 250; ++attempt) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (heard) heard->push_back(msg);
            DispatchMessageA(&msg);
        }
        XSync(x, False);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The messages of one kind a window heard.
std::vector<MSG> Heard(const std::vector<MSG>& heard, HWND hwnd, UINT message) {
    std::vector<MSG> out;
    for (const MSG& m : heard)
        if (m.hwnd == hwnd && m.message == message) out.push_back(m);
    return out;
}

// The top-level windows the program shows appear without a device presenting to them, where the
// program placed them, in their class's background; the windows that have no place of their own
// on the desktop stay off it: dialogs (the dialog view's), children, message-only windows, windows
// made visible but never shown, windows hidden again before the desktop heard of them, and
// minimised windows (CloseWindow, or shown minimised).
TEST_F(DesktopWindowTest, ShownWindowsAppearWithoutADeviceAndOthersStayOff) {
    WNDCLASSA white = {};
    white.lpfnWndProc = QuietProc;
    white.lpszClassName = "Pelagor White Test";
    white.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassA(&white);
    WNDCLASSA black = white;
    black.lpszClassName = "Pelagor Black Test";
    black.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassA(&black);
    HWND parent = CreateWindowExA(0, "Pelagor Desktop Test", "parent", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    m_windows.push_back(parent);
    enum Show { kShowWindow, kSetWindowPos, kNever, kShownAndHidden, kShownAndClosed, kShownMinimised };
    const struct {
        const char* what;
        const char* windowClass;
        DWORD style;
        HWND parent;
        Show show;
        RECT at;
        unsigned long colour;  // 0xRRGGBB; ~0: stays off the desktop
    } cases[] = {
        {"a pop-up of a black class", "Pelagor Black Test", WS_POPUP, nullptr, kShowWindow, {700, 40, 900, 190}, 0},
        {"a captioned window of a white class", "Pelagor White Test", WS_OVERLAPPEDWINDOW, nullptr, kSetWindowPos,
         {950, 300, 1110, 420}, 0xFFFFFF},
        {"a dialog", "#32770", WS_POPUP, nullptr, kShowWindow, {10, 10, 110, 110}, ~0ul},
        {"a child", "Pelagor Black Test", WS_CHILD, parent, kShowWindow, {10, 10, 60, 60}, ~0ul},
        {"a message-only window", "Pelagor Black Test", WS_POPUP, HWND_MESSAGE, kShowWindow, {10, 10, 60, 60}, ~0ul},
        {"a window made visible, never shown", "Pelagor Black Test", WS_POPUP | WS_VISIBLE, nullptr, kNever,
         {10, 10, 60, 60}, ~0ul},
        {"a window hidden again", "Pelagor Black Test", WS_POPUP, nullptr, kShownAndHidden, {10, 10, 60, 60}, ~0ul},
        {"a top-most window minimised", "Pelagor Black Test", WS_POPUP, nullptr, kShownAndClosed, {10, 10, 60, 60},
         ~0ul},
        {"a window shown minimised", "Pelagor Black Test", WS_POPUP, nullptr, kShownMinimised, {10, 10, 60, 60}, ~0ul},
    };
    std::vector<HWND> shown;
    for (const auto& c : cases) {
        const DWORD exStyle = c.show == kShownAndClosed ? WS_EX_TOPMOST : 0;
        HWND hwnd = CreateWindowExA(exStyle, c.windowClass, c.what, c.style, c.at.left, c.at.top,
                                    c.at.right - c.at.left, c.at.bottom - c.at.top, c.parent, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr) << c.what;
        m_windows.push_back(hwnd);
        shown.push_back(hwnd);
        if (c.show == kShowWindow || c.show == kShownAndHidden || c.show == kShownAndClosed) ShowWindow(hwnd, SW_SHOW);
        if (c.show == kSetWindowPos) SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        if (c.show == kShownAndHidden) ShowWindow(hwnd, SW_HIDE);
        if (c.show == kShownAndClosed) {
            EXPECT_TRUE(CloseWindow(hwnd));
        }
        if (c.show == kShownMinimised) ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        if (c.colour == ~0ul) continue;
        // Without a window manager the window stands exactly where the program placed it.
        const int width = c.at.right - c.at.left, height = c.at.bottom - c.at.top;
        int left = -1, top = -1;
        XWindowAttributes attributes = {};
        unsigned long pixel = ~0ul;
        const bool appeared = PumpUntil(m_x, [&] {
            const unsigned long window = platform::testing::DesktopWindowId(shown[i]);
            ::Window child = 0;
            if (!window || !XGetWindowAttributes(m_x, window, &attributes) || attributes.map_state != IsViewable ||
                !XTranslateCoordinates(m_x, window, DefaultRootWindow(m_x), 0, 0, &left, &top, &child))
                return false;
            if (XImage* image = XGetImage(m_x, window, width - 1, height - 1, 1, 1, AllPlanes, ZPixmap)) {
                pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
                XDestroyImage(image);
            }
            return left == c.at.left && top == c.at.top && attributes.width == width &&
                   attributes.height == height && pixel == c.colour;
        });
        EXPECT_TRUE(appeared) << "the window is " << attributes.width << "x" << attributes.height << " at " << left
                              << "," << top << (attributes.map_state == IsViewable ? "" : ", not mapped")
                              << ", its far corner " << std::hex << pixel;
    }
    // The others were shown as long before as these: had they a desktop window, they would have it now.
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].colour != ~0ul) continue;
        EXPECT_EQ(platform::testing::DesktopWindowId(shown[i]), 0u) << cases[i].what << " appeared on the desktop";
    }
}

// A shown window without a device hears its keys and clicks as the device's window does, and goes
// from the desktop when the program hides it.
TEST_F(DesktopWindowTest, AShownWindowHearsItsInputAndGoesWhenHidden) {
    HWND hwnd = CreateWindowExA(0, "Pelagor Desktop Test", "shown", WS_POPUP, 700, 40, 200, 150, nullptr, nullptr,
                                nullptr, nullptr);
    m_windows.push_back(hwnd);
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    unsigned long window = 0;
    ASSERT_TRUE(PumpUntil(m_x, [&] {
        XWindowAttributes attributes = {};
        window = platform::testing::DesktopWindowId(hwnd);
        return window && XGetWindowAttributes(m_x, window, &attributes) && attributes.map_state == IsViewable;
    })) << "the window did not appear";
    // SDL gives keys to the window with the focus and clicks to the one under the pointer.
    XWarpPointer(m_x, None, window, 0, 0, 0, 0, 20, 30);
    XSetInputFocus(m_x, window, RevertToParent, CurrentTime);
    XSync(m_x, False);
    PumpUntil(m_x, [&] { return GetForegroundWindow() == hwnd; });
    XEvent key = {};
    key.xkey.type = KeyPress;
    key.xkey.display = m_x;
    key.xkey.window = window;
    key.xkey.root = DefaultRootWindow(m_x);
    key.xkey.keycode = XKeysymToKeycode(m_x, XK_A);
    key.xkey.same_screen = True;
    XSendEvent(m_x, window, False, KeyPressMask, &key);
    XEvent click = {};
    click.xbutton.type = ButtonPress;
    click.xbutton.display = m_x;
    click.xbutton.window = window;
    click.xbutton.root = DefaultRootWindow(m_x);
    click.xbutton.button = Button1;
    click.xbutton.x = 20;
    click.xbutton.y = 30;
    click.xbutton.same_screen = True;
    XSendEvent(m_x, window, False, ButtonPressMask, &click);
    XSync(m_x, False);
    std::vector<MSG> heard, keys, clicks;
    PumpUntil(m_x, [&] {
        keys = Heard(heard, hwnd, WM_KEYDOWN);
        clicks = Heard(heard, hwnd, WM_LBUTTONDOWN);
        return !keys.empty() && !clicks.empty();
    }, &heard);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].wParam, WPARAM('A'));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].lParam, MAKELPARAM(20, 30));

    ShowWindow(hwnd, SW_HIDE);
    // Asking after a window that is gone is an error to pass over.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    EXPECT_TRUE(PumpUntil(m_x, [&] {
        XWindowAttributes attributes = {};
        return platform::testing::DesktopWindowId(hwnd) == 0 && !XGetWindowAttributes(m_x, window, &attributes);
    })) << "the hidden window is still on the desktop";
    XSetErrorHandler(previous);
}

// A window on the desktop that the program minimises leaves it (the minimised window stays visible
// to the program); SW_SHOW leaves it minimised, SW_RESTORE brings it back.
TEST_F(DesktopWindowTest, AMinimisedWindowLeavesTheDesktopUntilRestored) {
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, "Pelagor Desktop Test", "minimised", WS_POPUP, 700, 40, 200, 150,
                                nullptr, nullptr, nullptr, nullptr);
    m_windows.push_back(hwnd);
    ShowWindow(hwnd, SW_SHOW);
    auto mapped = [&] {
        XWindowAttributes attributes = {};
        const unsigned long window = platform::testing::DesktopWindowId(hwnd);
        return window && XGetWindowAttributes(m_x, window, &attributes) && attributes.map_state == IsViewable;
    };
    ASSERT_TRUE(PumpUntil(m_x, mapped)) << "the window did not appear";
    EXPECT_TRUE(CloseWindow(hwnd));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(PumpUntil(m_x, [&] { return !mapped(); })) << "the minimised window is still on the desktop";
    ShowWindow(hwnd, SW_SHOW);
    int pumps = 0;
    EXPECT_FALSE(PumpUntil(m_x, [&] { return mapped() || ++pumps == 10; }) && mapped())
        << "SW_SHOW restored the minimised window";
    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_TRUE(PumpUntil(m_x, mapped)) << "the restored window did not come back";
}

// Focus moving between two windows of one thread stays in one program: no WM_ACTIVATEAPP for
// either (a screen saver ends on losing it); leaving for another program's window tells the one
// that had it.
TEST_F(DesktopWindowTest, FocusMovingBetweenTheProgramsWindowsIsNoActivation) {
    HWND first = CreateWindowExA(0, "Pelagor Desktop Test", "first", WS_POPUP, 700, 40, 200, 150, nullptr, nullptr,
                                 nullptr, nullptr);
    HWND second = CreateWindowExA(0, "Pelagor Desktop Test", "second", WS_POPUP, 950, 40, 200, 150, nullptr, nullptr,
                                  nullptr, nullptr);
    m_windows.insert(m_windows.end(), {first, second});
    ShowWindow(first, SW_SHOW);
    ShowWindow(second, SW_SHOW);
    unsigned long ids[2] = {};
    ASSERT_TRUE(PumpUntil(m_x, [&] {
        int viewable = 0;
        for (int i = 0; i < 2; ++i) {
            XWindowAttributes attributes = {};
            ids[i] = platform::testing::DesktopWindowId(i ? second : first);
            viewable += ids[i] && XGetWindowAttributes(m_x, ids[i], &attributes) && attributes.map_state == IsViewable;
        }
        return viewable == 2;
    })) << "the windows did not appear";
    const ::Window other = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 400, 300, 50, 50, 0, 0, 0);
    XMapWindow(m_x, other);
    XSync(m_x, False);
    // The other program's window has the focus to begin with.
    PumpUntil(m_x, [&] {
        XWindowAttributes attributes = {};
        return XGetWindowAttributes(m_x, other, &attributes) && attributes.map_state == IsViewable;
    });
    XSetInputFocus(m_x, other, RevertToParent, CurrentTime);
    XSync(m_x, False);
    for (int i = 0; i < 10; ++i) PumpUntil(m_x, [] { return true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PumpUntil(m_x, [] { return true; });
    // Each step moves the focus; then the activations each window heard.
    const struct {
        ::Window to;
        std::vector<int> first, second;
        HWND foreground;
    } steps[] = {
        {ids[0], {TRUE}, {}, first},
        {ids[1], {}, {}, second},
        {ids[0], {}, {}, first},
        {other, {FALSE}, {}, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE("focus to " + std::to_string(step.to));
        XSetInputFocus(m_x, step.to, RevertToParent, CurrentTime);
        XSync(m_x, False);
        std::vector<int> heard[2];
        std::vector<MSG> messages;
        PumpUntil(m_x, [&] {
            for (int i = 0; i < 2; ++i) {
                heard[i].clear();
                for (const MSG& m : Heard(messages, i ? second : first, WM_ACTIVATEAPP)) heard[i].push_back(int(m.wParam));
            }
            return GetForegroundWindow() == step.foreground && heard[0] == step.first && heard[1] == step.second;
        }, &messages);
        // What else comes in a while.
        for (int i = 0; i < 10; ++i) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                if (msg.message == WM_ACTIVATEAPP) heard[msg.hwnd == second].push_back(int(msg.wParam));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(heard[0], step.first);
        EXPECT_EQ(heard[1], step.second);
        EXPECT_EQ(GetForegroundWindow(), step.foreground);
    }
    XDestroyWindow(m_x, other);
}

// In a copy of the test program (each ends by _Exit): a private display whose monitor was read,
// with the program taking the session's end as the programs do.
std::unique_ptr<PrivateDisplay> DisplayForTheCopy() {
    platform::EndOnTerminationSignals();
    auto display = std::make_unique<PrivateDisplay>("640x480x24");
    if (!display->Running()) {
        std::fprintf(stderr, "no display: %s\n", display->Why().c_str());
        std::_Exit(2);
    }
    platform::testing::ResetDirect3D();
    platform::testing::ResetDesktop();
    platform::testing::UseDrawBackend(platform::testing::DrawBackendChoice::OpenGL);
    return display;
}

// Direct3D, which reads the private display's monitor.
IDirect3D9* ReadTheMonitor() {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DDISPLAYMODE mode = {};
    if (!d3d || d3d->GetAdapterDisplayMode(0, &mode) != D3D_OK || mode.Width != 640) {
        std::fprintf(stderr, "the display's monitor was not read\n");
        std::_Exit(4);
    }
    return d3d;
}

// A window with a device presenting to it, which opens the desktop.
void PresentInAWindow(IDirect3D9* d3d) {
    HWND window = CreateWindowExA(0, "STATIC", "Pelagor", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                                  nullptr, nullptr);
    D3DPRESENT_PARAMETERS p = {};
    p.Windowed = TRUE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.BackBufferWidth = p.BackBufferHeight = 64;
    p.hDeviceWindow = window;
    IDirect3DDevice9* device = nullptr;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device) == D3D_OK)
        device->Present(nullptr, nullptr, nullptr, nullptr);
}

// Exit 0 once the program is asked to end (within 30 s).
[[noreturn]] void AwaitTheEnd() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    MSG msg;
    while (std::chrono::steady_clock::now() < until) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message == WM_CLOSE || msg.message == WM_QUIT) std::_Exit(0);  // its window, else its loop
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "not asked to end within 30 s\n");
    std::_Exit(1);
}

// The display seen (its monitor read, or at the program's start: the server listened), the server
// gone, then a window: the session ends.
[[noreturn]] void OpenAfterTheDisplayWent(bool monitorRead) {
    const std::unique_ptr<PrivateDisplay> display = DisplayForTheCopy();
    if (!monitorRead) platform::NoteTheDesktopAtStart();
    IDirect3D9* d3d = monitorRead ? ReadTheMonitor() : nullptr;
    display->EndServer();
    if (!d3d) d3d = Direct3DCreate9(D3D_SDK_VERSION);
    PresentInAWindow(d3d);
    AwaitTheEnd();
}

// The same as the wallpaper asks whether it can stay below the other windows, through a compositor
// (gone too): the session ends, and no refusal for a desktop that is no more.
[[noreturn]] void PlaceTheWallpaperAfterTheDisplayWent() {
    const std::unique_ptr<PrivateDisplay> display = DisplayForTheCopy();
    setenv("WAYLAND_DISPLAY", "pelagor-gone-compositor", 1);
    ReadTheMonitor();
    display->EndServer();
    if (!platform::WallpaperStaysBelow("Pelagor")) {
        std::fprintf(stderr, "the wallpaper was refused\n");
        std::_Exit(1);
    }
    AwaitTheEnd();
}

// The window open (its making left events behind), a property of the root window changes (as a
// window manager's do when it goes), and the server ends before the program reads its connection:
// what SDL then reads, and asks the gone server about, must not crash the program. SDL is pumped
// directly, as between the program's own look for a hang-up and SDL's reading.
[[noreturn]] void ReadARootChangeAfterTheServerWent() {
    const std::unique_ptr<PrivateDisplay> display = DisplayForTheCopy();
    IDirect3D9* d3d = ReadTheMonitor();
    PresentInAWindow(d3d);
    Display* other = XOpenDisplay(display->Name().c_str());
    if (!other) std::_Exit(4);
    const Atom fresh = XInternAtom(other, "PELAGOR_TEST_ROOT_PROPERTY", False);
    XChangeProperty(other, DefaultRootWindow(other), fresh, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("x"), 1);
    XSync(other, False);
    XCloseDisplay(other);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // on its way to the program
    display->EndServer();
    SDL_PumpEvents();
    std::fprintf(stderr, "read what was left\n");
    std::_Exit(0);
}

// A display that answered at start (its monitors were read) and went before the first window
// opened, as when a log-out comes while the program starts, is the end of the session as a display
// that goes later is: no falling back to frames drawn for nobody. And a display that goes with
// events still unread ends nothing but the session.
class DisplayGoneTooSoonTest : public PelagorTest {};

TEST_F(DisplayGoneTooSoonTest, BeforeTheWindowOpenedTheSessionEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(OpenAfterTheDisplayWent(true), ::testing::ExitedWithCode(0), "went away: the session ends");
    EXPECT_EXIT(OpenAfterTheDisplayWent(false), ::testing::ExitedWithCode(0), "went away: the session ends");
}

TEST_F(DisplayGoneTooSoonTest, WhileTheWallpaperAskedToStayBelowTheSessionEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(PlaceTheWallpaperAfterTheDisplayWent(), ::testing::ExitedWithCode(0), "went away: the session ends");
}

TEST_F(DisplayGoneTooSoonTest, WithARootPropertysChangeUnreadNothingCrashes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReadARootChangeAfterTheServerWent(), ::testing::ExitedWithCode(0), "read what was left");
}

}  // namespace
}  // namespace pelagor::test
