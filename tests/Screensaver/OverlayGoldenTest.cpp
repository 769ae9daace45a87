// What the user sees around the scene, drawn for real: the loading screen, the splash dissolving
// into the first frames of a testing-mode series, and the help lines appearing over the scene.
// Golden pictures in tests/Screensaver/golden (PELAGOR_UPDATE_GOLDEN=1 writes a missing one).
#include <gtest/gtest.h>

#include "Engine/BufferManager.h"
#include "Engine/StateManager.h"
#include "OverlayTestSupport.h"
#include "common/GoldenPicture.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// The layout has to match the vertex format DrawOpenWater sets: four floats for the pretransformed
// position, then a 32-bit diffuse colour, 20 bytes in all. sizeof(SeaVertex) is also the stride,
// so a field added here needs its counterpart in that format.
struct SeaVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// The test product's scene: open water, lighter towards the surface.
void DrawOpenWater(IDirect3DDevice9* device) {
    // Pretransformed vertices are given in pixels, so the corners come from the current viewport
    // and the water fills it at whatever size the device has.
    D3DVIEWPORT9 v = {};
    device->GetViewport(&v);
    const float l = float(v.X), t = float(v.Y), r = float(v.X + v.Width), b = float(v.Y + v.Height);
    // Triangle strip order: top left, top right, bottom left, bottom right. Two triangles then
    // cover the whole rectangle.
    const SeaVertex quad[4] = {{l, t, 0, 1, 0xff164a66}, {r, t, 0, 1, 0xff123f5a}, {l, b, 0, 1, 0xff030c18},
                               {r, b, 0, 1, 0xff040f1c}};
    CStateManager* states = GetStateManager();
    // PopStates at the end closes this bracket around the states set through the manager. The
    // texture, shaders and vertex format go straight to the device.
    states->PushStates();
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Selecting the diffuse argument makes stage 0 pass the vertex colour through, with no texture
    // taking part.
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SeaVertex));
    states->PopStates();
}

// Sized by the display mode, not by a back buffer. The loading test calls it from within a loading
// step to catch what is on screen at that moment.
Picture FrontBuffer(IDirect3DDevice9* device) {
    D3DDISPLAYMODE mode = {};
    device->GetDisplayMode(0, &mode);
    Picture p = ReadFrontBuffer(device, mode.Width, mode.Height);
    // Forces the top byte to opaque, so that a golden comparison depends on colour alone.
    for (uint32_t& v : p.argb) v |= 0xff000000u;
    return p;
}

Picture BackBuffer(IDirect3DDevice9* device) {
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    Picture p = ReadTarget(device, back);
    // GetBackBuffer added a reference, which has to be given back or the surface would keep the
    // device from going away.
    back->Release();
    for (uint32_t& v : p.argb) v |= 0xff000000u;
    return p;
}

// A JPEG the series wrote, decoded on a small device of its own.
Picture Decoded(const std::string& path) {
    // Stays empty, with zero width and height, when the device or the file cannot be had;
    // HalfSizeStrip copes with such a picture.
    Picture p;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params = {};
    params.Windowed = TRUE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.BackBufferWidth = params.BackBufferHeight = 16;
    IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
    IDirect3DTexture9* texture = nullptr;
    // The size and filter arguments keep the file's own dimensions without resampling, and system
    // memory lets the pixels be locked for reading.
    if (device && SUCCEEDED(D3DXCreateTextureFromFileExA(device, path.c_str(), D3DX_DEFAULT_NONPOW2,
                                                         D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                         D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr,
                                                         &texture))) {
        D3DSURFACE_DESC desc = {};
        texture->GetLevelDesc(0, &desc);
        D3DLOCKED_RECT locked = {};
        texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
        p.width = desc.Width;
        p.height = desc.Height;
        for (UINT y = 0; y < p.height; ++y) {
            // Rows are stepped by the pitch, which may be larger than width times four bytes.
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
            p.argb.insert(p.argb.end(), row, row + p.width);
        }
        texture->UnlockRect(0);
        texture->Release();
    }
    if (device) device->Release();
    d3d->Release();
    return p;
}

// The pictures side by side at half size, for one look at a sequence.
Picture HalfSizeStrip(const std::vector<Picture>& pictures) {
    Picture strip;
    if (pictures.empty()) return strip;
    // The first picture sets the size of every slot. Three shots of 1280x720 give slots of 640x360
    // and a strip of 1920x360.
    const UINT w = pictures[0].width / 2, h = pictures[0].height / 2;
    strip.width = w * UINT(pictures.size());
    strip.height = h;
    strip.argb.assign(size_t(strip.width) * h, 0xff000000u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        // A picture of another size is not read; its slot stays black, which keeps the indexing
        // below within bounds.
        if (p.width / 2 != w || p.height / 2 != h) continue;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                // Each output pixel is the average of a 2x2 block, per channel, rounded down:
                // blues of 10, 11, 12 and 14 sum to 47 and give 11.
                unsigned sum[3] = {};
                for (UINT dy = 0; dy < 2; ++dy)
                    for (UINT dx = 0; dx < 2; ++dx) {
                        const uint32_t c = p.argb[size_t(2 * y + dy) * p.width + 2 * x + dx];
                        for (int k = 0; k < 3; ++k) sum[k] += (c >> (8 * k)) & 0xff;
                    }
                strip.argb[size_t(y) * strip.width + i * w + x] =
                    0xff000000u | ((sum[2] / 4) << 16) | ((sum[1] / 4) << 8) | (sum[0] / 4);
            }
    }
    return strip;
}

class OverlayGoldenTest : public OverlayTest {
protected:
    void SetUp() override {
        // The last argument, 0, leaves a value already in the environment alone. Both are set
        // before a test creates its device.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        setenv("LP_NUM_THREADS", "2", 0);
        OverlayTest::SetUp();
        pt::UseDrawBackend(pt::DrawBackendChoice::OpenGL);
        // The shipped key list: F among the keys.
        MakerValue("EnableShowFPS", "1");
    }
    void TearDown() override {
        // The process-wide buffer managers outlive a test, so they are reset once the base fixture
        // is done, and the next test starts with new ones.
        OverlayTest::TearDown();
        pt::UseDrawBackend(pt::DrawBackendChoice::Environment);
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
    }
    ::testing::AssertionResult Golden(const Picture& p, const std::string& name) {
        return MatchesGoldenIn(SuiteGoldenFolder(), p, name);
    }
    // Everything here happens before Create. The caller's function runs last, so it can replace
    // the tuning values or the scene set just before it.
    CLoadingProduct& StartedWithPixels(const char* commandLine, const std::function<void(CLoadingProduct&)>& before) {
        CLoadingProduct& app = Started("1280x720", commandLine, [&](CLoadingProduct& a) {
            // The shipped tuning values: colours of the texts.
            a.m_Tuning.LoadControlFile();
            // The device is looked up at each draw, because it does not exist yet when this is
            // assigned.
            a.drawScene = [&a] { DrawOpenWater(a.m_pd3dDevice); };
            if (before) before(a);
        });
        return app;
    }
};

TEST_F(OverlayGoldenTest, LoadingScreenHalfWay) {
    Picture halfWay;
    CLoadingProduct& app = StartedWithPixels("renderer.exe", [&](CLoadingProduct& a) {
        a.total = 200;
        a.steps = 200;
        a.stepSeconds = 0.06;
        // LoadScene passes the count of finished steps, so 100 of 200 is the middle, 6 seconds
        // into the fake clock's 12. The picture is complete by the time Create returns.
        a.onStep = [&a, &halfWay](unsigned done) {
            if (done == 100) halfWay = FrontBuffer(a.m_pd3dDevice);
        };
    });
    // Only a created device can tell whether it draws pixels, hence the check after the start.
    if (!pt::DeviceDrawsPixels(app.m_pd3dDevice)) GTEST_SKIP() << "no OpenGL context on this machine";
    EXPECT_TRUE(Golden(halfWay, "loading_50")) << NewLog();
}

TEST_F(OverlayGoldenTest, SplashDissolvesIntoTheFirstFramesOfATestingSeries) {
    Reporting().screenshotFolder = Home();
    CLoadingProduct& app = StartedWithPixels("renderer.exe /TESTINGMODE=3,1,1", [](CLoadingProduct& a) {
        a.total = 20;
        a.steps = 20;
        a.stepSeconds = 0.06;
        // UpdateFrame divides the global timer by this: 1 second gives a fade progress of 0.4, 2
        // seconds 0.8, and from 2.5 seconds on it stays at 1.
        a.fadeSeconds = 2.5f;
        a.m_fFadeProgress = 0;
    });
    if (!pt::DeviceDrawsPixels(app.m_pd3dDevice)) GTEST_SKIP() << "no OpenGL context on this machine";
    ASSERT_NE(app.m_pSplash, nullptr);
    EXPECT_EQ(app.Run(), 0);
    ASSERT_EQ(Reporting().screenshots.size(), 3u);
    std::vector<Picture> shots;
    for (const std::string& name : Reporting().screenshots) shots.push_back(Decoded(Home() + "/" + name));
    EXPECT_TRUE(Golden(HalfSizeStrip(shots), "splash_fade_series")) << NewLog();
    EXPECT_NE(NewLog().find("Deleting splash screen\n"), std::string::npos);
}

TEST_F(OverlayGoldenTest, HelpKeyInATestingSeriesShowsTheLinesOneAfterAnotherThenFading) {
    Reporting().screenshotFolder = Home();
    // Shots at 1, 3, 5, 7 and 9 seconds; F1 comes 0.68 s in, after the first frames.
    CLoadingProduct& app = StartedWithPixels("renderer.exe /TESTINGMODE=5,1,2", [](CLoadingProduct& a) {
        // Replaces the default scene with one that counts its draws. Testing for equality posts
        // the key once, and posting leaves it in the queue instead of handling it in the middle of
        // a draw.
        a.drawScene = [&a, frames = 0]() mutable {
            DrawOpenWater(a.m_pd3dDevice);
            if (++frames == 17) PostMessageA(a.m_hWnd, WM_KEYDOWN, VK_F1, 1);
        };
    });
    if (!pt::DeviceDrawsPixels(app.m_pd3dDevice)) GTEST_SKIP() << "no OpenGL context on this machine";
    EXPECT_EQ(app.Run(), 0);
    ASSERT_EQ(Reporting().screenshots.size(), 5u);
    std::vector<Picture> shots;
    for (const std::string& name : Reporting().screenshots) shots.push_back(Decoded(Home() + "/" + name));
    EXPECT_TRUE(Golden(HalfSizeStrip(shots), "help_key_series")) << NewLog();
}

TEST_F(OverlayGoldenTest, HelpLinesHalfWayThroughTheirAppearance) {
    CLoadingProduct& app = StartedWithPixels("renderer.exe", {});
    if (!pt::DeviceDrawsPixels(app.m_pd3dDevice)) GTEST_SKIP() << "no OpenGL context on this machine";
    app.ShowHelpLines();
    // Comes after ShowHelpLines so that the lines have aged when drawn. It is a single timer
    // update of 0.3 seconds, after which the usual step is restored and one Render draws that
    // moment.
    Advance(0.3f);
    app.Render();
    EXPECT_TRUE(Golden(BackBuffer(app.m_pd3dDevice), "help_lines_appearing")) << NewLog();
}

}  // namespace
}  // namespace pelagor::test
