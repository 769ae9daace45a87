/*
 * Takes SoundObject through creation, volume, playing, 3D placement, suspension and lost buffers.
 * Tests put a generated tone into a resource or a temporary file, call Create and compare the
 * object's answers with the state of its DirectSound buffer. Output is silent and mixed by hand,
 * so playback moves on by MixSound or by the fake clock and not by waiting. Device failures are
 * injected with FailSoundCall before the call that should meet them, and the log is then compared
 * word for word.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <array>
#include <map>

#include <unistd.h>

#include "Sound/SoundRead.h"
#include "SoundFixtures.h"

namespace pelagor::test {
namespace {

using platform::testing::FailSoundCall;
using platform::testing::MixSound;
using platform::testing::SoundCall;

class SoundObjectTest : public SoundTest {
protected:
    // The base class must come first: it clears the sound state and selects silent output before
    // the device is made. Clearing the log afterwards leaves each test with the lines it causes
    // itself. If the device fails here, GoogleTest skips the test body.
    void SetUp() override {
        SoundTest::SetUp();
        ASSERT_EQ(S_OK, InitDirectSound(nullptr));
        ClearLog();
    }
    // A mono 16-bit tone of the given length as resource `name`.
    static void AddTone(const char* name, uint32_t rate, double seconds) {
        WaveSpec desc;
        desc.rate = rate;
        desc.samples = Tone16(rate, seconds, 440.0, 0.5);
        platform::testing::AddResource("#10", name, MakeWave(desc));
    }
    // DirectSound volumes are 0 or negative, so a returned 1 means that GetVolume wrote nothing.
    static LONG BufferVolume(SoundObject& s) {
        LONG v = 1;
        s.GetBuffer()->GetVolume(&v);
        return v;
    }
    // With DSBLOCK_ENTIREBUFFER the offset and size are ignored and the data comes as one piece.
    // It is copied before Unlock, after which the pointer may no longer be used.
    static std::string BufferBytes(SoundObject& s) {
        void* p = nullptr;
        DWORD n = 0;
        s.GetBuffer()->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
        std::string bytes(static_cast<char*>(p), n);
        s.GetBuffer()->Unlock(p, n, nullptr, 0);
        return bytes;
    }
};

// Volumes are hundredths of a decibel and fit 5000 * log10(percent / 100): 50 gives -1505 and 10
// gives -5000. Values outside 0 to 100 are held to the ends. The way back is not exact at the
// bottom, since 1 percent gives -10000 and -10000 gives 0.
TEST_F(SoundObjectTest, VolumeCurveBothWays) {
    const std::pair<int, int> toDb[] = {{100, 0}, {50, -1505}, {10, -5000}, {1, -10000}, {0, -10000},
                                        {-5, -10000}, {250, 0}};
    for (const auto& [percent, db] : toDb) EXPECT_EQ(AttenuationFromVolume(percent), db) << percent;
    const std::pair<int, int> toPercent[] = {{-10000, 0}, {-1505, 50}, {-5000, 10}, {0, 100}, {-20000, 0}};
    for (const auto& [db, percent] : toPercent) EXPECT_EQ(VolumeFromAttenuation(db), percent) << db;
}

TEST_F(SoundObjectTest, CreateNamesLoadsAndAppliesRangeAndMute) {
    // A resource named "#3" is the one that Create finds by the number 3. The sound then gets its
    // name from that number.
    AddTone("#3", 22050, 0.2);
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(3, "", SoundObject::kWave, false, false));
    EXPECT_EQ(sound.GetName(), "Sound id 3");
    EXPECT_NEAR(sound.GetDuration(), 0.2f, 1e-4f);
    EXPECT_FALSE(sound.Is3D());
    EXPECT_TRUE(sound.IsInSoftware());

    // The range squeezes 0..100 into 20..80. 50 lands on 20 + 0.5 * 60 = 50, hence -1505, and 0
    // lands on 20, hence -3495. GetVolume still answers with the value that was asked for.
    sound.SetVolumeRange(20, 80);
    EXPECT_EQ(S_OK, sound.SetVolume(50));
    EXPECT_EQ(BufferVolume(sound), -1505);
    EXPECT_EQ(sound.GetVolume(), 50);
    EXPECT_EQ(S_OK, sound.SetVolume(0));
    EXPECT_EQ(BufferVolume(sound), -3495);  // the bottom of the range
    sound.SetVolumeRange(0, 100);
    EXPECT_EQ(S_OK, sound.SetVolume(0));
    EXPECT_EQ(BufferVolume(sound), -10000);

    sound.ToggleMute();
    EXPECT_TRUE(sound.IsMuted());
    // A muted sound refuses the change but remembers it: the 30 is applied once the mute is
    // lifted, here by the toggle for all sounds.
    EXPECT_EQ(E_FAIL, sound.SetVolume(30));
    EXPECT_EQ(BufferVolume(sound), -10000);
    ToggleSoundMute();
    EXPECT_EQ(BufferVolume(sound), AttenuationFromVolume(30));

    SoundObject silent;  // never created: answers without a buffer
    EXPECT_EQ(E_FAIL, silent.SetVolume(10));
    EXPECT_EQ(E_FAIL, silent.PlayBuffer(false));
    EXPECT_EQ(silent.GetPlayPosition(), -1.0f);
    EXPECT_FALSE(silent.IsPlaying());
}

TEST_F(SoundObjectTest, ReplayPlaysTheGivenNumberOfTimes) {
    AddTone("BLIP.WAV", 22050, 0.1);
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, "BLIP.WAV", SoundObject::kWave, false, false));
    ASSERT_EQ(S_OK, sound.Replay(3));
    std::vector<bool> playing;
    // One pass lasts 0.1 s and each step mixes 0.12 s, so three steps use up the three passes. The
    // sound still plays after the second step and has stopped after the third; the fourth shows
    // that it does not start again. Update comes before the question, as it would in a running
    // program.
    for (int i = 0; i < 4; ++i) {
        MixSound(0.12);
        sound.Update();
        playing.push_back(sound.IsPlaying());
    }
    EXPECT_EQ(playing, (std::vector<bool>{true, true, false, false}));
}

TEST_F(SoundObjectTest, PlayingAgainRestartsA3DSoundAndLeavesA2DSound) {
    AddTone("A.WAV", 22050, 1.0);
    SoundObject flat, spatial;
    ASSERT_EQ(S_OK, flat.Create(0, "A.WAV", SoundObject::kWave, false, false));
    ASSERT_EQ(S_OK, spatial.Create(0, "A.WAV", SoundObject::kWave, true, false));
    ASSERT_EQ(S_OK, flat.PlayBuffer(false));
    ASSERT_EQ(S_OK, spatial.PlayBuffer(false));
    MixSound(0.25);
    ASSERT_EQ(S_OK, flat.PlayBuffer(false));
    ASSERT_EQ(S_OK, spatial.PlayBuffer(false));
    DWORD flatCursor = 0, spatialCursor = 0;
    flat.GetBuffer()->GetCurrentPosition(&flatCursor, nullptr);
    spatial.GetBuffer()->GetCurrentPosition(&spatialCursor, nullptr);
    // The cursor counts bytes: 22050 Hz in 16-bit mono is 44100 bytes a second, so 0.25 s is
    // 11025. The second PlayBuffer left the 2D sound there, while the 3D sound went back to 0.
    EXPECT_NEAR(double(flatCursor), 0.25 * 44100, 4.0);
    EXPECT_EQ(spatialCursor, 0u);
    // The 2D sound answers -1 although its buffer is playing.
    EXPECT_NEAR(flat.GetPlayPosition(), -1.0f, 0.0f);
}

TEST_F(SoundObjectTest, ThreeDPropertiesAndFollowingAnObject) {
    AddTone("B.WAV", 22050, 0.5);
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, "B.WAV", SoundObject::kWave, true, true));
    ASSERT_TRUE(sound.Is3D());
    EXPECT_EQ(S_OK, sound.SetObjectProperties(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 0, 4), 0.0f, 50.0f));
    float minimum = 0, maximum = 0;
    sound.GetDistances(&minimum, &maximum);
    // A minimum distance of 0 is raised to the smallest step above it.
    EXPECT_EQ(minimum, FLT_EPSILON);
    EXPECT_EQ(maximum, 50.0f);
    DS3DBUFFER block{};
    sound.GetObjectProperties(&block);
    // The buffer has y and z exchanged: (1, 2, 3) arrives as (1, 3, 2), and a velocity along z
    // arrives in y. GetPosition and GetVelocity exchange them back, so callers see their own axes.
    EXPECT_EQ((std::array<float, 3>{block.vPosition.x, block.vPosition.y, block.vPosition.z}),
              (std::array<float, 3>{1, 3, 2}));
    EXPECT_EQ(block.vVelocity.y, 4.0f);
    EXPECT_EQ(block.dwMode, DWORD(DS3DMODE_NORMAL));
    EXPECT_EQ(sound.GetPosition(), D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(sound.GetVelocity(), D3DXVECTOR3(0, 0, 4));

    EXPECT_EQ(sound.GetCreationFrequency(), 22050u);
    EXPECT_EQ(S_OK, sound.SetFrequency(1000000));  // held to the device's range
    EXPECT_EQ(sound.GetFrequency(), 200000u);

    // The scene tells the sounds where an object is.
    static std::map<const Object*, D3DXVECTOR3> positions;
    // The map is static, so the lambda reaches it without a capture and still converts to a plain
    // function pointer.
    GetSoundObjects().m_pfnObjectPosition = [](const Object* o) { return positions[o]; };
    int shark = 0;
    // The object serves as an identity: the callback uses the pointer as a map key and does not
    // look behind it.
    Object* object = reinterpret_cast<Object*>(&shark);
    positions[object] = D3DXVECTOR3(5, 6, 7);
    sound.AttachObject(object);
    // Attaching fetches the position at once; later moves arrive with an update.
    EXPECT_EQ(sound.GetPosition(), D3DXVECTOR3(5, 6, 7));
    EXPECT_EQ(FindSoundObject(object), &sound);
    positions[object] = D3DXVECTOR3(-1, 0, 2);
    UpdateAllSounds();
    EXPECT_EQ(sound.GetPosition(), D3DXVECTOR3(-1, 0, 2));
    sound.DetachObject();
    EXPECT_EQ(FindSoundObject(object), nullptr);
}

// A rule the test switches between audible and inaudible.
class Switch : public SoundAttenuation {
public:
    // Ignores its arguments, so the test alone decides: 0 is inaudible, 1 leaves the volume as it
    // is.
    float GetFactor(float, float, float) override { return m_factor; }
    float m_factor = 1.0f;
};

TEST_F(SoundObjectTest, AttenuationSuspendsAndResumesWhereTheSoundWouldBe) {
    // Where a suspended sound would be is reckoned from elapsed time, so the clock has to stand
    // still except where the test moves it.
    platform::testing::UseFakeClock(true);
    AddTone("LONG.WAV", 8000, 5.0);
    // Declared before the sounds and so destroyed after them, because the sound list keeps a plain
    // pointer to it.
    Switch rule;
    GetSoundObjects().m_pDefaultAttenuation = &rule;
    SoundObject loop, once;
    ASSERT_EQ(S_OK, loop.Create(0, "LONG.WAV", SoundObject::kWave, true, false));
    ASSERT_EQ(S_OK, once.Create(0, "LONG.WAV", SoundObject::kWave, true, false));
    ASSERT_EQ(S_OK, loop.PlayBuffer(true));
    ASSERT_EQ(S_OK, once.PlayBuffer(false));
    ASSERT_EQ(S_OK, loop.SetPlayPosition(2.0f));
    ASSERT_EQ(S_OK, once.SetPlayPosition(4.0f));
    EXPECT_EQ(S_OK, loop.SetObjectProperties(3.0f, 10.0f));  // DirectSound's model is off meanwhile
    DS3DBUFFER block{};
    loop.GetObjectProperties(&block);
    // With an attenuation rule in charge, the buffer's minimum distance is FLT_MAX. DirectSound
    // does not attenuate inside that distance, so the sound is not weakened twice.
    EXPECT_EQ(block.flMinDistance, FLT_MAX);

    rule.m_factor = 0.0f;
    UpdateAllSounds();
    EXPECT_TRUE(loop.IsPlaying());  // suspended still counts as playing
    DWORD status = 0;
    loop.GetBuffer()->GetStatus(&status);
    EXPECT_FALSE(status & DSBSTATUS_PLAYING);

    platform::testing::AdvanceClock(2.0);
    rule.m_factor = 1.0f;
    // Suspended at 4 s of 5 and away for 2 s, it would be at 6 s, past its end. `loop` is
    // deliberately not updated here and stays suspended.
    once.Update();
    EXPECT_FALSE(once.IsPlaying());  // it would have ended meanwhile

    platform::testing::AdvanceClock(5.5);
    loop.Update();
    // 2 s plus the 7.5 s away is 9.5 s, which in a 5 s loop is 4.5 s. The buffer must also come
    // back looping and at full volume.
    EXPECT_NEAR(loop.GetPlayPosition(), 4.5f, 1e-3f);
    loop.GetBuffer()->GetStatus(&status);
    EXPECT_TRUE(status & DSBSTATUS_LOOPING);
    EXPECT_EQ(BufferVolume(loop), 0);
}

TEST_F(SoundObjectTest, ADestroyedSoundLeavesTheList) {
    auto* first = new SoundObject;
    SoundObject second;
    ASSERT_EQ(g_SoundObjects().size(), 2u);
    delete first;
    EXPECT_EQ(g_SoundObjects(), std::vector<SoundObject*>{&second});
    // Both calls walk the list. They have nothing to compare, but a pointer left behind by the
    // deleted sound would be used here.
    UpdateAllSounds();
    ToggleSoundMute();
}

TEST_F(SoundObjectTest, CreateReportsAFailedFill) {
    AddTone("C.WAV", 22050, 0.1);
    // Set after the device exists and before Create, so that the Lock made while filling the
    // buffer meets it. Create hands that code on unchanged instead of a general E_FAIL.
    FailSoundCall(SoundCall::Lock, DSERR_BUFFERLOST, 1);
    SoundObject sound;
    EXPECT_EQ(DSERR_BUFFERLOST, sound.Create(0, "C.WAV", SoundObject::kWave, false, false));
    EXPECT_EQ(Log(), "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for C.WAV returned DSERR_BUFFERLOST\n");
}

// Cuts the sound's file short once the fill has begun, so the decoder runs dry early.
class Truncator : public SoundObject::CLoadingProgressHandler {
public:
    explicit Truncator(std::string path) : m_path(std::move(path)) {}
    void OnLoadingProgress(int, int) override {
        // The first progress call cuts the file and later ones just count, so the test can tell
        // that the handler ran at all.
        if (m_done++ == 0) {
            ASSERT_EQ(0, truncate(m_path.c_str(), 20000));
        }
    }
    std::string m_path;
    int m_done = 0;
};

TEST_F(SoundObjectTest, AReaderThatRunsDryLeavesTheRestSilent) {
    TempDir dir;
    const std::string path = dir.Write("surf.ogg", MakeOgg(2, 44100, 44100 * 10));
    Truncator truncator(path);
    GetSoundObjects().m_pLoadingProgressHandler = &truncator;
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, path.c_str(), SoundObject::kOgg, false, false));
    EXPECT_GE(truncator.m_done, 1);
    // The buffer holds what decoded before the file ran dry, not the length it claimed.
    const std::string bytes = BufferBytes(sound);
    EXPECT_GT(bytes.size(), 0u);
    // Ten seconds of 16-bit stereo are 1,764,000 bytes. The buffer must stay under three quarters
    // of that, and its size must be whole frames of 4 bytes.
    EXPECT_LT(bytes.size(), 44100u * 10 * 4 * 3 / 4);
    EXPECT_EQ(bytes.size() % 4, 0u);
}

// A stream whose last page claims far more than it holds gets a buffer of what decodes, even
// when the claim lies past the largest buffer.
TEST_F(SoundObjectTest, AClaimedLengthIsOnlyAnUpperBound) {
    // An hour of extra samples is about 159 million bytes, which DirectSound's largest buffer
    // could still hold. 2^40 samples could not fit, and their byte count overflows 32 bits.
    const int64_t oneHour = int64_t(22050) * 3600;
    for (const int64_t extra : {oneHour, int64_t(1) << 40}) {
        TempDir dir;
        const std::string path = dir.Write("claim.ogg", MakeOgg(1, 22050, 2205, extra));
        SoundObject sound;
        ASSERT_EQ(S_OK, sound.Create(0, path.c_str(), SoundObject::kOgg, false, false)) << extra;
        // The last packet decodes whole once the claim no longer trims it.
        EXPECT_GE(BufferBytes(sound).size(), 2205u * 2) << extra;
        // The 2048 samples allow for a final packet that is no longer trimmed. (2205 + 2048) /
        // 22050 is 0.193 s, so the duration limit below agrees with it.
        EXPECT_LE(BufferBytes(sound).size(), (2205u + 2048u) * 2) << extra;
        EXPECT_LT(sound.GetDuration(), 0.2f) << extra;
    }
}

TEST_F(SoundObjectTest, RestoringALostBufferRefillsItFromAReopenedReader) {
    AddTone("D.WAV", 22050, 0.1);
    platform::testing::AddResource("#10", "E.OGG", MakeOgg(1, 22050, 2205));
    for (auto [name, kind] : {std::pair{"D.WAV", int(SoundObject::kWave)}, std::pair{"E.OGG", int(SoundObject::kOgg)}}) {
        SoundObject sound;
        ASSERT_EQ(S_OK, sound.Create(0, name, kind, false, false));
        // Taken before the loss, so the comparison at the end proves that the whole content was
        // written again and not just that the buffer came back.
        const std::string original = BufferBytes(sound);
        platform::testing::LoseSoundBuffers();
        FailSoundCall(SoundCall::Restore, DSERR_BUFFERLOST, 2);  // lost again twice, then back
        // PlayBuffer has to notice the loss itself and repeat Restore while the answer is
        // DSERR_BUFFERLOST.
        ASSERT_EQ(S_OK, sound.PlayBuffer(false)) << name;
        EXPECT_TRUE(sound.IsPlaying());
        EXPECT_EQ(BufferBytes(sound), original) << name;
    }
}

TEST_F(SoundObjectTest, RestoringGivesUpOnARealError) {
    AddTone("F.WAV", 22050, 0.1);
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, "F.WAV", SoundObject::kWave, false, false));
    platform::testing::LoseSoundBuffers();
    // Any code other than DSERR_BUFFERLOST must end the repetition, or PlayBuffer would never
    // return.
    FailSoundCall(SoundCall::Restore, DSERR_OUTOFMEMORY, -1);
    ClearLog();
    EXPECT_EQ(DSERR_OUTOFMEMORY, sound.PlayBuffer(true));
    // The log names E_OUTOFMEMORY because DSERR_OUTOFMEMORY is the same value.
    EXPECT_EQ(Log(), "  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for F.WAV returned E_OUTOFMEMORY\n");
    EXPECT_FALSE(sound.IsPlaying());
}

TEST_F(SoundObjectTest, NoDeviceNoSound) {
    // Takes away the device that SetUp made. X.WAV does not exist either, so the single log line
    // shows that Create stops before it looks for the file.
    ResetAll();
    SoundObject sound;
    EXPECT_EQ(E_FAIL, sound.Create(0, "X.WAV", SoundObject::kWave, false, false));
    EXPECT_EQ(Log(), "  SoundObject error: No DirectSound interface\n");
}

}  // namespace
}  // namespace pelagor::test
