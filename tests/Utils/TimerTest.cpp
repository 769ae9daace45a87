/*
 * Checks the timers against a fake clock and the noise function against fixed properties. The
 * fixture switches the fake clock on, so elapsed time is what a test passes to Advance or
 * AdvanceClock. Timers built on a clock source move with it, the debug timer moves by a set step
 * per update, and local timers follow a parent timer. The debug timer mode is shared state, so the
 * fixture puts it back to 0 after a test. The noise tests need no fixture.
 */
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>

#include "Utils/PerlinNoise.h"
#include "Utils/Timer.h"
#include "common/TempFolders.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

using pelagor::test::PelagorTest;

class TimerTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        platform::testing::UseFakeClock(true);
    }
    void TearDown() override {
        // Runs after a failed ASSERT as well, so a test that stops while debug mode is on does not
        // pass it on to the next.
        SetDebugTimerMode(0);
        PelagorTest::TearDown();
    }
    static void Advance(double seconds) { platform::testing::AdvanceClock(seconds); }
};

TEST_F(TimerTest, DebugTimerStepsOneHundredthPerUpdate) {
    CGlobalDebugTimer timer;
    // 0.01f widened to double is about 2.2e-10 below 0.01, too far for EXPECT_DOUBLE_EQ, so the
    // expected step must start from the float.
    const double step = double(0.01f);
    EXPECT_EQ(timer.GetTime(), 0.0);
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetTime(), step);
    timer.Pause();  // the deterministic clock does not pause
    Advance(5);
    timer.Update();
    EXPECT_DOUBLE_EQ(timer.GetTime(), 2 * step);
    EXPECT_DOUBLE_EQ(timer.GetDelta(), step);
    timer.SetSpeed(0.5f);
    timer.Update();
    // For this timer the speed is the step itself: 0.5 adds 0.5 per update, not 0.5 times 0.01.
    EXPECT_DOUBLE_EQ(timer.GetTime(), 2 * step + 0.5);
    EXPECT_EQ(timer.GetAverageFrameTime(), 0.0);
}

template <class Source>
void CheckRealTimer() {
    CGlobalRealTimer<Source> timer;
    timer.SetTime(10);
    EXPECT_EQ(timer.GetAverageFrameTime(), 0.0);
    for (int i = 0; i < 10; ++i) {
        // The ten intervals run from 0.02 to 0.20 and sum to 1.1, so the time is 10 + 1.1, the
        // last delta 0.2 and the average 0.11.
        platform::testing::AdvanceClock(0.02 * (i + 1));
        timer.Update();
    }
    EXPECT_NEAR(timer.GetTime(), 10 + 1.1, 1e-9);
    EXPECT_NEAR(timer.GetDelta(), 0.2, 1e-9);
    EXPECT_NEAR(timer.GetAverageFrameTime(), 0.11, 1e-9);

    // A pause of 2 s is not counted; the next frame advances by its own interval only.
    timer.Pause();
    EXPECT_EQ(timer.GetDelta(), 0.0);
    platform::testing::AdvanceClock(2);
    timer.Update();
    EXPECT_NEAR(timer.GetTime(), 11.1, 1e-9);
    timer.Resume();
    platform::testing::AdvanceClock(0.05);
    timer.Update();
    EXPECT_NEAR(timer.GetTime(), 11.15, 1e-9);
    EXPECT_NEAR(timer.GetDelta(), 0.05, 1e-9);

    timer.SetSpeed(2);
    EXPECT_EQ(timer.GetSpeed(), 2.0);
    platform::testing::AdvanceClock(0.5);
    timer.Update();
    EXPECT_NEAR(timer.GetTime(), 12.15, 1e-9);
}

TEST_F(TimerTest, RealTimerOnEitherSourcePausesAndAverages) {
    CheckRealTimer<CQueryPerformanceTimer>();
    CheckRealTimer<CMultimediaTimer>();
}

// One second at speed 1 and one at speed 3 give 1 + 3 = 4; applying the new speed to the whole run
// would give 6. SetTime keeps the speed, so 0.5 + 0.25 * 3 = 1.25.
TEST_F(TimerTest, MultimediaSpeedAppliesFromNowOn) {
    CMultimediaTimer timer;
    Advance(1);
    EXPECT_NEAR(timer.GetTime(), 1.0, 1e-9);
    timer.SetSpeed(3);
    Advance(1);
    EXPECT_NEAR(timer.GetTime(), 4.0, 1e-6);
    timer.SetTime(0.5f);
    Advance(0.25);
    EXPECT_NEAR(timer.GetTime(), 1.25, 1e-6);
}

TEST_F(TimerTest, LocalTimersFollowTheirParentAtTheirSpeed) {
    CGlobalDebugTimer parent;
    parent.SetTime(100);
    CLocalTimer local(2, 5, &parent);
    CAdjustableLocalTimer adjustable(&parent);
    EXPECT_EQ(local.GetTime(), 5.0);
    adjustable.SetSpeed(2);
    EXPECT_EQ(adjustable.GetTime(), 0.0);

    parent.SetTime(101);
    EXPECT_DOUBLE_EQ(local.GetTime(), 7.0);
    parent.SetTime(102);
    local.SetSpeed(0.5f);  // the second so far still counts at speed 2
    adjustable.SetSpeed(0.5f);  // the two unread seconds count at the new speed
    parent.SetTime(103);
    // local had reached 5 + 2 * 2 = 9 when its speed changed and then adds 0.5. adjustable was
    // last read at parent time 100, so all three seconds count at 0.5, giving 1.5.
    EXPECT_DOUBLE_EQ(local.GetTime(), 9.5);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 1.5);

    CLocalTimer copy = local;  // same parent and reference
    parent.SetTime(105);
    EXPECT_DOUBLE_EQ(copy.GetTime(), 10.5);
    EXPECT_DOUBLE_EQ(local.GetTime(), 10.5);
    EXPECT_DOUBLE_EQ(local.GetDelta(), 0.5 * double(0.01f));
    local.SetTime(1);
    parent.SetTime(106);
    EXPECT_DOUBLE_EQ(local.GetTime(), 1.5);
}

TEST_F(TimerTest, DebugModeDrivesEveryTimeSource) {
    SetDebugTimerMode(1);
    ASSERT_EQ(IsDebugTimerMode(), 1);
    CTimer* global = GetGlobalTimer();
    EXPECT_EQ(global, GetGlobalTimer());
    global->SetTime(3600);

    SYSTEMTIME t;
    // The debug clock starts at 01:35:25 and the 3600 seconds just set bring it to 02:35:25, with
    // no time zone offset added. Day of week 1 is Monday, since SYSTEMTIME counts from Sunday as
    // 0.
    GetClockLocalTime(&t);
    EXPECT_EQ(t.wYear, 2022);
    EXPECT_EQ(t.wMonth, 8);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wDayOfWeek, 1);
    EXPECT_EQ(t.wHour, 2);
    EXPECT_EQ(t.wMinute, 35);
    EXPECT_EQ(t.wSecond, 25);
    EXPECT_EQ(t.wMilliseconds, 0);
    EXPECT_EQ(GetClockSeconds(), 1659317725 + 3600);  // 2022-08-01 01:35:25 UTC

    global->SetTime(1.5f);
    LARGE_INTEGER count, frequency;
    ASSERT_TRUE(GetClockPerformanceFrequency(&frequency));
    ASSERT_TRUE(GetClockPerformanceCounter(&count));
    EXPECT_EQ(frequency.QuadPart, 1000);
    EXPECT_EQ(count.QuadPart, 1500);
    EXPECT_EQ(GetClockMilliseconds(), 1500u);

    // Source timers made in this mode run on the deterministic clock.
    CGlobalRealTimer<CMultimediaTimer> real;
    global->SetTime(2.25f);
    real.Update();
    // The timer was made at 1.5 and starts from 0, so 2.25 gives 0.75.
    EXPECT_DOUBLE_EQ(real.GetTime(), 0.75);

    SetDebugTimerMode(0);
    EXPECT_NE(GetGlobalTimer(), global);
}

TEST(PerlinNoise, ZeroOnTheLatticeAndPeriodic) {
    const float lattice[][3] = {{0, 0, 0}, {1, 2, 3}, {-1, -7, 12}, {255, 256, -256}, {100, -3, 0}};
    for (const auto& p : lattice) EXPECT_EQ(PerlinNoise3(p[0], p[1], p[2]), 0.0f);

    EXPECT_NEAR(PerlinNoise3(3.14f, 42, 7), 0.136919958784, 1e-4);  // the reference's own sample
    float lo = 0, hi = 0;
    for (int i = 0; i < 2000; ++i) {
        // Multiples of 1/256, so shifting by 256 keeps every fraction exact.
        const float x = float(i * 45 % 7919) / 256, y = float(i * 13 % 4001) / 256 - 20, z = float(i * 77 % 6007) / 256;
        const float n = PerlinNoise3(x, y, z);
        EXPECT_EQ(n, PerlinNoise3(x + 256, y, z));
        EXPECT_EQ(n, PerlinNoise3(x, y - 256, z + 256));
        lo = std::min(lo, n);
        hi = std::max(hi, n);
    }
    EXPECT_GT(lo, -1.1f);
    EXPECT_LT(hi, 1.1f);
    // The samples must also spread out: a function that returned 0 everywhere would pass the
    // checks above.
    EXPECT_LT(lo, -0.3f);
    EXPECT_GT(hi, 0.3f);
}

TEST(PerlinNoise, HugeAndNonFiniteInputsStayDefined) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(PerlinNoise3(inf, 0, 0), 0.0f);
    EXPECT_EQ(PerlinNoise3(0, -inf, 0), 0.0f);
    EXPECT_EQ(PerlinNoise3(0, 0, std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // Past the int range the lattice cells wrap; such floats are whole numbers, so lattice points.
    EXPECT_EQ(PerlinNoise3(1e30f, -3e9f, 4.5e9f), 0.0f);
}
