// The application's sounds in the scene: the metre markers' scale, sounds that follow objects and
// the listener that follows the camera.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "OverlayTestSupport.h"
#include "Scene/Camera.h"
#include "Sound/DirectSoundDevice.h"
#include "Sound/SoundObject.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// A tenth of a second of 16-bit mono silence at 8 kHz, as a wave file.
std::string ScreensaverSoundsWave() {
    const uint32_t rate = 8000, bytes = 1600;
    // A header of 44 bytes with its numbers left zero, then the samples; the puts below fill in
    // each field at its offset.
    std::string wave = "RIFF" + std::string(4, '\0') + "WAVEfmt " + std::string(20, '\0') + "data" +
                       std::string(4, '\0') + std::string(bytes, '\0');
    // Copies the first bytes of the number, the low ones on a little-endian machine, which is the
    // order a wave file wants.
    auto put = [&wave](size_t at, uint32_t value, size_t size) { std::memcpy(&wave[at], &value, size); };
    // The file is 1644 bytes; less the 8 of the RIFF tag and this field, that is 1636.
    put(4, uint32_t(wave.size() - 8), 4);
    put(16, 16, 4);        // format block size
    put(20, 1, 2);         // PCM
    put(22, 1, 2);         // mono
    put(24, rate, 4);
    put(28, rate * 2, 4);  // bytes a second
    put(32, 2, 2);         // block align
    put(34, 16, 2);        // bits
    put(40, bytes, 4);
    return wave;
}

// An array compares element by element and shows its numbers when a check fails.
std::array<float, 3> Components(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

class ScreensaverSoundsTest : public OverlayTest {
protected:
    // These objects belong to the process and not to the application, so a distance factor or
    // listener left in them would reach the next test.
    void TearDown() override {
        OverlayTest::TearDown();
        ResetProcessWide<CSoundObjects>();
        ResetProcessWide<CDirectSoundGlobals>();
        pt::ResetSound();
    }
    // A started application whose scene holds the given objects, each placed in the world.
    CLoadingProduct& WithScene(const std::vector<std::pair<Object*, D3DXVECTOR3>>& objects) {
        CLoadingProduct& app = Started("1920x1080");
        app.m_pMainScene = new Scene(app.m_pd3dDevice);
        for (const auto& [object, at] : objects) Place(object, at);
        for (const auto& [object, at] : objects) app.m_pMainScene->AddObject(object);
        return app;
    }
    // Replaces the whole world matrix with a translation, so a second call moves the object to the
    // place given and not by it.
    static void Place(Object* object, const D3DXVECTOR3& at) {
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, at.x, at.y, at.z);
        object->SetWorldMatrix(world);
    }
};

// From (1, 1, 1) to (4, 5, 1) is (3, 4, 0), 5 units long, and one metre over 5 units gives 0.2. In
// the second row the length is 0, which cannot be divided by.
TEST_F(ScreensaverSoundsTest, MeterMarkersScaleTheSoundUnlessTheyShareASpot) {
    struct Case {
        D3DXVECTOR3 second;
        float factor;
        const char* line;
    } cases[] = {
        {D3DXVECTOR3(4, 5, 1), 0.2f, " SetDistanceFactor: 0.200000\n"},
        {D3DXVECTOR3(1, 1, 1), DS3D_DEFAULTDISTANCEFACTOR,
         "Warning: Dummy_meter01 and Dummy_meter02 share one spot, distance factor kept\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CLoadingProduct& app = WithScene(
            {{new Object("Dummy_meter01"), D3DXVECTOR3(1, 1, 1)}, {new Object("Dummy_meter02"), c.second}});
        app.m_bSoundsPending = 1;
        app.InitSounds();
        ASSERT_TRUE(app.m_bSoundReady) << NewLog();
        EXPECT_EQ(GetDistanceFactor(), c.factor);
        EXPECT_NE(NewLog().find(c.line), std::string::npos) << NewLog();
        ReleaseApp();
        // Without this the second row would start from the first row's 0.2 instead of the default
        // it expects to be kept.
        ResetProcessWide<CDirectSoundGlobals>();
    }
}

TEST_F(ScreensaverSoundsTest, SoundFollowsItsMovingObjectAndTheListenerTheCamera) {
    pt::AddResource("#10", "FOLLOW.WAV", ScreensaverSoundsWave());
    auto* shark = new Object("Shark01");
    auto* camera = new Camera("Camera01");
    CLoadingProduct& app = WithScene({{shark, D3DXVECTOR3(5, 6, 7)}, {camera, D3DXVECTOR3(-2, 3, 4)}});
    app.m_pMainScene->SetCurrentCamera(camera);
    app.m_bSoundsPending = 1;
    app.InitSounds();
    SoundObject* sound = app.CreateSound(0, "FOLLOW.WAV", true, false);
    ASSERT_TRUE(sound->Is3D()) << NewLog();
    // The sound takes the object's place at once, with no UpdateSounds in between.
    sound->AttachObject(shark);
    EXPECT_EQ(Components(sound->GetPosition()), (std::array<float, 3>{5, 6, 7}));
    Place(shark, D3DXVECTOR3(-8, 0, 9));
    Place(camera, D3DXVECTOR3(1, 2, 3));
    // Carries both new places over, the shark's to the sound and the current camera's to the
    // listener.
    app.UpdateSounds();
    // Heard from the object's new place, by a listener at the camera's.
    EXPECT_EQ(Components(sound->GetPosition()), (std::array<float, 3>{-8, 0, 9}));
    DS3DBUFFER block{};
    // GetPosition answers in the scene's axes while the buffer holds DirectSound's, so both are
    // checked.
    sound->GetObjectProperties(&block);
    EXPECT_EQ(Components(block.vPosition), (std::array<float, 3>{-8, 9, 0}));  // y and z exchanged
    DS3DLISTENER listener{};
    // DirectSound checks the size of the structure it is given and refuses the call without it.
    listener.dwSize = sizeof listener;
    ASSERT_EQ(GetDirectSoundGlobals().m_pDSListener->GetAllParameters(&listener), DS_OK);
    EXPECT_EQ(Components(listener.vPosition), (std::array<float, 3>{1, 3, 2}));
    // The reference stays in the scene's axes, unlike the listener's own (1, 3, 2) above.
    EXPECT_EQ(Components(GetDirectSoundGlobals().m_vListenerReference), (std::array<float, 3>{1, 2, 3}));
}

}  // namespace
}  // namespace pelagor::test
