// The preview window in this process: its picture, its painting and its message loop.
#include <gtest/gtest.h>

#include "PreviewSupport.h"
#include "PreviewWnd.h"
#include "Utils/ProcessWideTesting.h"
#include "common/TempFolders.h"
#include "platform/HelperProcess.h"

namespace pelagor::test {
namespace {

using platform::testing::ReadWindowSurface;
using platform::testing::WindowSurface;

class PreviewWndTest : public PelagorTest {
protected:
    void TearDown() override {
        if (IsWindow(m_host)) DestroyWindow(m_host);
        ResetProcessWide<CPreviewWnd>();
        platform::testing::ClearResources();
        PelagorTest::TearDown();
    }

    // The preview as the preview mode sets it up, without its message loop.
    HWND ShowPreview() {
        m_host = CreateHost();
        RECT rect;
        GetClientRect(m_host, &rect);
        CPreviewWnd& preview = GetPreviewWnd();
        EXPECT_TRUE(preview.Create(m_host, rect, nullptr, WS_CHILD | WS_VISIBLE, 0));
        preview.LoadPicture(GetModuleHandleA(nullptr));
        preview.ShowWindow(SW_SHOW);
        return preview.m_hWnd;
    }

    static WindowSurface PaintedFrame(HWND hwnd, uint64_t after = 0) {
        WindowSurface surface;
        EXPECT_TRUE(PumpUntil([&] { return ReadWindowSurface(hwnd, &surface) && surface.frame > after; }, 10000));
        return surface;
    }

    HWND m_host = nullptr;
};

TEST_F(PreviewWndTest, PictureIsTheEmbeddedStillWithItsHimetricSize) {
    CPreviewWnd& preview = GetPreviewWnd();
    preview.LoadPicture(GetModuleHandleA(nullptr));
    ASSERT_NE(preview.m_pPicture, nullptr);
    // 152 x 112 pixels at 96 dpi.
    EXPECT_EQ(preview.m_nPictureWidth, 4022);
    EXPECT_EQ(preview.m_nPictureHeight, 2963);
}

TEST_F(PreviewWndTest, PaintFillsTheParentUprightAndKeepsItsSizeWhenTheParentResizes) {
    const HWND child = ShowPreview();
    EXPECT_EQ(GetParent(child), m_host);
    EXPECT_EQ(DWORD(GetWindowLongA(child, GWL_STYLE)) & (WS_CHILD | WS_VISIBLE), DWORD(WS_CHILD | WS_VISIBLE));
    const WindowSurface first = PaintedFrame(child);
    ASSERT_EQ(first.width, 200);
    ASSERT_EQ(first.height, 150);
    ExpectUprightAndStretched(first);

    ASSERT_TRUE(SetWindowPos(m_host, nullptr, 0, 0, 320, 240, SWP_NOMOVE | SWP_NOZORDER));
    RECT rect;
    GetClientRect(child, &rect);
    EXPECT_EQ(rect.right, 200);
    EXPECT_EQ(rect.bottom, 150);
    InvalidateRect(child, nullptr, FALSE);
    const WindowSurface second = PaintedFrame(child, first.frame);
    EXPECT_EQ(second.width, 200);
    EXPECT_EQ(second.height, 150);
    EXPECT_EQ(second.pixels, first.pixels);
}

// A picture that cannot be decoded leaves an empty window, and the block and stream it came
// through are released (the sanitizers' leak check sees to that).
TEST_F(PreviewWndTest, UndecodablePictureLeavesAnEmptyWindow) {
    platform::testing::AddResource("JPEGFILE", "#150", std::string("\xFF\xD8\xFF not a picture", 18));
    const HWND child = ShowPreview();
    EXPECT_EQ(GetPreviewWnd().m_pPicture, nullptr);
    const WindowSurface frame = PaintedFrame(child);
    ASSERT_EQ(frame.width, 200);
    for (uint32_t pixel : frame.pixels) ASSERT_EQ(pixel & 0xFFFFFF, 0u);
}

// The whole mode: the loop ends when the host goes, whatever destroys it.
TEST_F(PreviewWndTest, ModeEndsWithZeroWhenTheParentIsDestroyed) {
    m_host = CreateHost();
    static HWND s_host;
    s_host = m_host;
    // Once the preview has painted, the host goes, as when the display settings close.
    SetTimer(m_host, 1, 10, [](HWND host, UINT, UINT_PTR, DWORD) {
        WindowSurface s;
        const HWND child = GetWindow(host, GW_CHILD);
        if (child && ReadWindowSurface(child, &s) && s.frame > 0) {
            ExpectUprightAndStretched(s);
            DestroyWindow(s_host);
        }
    });
    CAppModule module;
    module.Init(nullptr, GetModuleHandleA(nullptr));
    EXPECT_EQ(RunPreviewMode(module, m_host), 0);
    EXPECT_FALSE(IsWindow(m_host));
    EXPECT_EQ(module.GetMessageLoop(), nullptr);
    module.Term();
}

TEST_F(PreviewWndTest, ModeEndsAtOnceWithOneWithoutAWindowToShowIn) {
    CAppModule module;
    module.Init(nullptr, GetModuleHandleA(nullptr));
    for (HWND parent : {HWND(nullptr), reinterpret_cast<HWND>(uintptr_t(4711))}) {
        EXPECT_EQ(RunPreviewMode(module, parent), 1);
        EXPECT_EQ(GetPreviewWnd().m_hWnd, nullptr);
        EXPECT_EQ(module.GetMessageLoop(), nullptr);
    }
    module.Term();
}

}  // namespace
}  // namespace pelagor::test
