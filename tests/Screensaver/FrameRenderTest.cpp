// Each frame's drawing around the scene, its statistics, and the release at the end.
#include <gtest/gtest.h>

#include "Engine/BufferManager.h"
#include "OverlayTestSupport.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// The calls that show a frame's structure; "scene" where the product drew.
std::vector<std::string> FrameShape(const std::vector<std::string>& calls, size_t sceneAt) {
    // sceneAt is the number of calls recorded when the scene was drawn, so "scene" goes in front
    // of the call with that index. It needs a later call to be placed at all; EndScene provides
    // one.
    std::vector<std::string> shape;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (i == sceneAt) shape.push_back("scene");
        const std::string& c = calls[i];
        // rfind with position 0 matches at the start only, which makes it a prefix test.
        if (c.rfind("Clear(", 0) == 0 || c.rfind("SetViewport(", 0) == 0 || c == "BeginScene()" ||
            c == "EndScene()" || c.rfind("SetRenderState(168,", 0) == 0)
            shape.push_back(c);
    }
    return shape;
}

// RecordedFrame renders one frame with recording on and reduces its calls to the ones FrameShape
// keeps.
class RenderTest : public OverlayTest {
protected:
    std::vector<std::string> RecordedFrame(CLoadingProduct& app) {
        size_t sceneAt = 0;
        app.drawScene = [&] { sceneAt = pt::DeviceCalls().size(); };
        // Cleared after the start-up's calls and before this frame, so that the index noted by
        // drawScene counts from the frame's first call.
        pt::ClearDeviceCalls();
        pt::RecordDeviceCalls(true);
        EXPECT_EQ(app.Render(), S_OK);
        pt::RecordDeviceCalls(false);
        return FrameShape(pt::DeviceCalls(), sceneAt);
    }
};

TEST_F(RenderTest, ClearsAndViewportsAroundTheScene) {
    // The viewports follow from the display: 16:10 on 1024 wide is 640 high, leaving (768 - 640) /
    // 2 = 64 above and below; on 5760x1440 the scene is 5120 wide, leaving 320 on either side.
    // With bars the whole target is cleared first and the scene's area after it.
    struct Case {
        const char* display;
        const char* widescreenMode;
        const char* monitorRatio;
        std::vector<std::string> shape;
    } cases[] = {
        {"1920x1080", "2: 0", "2: 4",
         {"BeginScene()", "SetRenderState(168,15)", "Clear(0,3,0xff000000)", "SetRenderState(168,7)", "scene",
          "EndScene()"}},
        // Emulated 16:10 on 4:3: black bars, then the scene and the overlays in the full view.
        {"1024x768", "2: 1", "2: 1",
         {"BeginScene()", "SetRenderState(168,15)", "Clear(0,3,0x00000000)", "SetViewport(0,64,1024,640)",
          "Clear(0,3,0xff000000)", "SetViewport(0,0,1024,768)", "SetRenderState(168,7)",
          "SetViewport(0,64,1024,640)", "scene", "SetViewport(0,0,1024,768)", "EndScene()"}},
        // Ultra-wide: the overlays stay inside the scene's area.
        {"5760x1440", "2: 0", "2: 4",
         {"BeginScene()", "SetRenderState(168,15)", "Clear(0,3,0x00000000)", "SetViewport(320,0,5120,1440)",
          "Clear(0,3,0xff000000)", "SetViewport(0,0,5760,1440)", "SetRenderState(168,7)",
          "SetViewport(320,0,5120,1440)", "scene", "EndScene()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        Setting("WidescreenMode", c.widescreenMode);
        Setting("MonitorAspectRatio", c.monitorRatio);
        CLoadingProduct& app = Started(c.display);
        // After a first frame (the colour writes then differ from the state cache's start) every
        // frame is the same.
        app.Render();
        EXPECT_TRUE(app.m_bFirstFrameDrawn);
        EXPECT_EQ(RecordedFrame(app), c.shape);
        EXPECT_EQ(RecordedFrame(app), c.shape);
        // Run by hand to give the next case a fresh application. The last SetUp is paired with the
        // TearDown that the framework calls.
        TearDown();
        SetUp();
    }
}

TEST_F(RenderTest, FirstFrameLogsVideoMemoryOnceAndStatisticsFollowTheRate) {
    CLoadingProduct& app = Started("1280x720");
    // The first frame's 0.5 counts as a frame but not towards the extremes: the lowest must be 20,
    // not 0.5.
    const float rates[] = {0.5f, 30, 20, 40, 25};
    for (float rate : rates) {
        app.m_fFPS = rate;
        Advance(0.04f);
        app.Render();
    }
    EXPECT_EQ(app.m_nFrameCount, 5);
    EXPECT_EQ(app.m_fLowestFPS, 20);
    EXPECT_EQ(app.m_fHighestFPS, 40);
    const std::string log = NewLog();
    const size_t first = log.find("Total video memory used: ");
    ASSERT_NE(first, std::string::npos);
    // Five frames were drawn, yet the line stands in the log once.
    EXPECT_EQ(log.find("Total video memory used: ", first + 1), std::string::npos);
    for (const char* line : {" vertex buffers: ", " index buffers: ", " created textures: ", " loaded textures: "})
        EXPECT_NE(log.find(line, first), std::string::npos) << line;
}

TEST_F(RenderTest, ReleaseInOrderWithItsLogLinesAndOnlyToggledValuesStored) {
    CLoadingProduct& app = Started("1280x720");
    // Creates the process-wide manager, so that its release can be seen below; Peek then looks
    // without creating it again.
    GetVertexBufferManager();
    // Marks the frame-rate display as toggled. DeleteResources stores ShowFPS because of this
    // mark, while WidescreenMode, left alone, must not appear in the registry.
    app.m_bShowFPSChanged = 1;
    app.m_nShowFPS = 1;
    app.m_hQuitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    app.DeleteResources();
    EXPECT_EQ(app.order, (std::vector<std::string>{"ReleaseScene", "FreeSoundLibraries"}));
    const std::string log = NewLog();
    size_t at = 0;
    for (const char* line : {"Deleting resources...\n", "Delete m_pMainScene\n", "Delete sounds\n",
                             "Releasing DirectSound\n", "Releasing managers\n", "Deleting resources completed\n"}) {
        // Each search starts where the previous line was found, so the lines must be there in this
        // order.
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    EXPECT_EQ(ProcessWide<CVertexBufferManager>::Peek(), nullptr);
    EXPECT_EQ(app.m_hQuitEvent, nullptr);
    std::string text;
    const std::string key = "Software\\Quorvane\\Pelagor 3D Screensaver";
    ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key, "ShowFPS", text, true), S_OK);
    EXPECT_EQ(text, "2: 1");
    EXPECT_NE(ReadRegistryString(HKEY_LOCAL_MACHINE, key, "WidescreenMode", text, true), S_OK);
}

TEST_F(RenderTest, AverageFrameRateOnlyAfterFramesWereDrawn) {
    CLoadingProduct& idle = Started("1280x720");
    idle.Cleanup();
    EXPECT_EQ(NewLog().find("Average FPS"), std::string::npos);
    // The idle application goes first, before a second one is started.
    ReleaseApp();

    CLoadingProduct& app = Started("1280x720");
    for (int frame = 0; frame < 10; ++frame) {
        // The same rate for each frame fixes the lowest and highest at 25.0; of the average, only
        // the presence of its line is checked.
        app.m_fFPS = 25;
        Advance(0.04f);
        app.Render();
    }
    app.Cleanup();
    EXPECT_NE(NewLog().find("Average FPS: "), std::string::npos) << NewLog();
    EXPECT_NE(NewLog().find("(lowest: 25.0, highest: 25.0)\n"), std::string::npos);
}

TEST_F(RenderTest, ClosingWhileLoadingEndsWithCodeThree) {
    // In this style the child process runs the test again from its start up to the EXPECT_EXIT, so
    // the desktop and the application are set up there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DesktopWorkerWindows desktop;
    CLoadingProduct& app = Started("1280x720", "renderer.exe /w");
    ASSERT_EQ(pt::TrayIcons().size(), 1u);
    // The statement runs in the child only. WM_CLOSE is merely posted; it takes effect when
    // OnProgress handles the waiting messages, and the process ends there with code 3.
    EXPECT_EXIT(
        {
            PostMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
            app.OnProgress(0, 0);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace pelagor::test
