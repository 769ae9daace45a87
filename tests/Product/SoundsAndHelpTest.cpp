// The ambient sound and the music set-up, the tuning change handler's groups, and the help
// panel with its pictures, texts and label.
#include <gtest/gtest.h>

#include <unistd.h>

#include "Engine/TextBatch.h"
#include "ProductTestSupport.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "Scene/SceneLightList.h"
#include "Sound/MusicPlayer.h"
#include "Sound/MusicTrack.h"
#include "Sound/SoundObject.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

using SoundsAndHelpTest = ProductTest;

// Copies an embedded RT_RCDATA resource into a string. The length comes from SizeofResource, so
// zero bytes inside the data are kept. A name that isn't found gives an empty string, which the
// caller has to check before using it.
std::string ResourceBytes(const char* name) {
    HRSRC resource = FindResourceA(nullptr, name, RT_RCDATA);
    if (!resource) return {};
    const void* bytes = LockResource(LoadResource(nullptr, resource));
    return std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, resource));
}

// Looks through the main scene's lights for an exact name. The first match wins, and nullptr means
// there is none, so assert on the result before using it.
Light* LightNamed(CPelagorApp& app, const std::string& name) {
    for (Light* light : app.m_pMainScene->GetLightList()->GetLights())
        if (light->GetName() == name) return light;
    return nullptr;
}

TEST_F(SoundsAndHelpTest, PlaylistKindsTakeOggStreamsOnlyForALowerCaseEnding) {
    // The two short entries pin down how the ending is compared: "ogg" counts although it has no
    // dot or base name, while "gg" is shorter than the ending and must simply fail to match. Any
    // capital letter in the ending makes the entry a file track.
    const std::pair<const char*, int> cases[] = {
        {"C:\\Music\\song.ogg", CMusicPlayer::kOggTrack}, {"/music/SONG.OGG", CMusicPlayer::kFileTrack},
        {"tune.Ogg", CMusicPlayer::kFileTrack},           {"ogg", CMusicPlayer::kOggTrack},
        {"gg", CMusicPlayer::kFileTrack},                  {"track.mp3", CMusicPlayer::kFileTrack},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(PlaylistTrackKind(path), kind) << path;
}

TEST_F(SoundsAndHelpTest, AmbientSoundAndMusicFollowTheSoundSettings) {
    const std::string loop = ResourceBytes("Shark_loop.ogg");
    ASSERT_FALSE(loop.empty());
    // Both files hold the same bytes, so a difference in track kind can come only from the case of
    // the ending.
    const std::string ogg = m_packs.Write("music/first.ogg", loop);
    const std::string upper = m_packs.Write("music/SECOND.OGG", loop);
    struct Case {
        const char* name;
        const char *disableSound, *disableMusic, *usePlaylist;
        bool ambient;
        // Inclusive bounds on the number of tracks. The playlist case accepts one or two.
        size_t minTracks, maxTracks;
    } cases[] = {
        {"product track", "2: 0", "2: 0", "2: 0", true, 1, 1},
        {"playlist", "2: 0", "2: 0", "2: 1", true, 1, 2},
        {"sounds off", "2: 1", "2: 0", "2: 0", false, 1, 1},
        {"music off", "2: 0", "2: 1", "2: 1", true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePacks();
        Setting("DisableSound", c.disableSound);
        Setting("DisableMusic", c.disableMusic);
        Setting("UsePlaylist", c.usePlaylist);
        // Five lines, of which only two name files that exist: the comment, the blank line and the
        // missing file must not become tracks. That is where the upper bound of 2 comes from.
        Setting("PlayList", "# mine\n\n" + ogg + "\n" + m_packs.Path() + "/music/missing.ogg\n" + upper + "\n");
        CProductProbe& app = Started();
        EXPECT_EQ(app.GetAmbientSound() != nullptr, c.ambient);
        // The player must exist even with the music off; that case shows only as an empty track
        // list.
        ASSERT_NE(app.m_pMusicPlayer, nullptr);
        const auto& tracks = app.m_pMusicPlayer->GetTracks();
        EXPECT_GE(tracks.size(), c.minTracks);
        EXPECT_LE(tracks.size(), c.maxTracks);
        // The first track is an Ogg stream; the upper-case ".OGG" never is.
        if (!tracks.empty()) {
            EXPECT_EQ(tracks[0]->GetKind(), CMusicPlayer::kOggTrack);
        }
        if (tracks.size() > 1) {
            EXPECT_EQ(tracks[1]->GetKind(), CMusicPlayer::kFileTrack);
        }
        // The ambient's range follows its key; without the sound the change does nothing.
        if (SoundObject* ambient = app.GetAmbientSound()) {
            EXPECT_EQ(ambient->GetName(), "ambient01.ogg");
            // Read before the key changes, because the handler adjusts this same sound object in
            // place.
            const int before = ambient->GetVolume();
            *app.m_Tuning.GetValuePtr("Sounds.Ambient.MaxVolume") = 20;
            app.OnChanged("Sounds.Ambient.MaxVolume", 20);
            EXPECT_LT(ambient->GetVolume(), before);
        } else {
            app.OnChanged("Sounds.Ambient.MaxVolume", 20);
        }
        // Each case needs a freshly started application, so the fixture is cycled by hand. Ending
        // on SetUp leaves it in the state that the framework's own final TearDown expects.
        TearDown();
        SetUp();
    }
}

TEST_F(SoundsAndHelpTest, ChangeHandlerRunsTheFirstGroupWhosePrefixMatches) {
    WritePacks();
    Setting("DisableSound", "2: 0");
    CProductProbe& app = Started();
    Light* sun = LightNamed(app, "Sun");
    ASSERT_NE(sun, nullptr);
    ASSERT_NE(app.GetAmbientSound(), nullptr);
    // The dot matters for lights, so "Light." matches but "LightSun" and "Light" don't. Sounds
    // match without one, so "SoundsX" counts and "Sound" is too short. "CameraX.Light." shows that
    // a match in the middle of the path is ignored.
    struct Case {
        const char* path;
        bool lights, sounds;
    } cases[] = {
        {"Light.Sun.Color.r", true, false}, {"Light.", true, false},    {"LightSun", false, false},
        {"Light", false, false},            {"Sounds.Ambient.MaxVolume", false, true},
        {"SoundsX", false, true},           {"Sound", false, false},    {"CameraX.Light.", false, false},
        {"Camera", false, false},           {"Fog.ColorR", false, false}, {"Leaves.Leaves.WaveFrequency", false, false},
    };
    // Both values move every round, so a refresh can't be mistaken for a leftover. Over the eleven
    // cases red climbs from 0.25 to about 0.75 and the volume falls from 83 to 13.
    float red = 0.2f, volume = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        red += 0.05f;
        volume -= 7;
        *app.m_Tuning.GetValuePtr("Light.Sun.Color.r") = red;
        *app.m_Tuning.GetValuePtr("Sounds.Ambient.MaxVolume") = volume;
        const float redBefore = sun->GetLight().Diffuse.r;
        const int volumeBefore = app.GetAmbientSound()->GetVolume();
        // The value passed is 0, yet a matching group must end up with the stored number, so the
        // handler has to read the tuning and not its argument.
        app.OnChanged(c.path, 0);
        // Exact comparison works because the float is only copied. For "LightSun" the key holds
        // about 0.35 while the sun still has the 0.30 taken over in the "Light." round, so the two
        // differ as expected.
        EXPECT_EQ(sun->GetLight().Diffuse.r == red, c.lights) << redBefore;
        EXPECT_EQ(app.GetAmbientSound()->GetVolume() != volumeBefore, c.sounds);
    }
}

// A 4 x 4 JPEG: smaller than every built-in picture.
void WriteTinyJpeg(IDirect3DDevice9* device, const std::string& path) {
    // The helper returns void because the ASSERT macros require it. A failed one leaves only this
    // function, not the test that called it.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    ASSERT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_JPG, texture, nullptr), S_OK);
    texture->Release();
}

// A null texture gives 0, since the description starts zeroed. A picture that failed to load
// therefore fails the "wider than 4" checks instead of crashing them.
UINT WidthOf(IDirect3DTexture9* texture) {
    D3DSURFACE_DESC desc{};
    if (texture) texture->GetLevelDesc(0, &desc);
    return desc.Width;
}

TEST_F(SoundsAndHelpTest, HelpSpritesComeFromTheCurrentFolderFirstThenTheResources) {
    WritePacks();
    CProductProbe& first = Started();
    // Establishes that the built-in pictures are all wider than 4, so a width of exactly 4 later
    // on can only mean the file was used.
    for (int i = 0; i < 4; ++i) EXPECT_GT(WidthOf(first.GetHelpSprite(i)), 4u) << i;
    // 800 x 600, the default monitor ratio 4:3: c = 1, every value truncated.
    const RECT enter = first.GetEnterRect(), mouse = first.GetMouseRect();
    // Corner coordinates, not sizes: the enter picture covers 35 x 45 pixels and the mouse picture
    // 26 x 45.
    EXPECT_EQ(std::vector<LONG>({enter.left, enter.top, enter.right, enter.bottom}), std::vector<LONG>({584, 460, 619, 505}));
    EXPECT_EQ(std::vector<LONG>({mouse.left, mouse.top, mouse.right, mouse.bottom}), std::vector<LONG>({592, 533, 618, 578}));
    // Needs the first application's device, so it has to come before TearDown. The second start
    // then looks for the file in the same folder.
    WriteTinyJpeg(first.m_pd3dDevice, m_packs.Path() + "/enter.jpg");
    TearDown();
    SetUp();
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The pictures are looked up during the start, so the folder must be current by then. It is
    // put back straight afterwards because the working directory belongs to the whole process and
    // later tests would inherit it.
    ASSERT_EQ(chdir(m_packs.Path().c_str()), 0);
    WritePacks();
    CProductProbe& app = Started();
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(WidthOf(app.GetHelpSprite(0)), 4u);
    // Only enter.jpg was written, so the next picture must still come from the resources: the
    // choice is made per picture, not for the whole set.
    EXPECT_GT(WidthOf(app.GetHelpSprite(1)), 4u);
}

TEST_F(SoundsAndHelpTest, HelpTextsOnlyFromEightHundredPixelsAndNothingInWallpaperMode) {
    struct Case {
        const char* display;
        size_t entries;
    } cases[] = {{"640x480", 0}, {"800x600", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        WritePacks();
        pt::SetDisplays(c.display);
        CProductProbe& app = MakeApp("renderer.exe");
        ASSERT_EQ(app.Create(nullptr), S_OK);
        // Holds at 640x480 too, so the empty queue there comes from the display size and not from
        // missing pictures.
        ASSERT_NE(app.GetHelpSprite(0), nullptr);
        app.m_TextBatch.Clear();
        app.DrawTitleText();
        // A reference to the live queue: the size checks after each later Clear and draw see the
        // new entries through it.
        const auto& queue = app.m_TextBatch.GetQueue();
        ASSERT_EQ(queue.size(), c.entries);
        if (c.entries) {
            // Shadow first, then the grey text shifted up and left by the shadow shift.
            EXPECT_EQ(D3DCOLOR(queue[0].colour), 0xFF000000u);
            EXPECT_EQ(D3DCOLOR(queue[1].colour), 0xFF8C8C8Cu);
            EXPECT_LT(queue[1].x, queue[0].x);
            EXPECT_LT(queue[1].y, queue[0].y);
            app.m_TextBatch.Clear();
            app.DrawInteractiveHelp(128, CPelagorApp::HelpLayout::Interactive, -380);
            ASSERT_EQ(queue.size(), 6u);
            // The alpha passed to the call, 128, ends up in the text's colour. The label below
            // uses the same colour at full alpha.
            EXPECT_EQ(D3DCOLOR(queue[1].colour), D3DCOLOR_ARGB(128, 7, 161, 168));
            app.m_TextBatch.Clear();
            app.DrawInteractiveModeLabel();
            ASSERT_EQ(queue.size(), 2u);
            EXPECT_EQ(D3DCOLOR(queue[1].colour), D3DCOLOR_ARGB(255, 7, 161, 168));
        }
        TearDown();
        SetUp();
    }
    WritePacks();
    // The flag is set in the start's callback because the pictures are loaded or skipped during
    // the start; setting it afterwards would be too late for the null checks below.
    CProductProbe& wallpaper = Started([](CPelagorApp& a) { a.m_bWallpaperMode = 1; });
    for (int i = 0; i < 4; ++i) EXPECT_EQ(wallpaper.GetHelpSprite(i), nullptr);
    wallpaper.m_TextBatch.Clear();
    wallpaper.DrawTitleText();
    wallpaper.DrawInteractiveModeLabel();
    EXPECT_TRUE(wallpaper.m_TextBatch.GetQueue().empty());
}

// Every text the renderer shows through the shipped language table is in it: the key bindings'
// help, the loading screen, the help panel and the interactive mode's label. A missing one is
// logged on every frame that draws it.
TEST_F(SoundsAndHelpTest, EveryTextShownIsInTheShippedLanguageTable) {
    WritePacks();
    // The size matters: on a narrower display the help queues no texts, so no lookup would be
    // tested.
    pt::SetDisplays("800x600");
    CProductProbe& app = MakeApp("renderer.exe");
    ASSERT_EQ(app.Create(nullptr), S_OK);
    app.DrawTitleText();
    for (auto layout : {CPelagorApp::HelpLayout::Loading, CPelagorApp::HelpLayout::Interactive})
        app.DrawInteractiveHelp(255, layout, 0);
    app.DrawInteractiveModeLabel();
    // Read only after all the drawing calls, so a failed lookup in any of them shows up here.
    const std::string log = NewLog();
    EXPECT_EQ(log.find("Can't translate"), std::string::npos) << log;
}

}  // namespace
}  // namespace pelagor::test
