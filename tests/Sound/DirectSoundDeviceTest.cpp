/*
 * Tests starting, describing, adjusting and releasing the DirectSound device against a simulated
 * sound system. A test picks the devices or makes a chosen call fail, calls InitDirectSound, and
 * then checks the result, the log text and the state shared through GetDirectSoundGlobals.
 * Listener and factor calls depend on that state: before a successful start they return E_FAIL.
 * Where the log is compared as a whole after a start, it is cleared first, because starting the
 * device writes to it.
 */
#include <gtest/gtest.h>

#include <array>

#include "SoundFixtures.h"

namespace pelagor::test {
namespace {

using platform::testing::FailSoundCall;
using platform::testing::SoundCall;

class DirectSoundDeviceTest : public SoundTest {};

TEST_F(DirectSoundDeviceTest, StartsInTwelveStepsAndLogsTheDevice) {
    // The device list has to be in place before the start, which writes each device's name and
    // module to the log.
    platform::testing::SetSoundDevices({{"Test card", "testcard.sys"}});
    ASSERT_EQ(S_OK, InitDirectSound(nullptr));
    EXPECT_EQ(Log(),
              " Sound device: Primary Sound Driver\n"
              " Device module: \n"
              " Sound device: Test card\n"
              " Device module: testcard.sys\n"
              " Sound device parameters:\n"
              "  supports primary sound buffers with 16-bit samples\n"
              "  supports stereo primary buffers\n"
              "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"
              "  supports hardware-mixed stereo secondary buffers\n"
              "  supports sample rates from 100 Hz to 200000 Hz\n"
              "  number of unallocated static buffers 0\n"
              "  maximum number of static buffers 0\n"
              "  number of unallocated 3-D buffers 0\n"
              "  maximum number of static 3-D buffers 0\n"
              "The audio is played through stereo speakers.\n"
              "The speakers are directed over an arc of 20 degrees.\n");
    CDirectSoundGlobals& g = GetDirectSoundGlobals();
    ASSERT_NE(g.m_pDSListener, nullptr);
    WAVEFORMATEX format{};
    ASSERT_EQ(DS_OK, g.m_pDSBPrimary->GetFormat(&format, sizeof format, nullptr));
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.wBitsPerSample, 16);
    // The byte rate follows from the format: 44100 samples per second * 2 channels * 2 bytes =
    // 176400.
    EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(g.m_caps.dwMaxSecondarySampleRate, 200000u);
    // The size field must hold the size of DS3DLISTENER: 4 bytes for itself, four vectors of 12
    // and three floats of 4 make 64.
    EXPECT_EQ(g.m_listener.dwSize, 64u);
    EXPECT_FLOAT_EQ(g.m_listener.flDistanceFactor, 1.0f);
}

TEST_F(DirectSoundDeviceTest, PrimaryBufferFallsBackWithoutVolumeControl) {
    // One failure hits the first attempt, which asks for volume control; the second attempt,
    // without it, succeeds.
    FailSoundCall(SoundCall::CreatePrimaryBuffer, DSERR_CONTROLUNAVAIL, 1);
    ASSERT_EQ(S_OK, InitDirectSound(nullptr));
    const std::string log = Log();
    EXPECT_NE(log.find("  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned DSERR_CONTROLUNAVAIL\n"),
              std::string::npos);
    // The message of the second attempt must be absent, since that attempt worked.
    EXPECT_EQ(log.find("  InitDirectSound error: CreateSoundBuffer returned"), std::string::npos);
    DSBCAPS caps{};
    // DirectSound reads dwSize to recognise the structure, so it is set before the call.
    caps.dwSize = sizeof caps;
    GetDirectSoundGlobals().m_pDSBPrimary->GetCaps(&caps);
    // The mask 0x91 covers the primary (0x01), 3-D (0x10) and volume (0x80) flags, so equality
    // also proves that the volume flag is missing.
    EXPECT_EQ(caps.dwFlags & 0x91, DWORD(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D));
    // Without volume control the master mute has nothing to act on, and says nothing.
    ToggleMasterMute();
}

TEST_F(DirectSoundDeviceTest, AFailingStepIsLoggedAndReturned) {
    // times is the number of calls in a row that fail. The primary buffer needs 2, because a
    // single failure is made good by the attempt without volume control.
    struct Case {
        SoundCall call;
        HRESULT hr;
        int times;
        const char* line;
    } cases[] = {
        {SoundCall::DirectSoundCreate8, DSERR_NODRIVER, 1, "  InitDirectSound error: DirectSoundCreate8 returned DSERR_NODRIVER\n"},
        {SoundCall::SetCooperativeLevel, DSERR_INVALIDCALL, 1, "  InitDirectSound error: SetCooperativeLevel returned DSERR_INVALIDCALL\n"},
        {SoundCall::CreatePrimaryBuffer, DSERR_ALLOCATED, 2, "  InitDirectSound error: CreateSoundBuffer returned DSERR_ALLOCATED\n"},
        {SoundCall::SetFormat, DSERR_BADFORMAT, 1, "  InitDirectSound error: SetFormat returned DSERR_BADFORMAT\n"},
    };
    for (const Case& c : cases) {
        // Each case starts from a clean state, so a device left by the case before cannot affect
        // the result; the silent output is chosen again after the reset.
        ResetAll();
        platform::testing::SetSoundOutput(platform::testing::SoundOutput::Silent);
        ClearLog();
        FailSoundCall(c.call, c.hr, c.times);
        EXPECT_EQ(c.hr, InitDirectSound(nullptr)) << c.line;
        EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
    }
    // A failed caps query is only logged.
    ResetAll();
    platform::testing::SetSoundOutput(platform::testing::SoundOutput::Silent);
    ClearLog();
    FailSoundCall(SoundCall::GetCaps, E_FAIL, 1);
    EXPECT_EQ(S_OK, InitDirectSound(nullptr));
    EXPECT_NE(Log().find("  GetSoundDeviceBufferCaps error: GetCaps returned E_FAIL\n"), std::string::npos);
}

TEST_F(DirectSoundDeviceTest, SpeakerTexts) {
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");  // no device yet
    ASSERT_EQ(S_OK, InitDirectSound(nullptr));
    IDirectSound8* ds = GetDirectSoundGlobals().m_pDS;
    // DSSPEAKER_COMBINED puts the angle in the high word: stereo (4) with 180 degrees is
    // 0x00B40004. The angles 180, 10 and 5 add a sentence about the arc, whereas 45 leaves the
    // stereo sentence and its line break alone.
    const std::pair<DWORD, std::string> cases[] = {
        {DSSPEAKER_DIRECTOUT, "The audio is passed through directly, without being configured for speakers."},
        {DSSPEAKER_HEADPHONE, "The audio is played through headphones."},
        {DSSPEAKER_MONO, "The audio is played through a single speaker."},
        {DSSPEAKER_QUAD, "The audio is played through quadraphonic speakers."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 180),
         "The audio is played through stereo speakers.\nThe speakers are directed over an arc of 180 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 10),
         "The audio is played through stereo speakers.\nThe speakers are directed over an arc of 10 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 5),
         "The audio is played through stereo speakers.\nThe speakers are directed over an arc of 5 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 45), "The audio is played through stereo speakers.\n"},
        {DSSPEAKER_SURROUND, "The audio is played through surround speakers."},
        {DSSPEAKER_5POINT1,
         "The audio is played through a speaker arrangement of five surround speakers with a subwoofer."},
        {DSSPEAKER_7POINT1,
         "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer."},
    };
    for (const auto& [config, text] : cases) {
        ASSERT_EQ(DS_OK, ds->SetSpeakerConfig(config));
        EXPECT_EQ(GetSoundDeviceSpeakerConfig(), text);
    }
    // With a device present, a failing query gives the same text as having no device, and the log
    // tells the reason.
    platform::testing::FailSoundCall(SoundCall::GetSpeakerConfig, E_FAIL, 1);
    ClearLog();
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");
    EXPECT_EQ(Log(), "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned E_FAIL\n");
}

TEST_F(DirectSoundDeviceTest, ListenerGetsSceneVectorsWithYAndZExchanged) {
    // There is no listener before the start, so the call fails.
    EXPECT_EQ(E_FAIL, SetListenerParameters(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0), 0.0f));
    ASSERT_EQ(S_OK, InitDirectSound(nullptr));
    CDirectSoundGlobals& g = GetDirectSoundGlobals();
    g.m_vListenerPosition = D3DXVECTOR3(1, 2, 3);
    g.m_vListenerVelocity = D3DXVECTOR3(0, 0, 0);
    // Position (1, 2, 3) reaches the listener as (1, 3, 2), front (0, 0, 1) as (0, 1, 0) and top
    // (0, 1, 0) as (0, 0, 1).
    ASSERT_EQ(DS_OK, SetListenerParameters(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0), 0.0f));
    DS3DLISTENER l{};
    l.dwSize = sizeof l;
    ASSERT_EQ(DS_OK, g.m_pDSListener->GetAllParameters(&l));
    EXPECT_EQ((std::array<float, 3>{l.vPosition.x, l.vPosition.y, l.vPosition.z}), (std::array<float, 3>{1, 3, 2}));
    EXPECT_EQ((std::array<float, 3>{l.vOrientFront.x, l.vOrientFront.y, l.vOrientFront.z}), (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ((std::array<float, 3>{l.vOrientTop.x, l.vOrientTop.y, l.vOrientTop.z}), (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(l.flDopplerFactor, 0.0f);
    // The reference point keeps the scene's own order of axes; the exchange applies to what the
    // listener gets.
    EXPECT_EQ(g.m_vListenerReference, D3DXVECTOR3(1, 2, 3));
}

TEST_F(DirectSoundDeviceTest, FactorsAndMasterMute) {
    // Without a listener both setters fail silently and the getter returns 0, though the global
    // still takes the new distance factor.
    EXPECT_EQ(E_FAIL, SetDistanceFactor(0.5f));
    EXPECT_EQ(E_FAIL, SetRolloffFactor(2.0f));
    EXPECT_EQ(0.0f, GetDistanceFactor());
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(GetDirectSoundGlobals().m_fDistanceFactor, 0.5f);  // kept even without a listener

    ASSERT_EQ(S_OK, InitDirectSound(nullptr));
    EXPECT_EQ(DS_OK, SetDistanceFactor(0.25f));
    EXPECT_EQ(0.25f, GetDistanceFactor());
    ClearLog();
    // DirectSound accepts rolloff factors from 0 to 10, so 11 is refused. DSERR_INVALIDPARAM has
    // the same value as E_INVALIDARG, which is the name the log shows.
    EXPECT_EQ(DSERR_INVALIDPARAM, SetRolloffFactor(11.0f));
    EXPECT_EQ(Log(), "  SetRolloffFactor error: SetRolloffFactor returned E_INVALIDARG\n");

    IDirectSoundBuffer* primary = GetDirectSoundGlobals().m_pDSBPrimary;
    // Buffer volumes run from -10000 to 0, so the starting value 1 shows up if GetVolume writes
    // nothing.
    LONG volume = 1;
    ToggleMasterMute();
    primary->GetVolume(&volume);
    EXPECT_EQ(volume, DSBVOLUME_MIN);
    ToggleMasterMute();
    primary->GetVolume(&volume);
    EXPECT_EQ(volume, 0);
    // The third toggle mutes again, so that the release below starts from a muted buffer.
    ToggleMasterMute();
    ClearLog();
    ReleaseDirectSound();  // restores the volume first
    // The buffer and the listener go before the device that made them.
    EXPECT_EQ(Log(), " Release g_pDSBPrimary\n Release g_pDSListener\n Release g_pDS\n");
    EXPECT_EQ(GetDirectSoundGlobals().m_pDS, nullptr);
}

}  // namespace
}  // namespace pelagor::test

namespace pelagor::test {
namespace {

TEST_F(DirectSoundDeviceTest, StartingAgainAfterAFailureReplacesTheHalfMadeDevice) {
    FailSoundCall(SoundCall::SetCooperativeLevel, DSERR_INVALIDCALL, 1);
    ASSERT_EQ(DSERR_INVALIDCALL, InitDirectSound(nullptr));
    // The device was created before the failing step and stays in the globals, but the start never
    // got as far as the listener.
    ASSERT_NE(GetDirectSoundGlobals().m_pDS, nullptr);
    EXPECT_EQ(GetDirectSoundGlobals().m_pDSListener, nullptr);
    // The second start needs no ReleaseDirectSound call in between, and the failure was set for
    // one call, so this one completes.
    ASSERT_EQ(S_OK, InitDirectSound(nullptr));
    EXPECT_NE(GetDirectSoundGlobals().m_pDSListener, nullptr);
}

}  // namespace
}  // namespace pelagor::test
