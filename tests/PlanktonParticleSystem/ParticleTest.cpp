// Emission, fades and the wrap cube of the plankton particles, on the fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "PlanktonFixture.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Utils/RandomFloat.h"
#include "Utils/TuningControl.h"

namespace pelagor::test {
namespace {

// Steps emitters and particles by hand and compares them with worked values: emission counts,
// spawn values, opacity over age, the wrap around the camera, and a whole system with missing
// inputs or live tuning. SetUp puts a camera at the origin and registers it through a free
// function, so particles find it without being handed it. Most tests start from PlainOptions and
// change only the fields they examine.
class ParticleTest : public PlanktonTest {
protected:
    void SetUp() override {
        PlanktonTest::SetUp();
        m_camera = std::make_unique<Camera>("Eye");
        MoveCamera(0, 0, 0);
        SetParticleCamera(m_camera.get());
    }
    // Changes the camera already registered, so the next particle update sees the move without
    // another SetParticleCamera.
    void MoveCamera(float x, float y, float z) {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, y, z);
        m_camera->SetWorldMatrix(m);
    }
    std::unique_ptr<Camera> m_camera;
};

TEST_F(ParticleTest, About117EmissionsASecondAndShortFramesCarryOver) {
    TParticleOptions options = PlainOptions();
    options.appearTimeFrom = 0.007f;
    options.appearTimeTo = 0.010f;
    CObjectParticleEmitter emitter;
    emitter.SetOptions(&options);
    // The mean interval is 0.0085 s, which makes about 117.6 emissions in a second; the bounds
    // leave room for the random draws.
    const int first = emitter.CountNewParticles(1.0f);
    EXPECT_GE(first, 108);
    EXPECT_LE(first, 127);
    // Shorter than the interval now pending: nothing yet, and the time is kept.
    EXPECT_EQ(emitter.CountNewParticles(0.002f), 0);
    // Two steps add up to 0.004 s, still below the shortest interval of 0.007.
    EXPECT_EQ(emitter.CountNewParticles(0.002f), 0);
    EXPECT_FLOAT_EQ(emitter.GetTimeSinceEmission(), 0.004f);
    // With the carried 0.004 there is 0.014 s to spend: enough for one interval of at most 0.010,
    // and for no more than two of at least 0.007.
    const int carried = emitter.CountNewParticles(0.01f);
    EXPECT_GE(carried, 1);
    EXPECT_LE(carried, 2);
    EXPECT_EQ(emitter.GetTimeSinceEmission(), 0.0f);  // the overshoot is dropped
    // An appear time of 0 (or below) would never end: one update emits at most a full buffer.
    for (float appear : {0.0f, -1.0f}) {
        options.appearTimeFrom = options.appearTimeTo = appear;
        // The emitter was given the options' address once, so the changed appear times count
        // without another SetOptions.
        EXPECT_EQ(emitter.CountNewParticles(1.0f), CObjectParticleEmitter::kMaxEmissionsPerUpdate) << appear;
    }
}

TEST_F(ParticleTest, SpawnDrawsItsRandomNumbersInOrder) {
    TParticleOptions options = PlainOptions();
    options.startSizeFrom = 0.1f, options.startSizeTo = 0.2f;
    options.sizeSpeedFrom = 0, options.sizeSpeedTo = 1;
    options.moveSpeedFrom = 0, options.moveSpeedTo = 1;
    options.startAngleFrom = 0.5f, options.startAngleTo = 0.9f;
    options.angleSpeedFrom = -1, options.angleSpeedTo = 1;
    options.windowWidth = 80;
    GeomObject source("bb_Ray01");
    D3DXMATRIX at;
    D3DXMatrixTranslation(&at, 10, 20, 30);
    source.SetWorldMatrix(at);
    CObjectParticleEmitter emitter;
    emitter.SetOptions(&options);
    emitter.SetObject(&source);
    emitter.SetAreaRadius(3000);
    emitter.SetDispersionRadius(4);
    emitter.SetDirection({0, 0, -1});
    srand(77);
    const TParticleSpawn spawn = emitter.SpawnParticle();
    // The same seed replays the same sequence. The draws below must keep SpawnParticle's order and
    // number, as one more or fewer shifts every value after it.
    srand(77);
    // Declarators in one declaration are evaluated from left to right, so the order of these draws
    // is fixed. The height is a draw multiplied by the radius, not a plain height.
    const float theta = RandomFloat(0, 6.2831855f), rho = RandomFloat(0, 3000), h = RandomFloat(0, 80) * rho;
    const float size = RandomFloat(0.1f, 0.2f);
    // Its value is not checked, but the draw must be taken to stay in step.
    RandomFloat(0, 1);
    // Each component draws its own radius but reuses the position's angle. The sum with the
    // direction is normalised afterwards, so the speed alone sets the velocity's length.
    const float dx = RandomFloat(0, 4) * std::cos(theta), dy = RandomFloat(0, 4) * std::sin(theta);
    D3DXVECTOR3 d(dx, dy, -1);
    D3DXVec3Normalize(&d, &d);
    const float speed = RandomFloat(0, 1), angle = RandomFloat(0.5f, 0.9f), angleSpeed = RandomFloat(-1, 1);
    EXPECT_FLOAT_EQ(spawn.position.x, 10 + rho * std::cos(theta));
    EXPECT_FLOAT_EQ(spawn.position.y, 20 + rho * std::sin(theta));
    EXPECT_FLOAT_EQ(spawn.position.z, 30 + h);
    EXPECT_FLOAT_EQ(spawn.size, size);
    EXPECT_FLOAT_EQ(spawn.velocity.x, d.x * speed);
    EXPECT_FLOAT_EQ(spawn.velocity.z, d.z * speed);
    EXPECT_FLOAT_EQ(spawn.angle, angle);
    EXPECT_FLOAT_EQ(spawn.angleSpeed, angleSpeed);
}

TEST_F(ParticleTest, FadesInHoldsAndFadesOutUnderTheMaximum) {
    TParticleOptions options = PlainOptions();
    options.maxTransparence = 0.3f;
    TParticle p = MakeParticle(options, {0, 0, 0});
    const struct {
        float dt, opacity;
    } steps[] = {{0.25f, 0.15f}, {0.75f, 0.3f}, {0.75f, 0.15f}};
    // The steps reach ages 0.25, 1.0 and 1.75 in a life of 2: half-way through the fade-in, at
    // full opacity, and half-way through the fade-out.
    for (const auto& step : steps) {
        p.Update(step.dt);
        EXPECT_NEAR(p.opacity, step.opacity, 1e-5f) << p.age;
        EXPECT_FALSE(p.IsDead());
    }
    // Brings the age to 2.05, past the life of 2.
    p.Update(0.3f);
    EXPECT_TRUE(p.IsDead());
    // No fade-in time: full from the first step; a fade-out longer than the life starts at once.
    options.startTransparenceTime = 0;
    options.endTransparenceTime = 4;
    TParticle q = MakeParticle(options, {0, 0, 0});
    q.Update(0.5f);
    // At age 0.5 there are 1.5 s left of a 4 s fade, so the opacity is 0.3 * 0.375 = 0.1125.
    EXPECT_NEAR(q.opacity, 0.3f * (2 - 0.5f) / 4, 1e-5f);
}

TEST_F(ParticleTest, LeavingTheCubeItReentersFromTheOppositeFaceFaded) {
    TParticleOptions options = PlainOptions();
    options.startTransparenceTime = 0;
    options.windowWidth = 100;
    TParticle p = MakeParticle(options, {48, 0, 0}, {2, 0, 0});
    p.Update(0.5f);  // at 49: one unit inside the +x face
    EXPECT_NEAR(p.drawPosition.x, 49, 1e-3f);
    EXPECT_NEAR(p.opacity, 1.0f / 5, 1e-3f);  // the edge fade over 5 units
    p.Update(1.0f);  // at 51: past the face, drawn one unit inside the -x face
    // The cube is 100 wide and centred on the camera at 0, so 51 is drawn at 51 - 100 = -49.
    EXPECT_NEAR(p.drawPosition.x, -49, 1e-3f);
    EXPECT_NEAR(p.opacity, 1.0f / 5, 1e-3f);
    EXPECT_NEAR(p.position.x, 51, 1e-3f);  // the particle itself never wraps
    // The cube follows the camera; a change of width applies at the next step.
    MoveCamera(1000, 0, 0);
    options.windowWidth = 200;
    // A step of 0 moves nothing, so only the camera and the new width act: 51 is drawn at 51 + 5 *
    // 200 = 1051, inside 900 to 1100.
    p.Update(0);
    EXPECT_GE(p.drawPosition.x, 900);
    EXPECT_LT(p.drawPosition.x, 1100);
}

TEST_F(ParticleTest, FarBehindTheCubeIsStillDrawnInsideIt) {
    TParticleOptions options = PlainOptions();
    options.windowWidth = 100;
    // These lie a thousand and more widths away, so adding or taking off one width would not do:
    // -100049 needs 1000 widths to reach -49.
    for (float x : {-250000.0f, -100049.0f, 250000.0f}) {
        TParticle p = MakeParticle(options, {x, 0, 0});
        p.Update(0.5f);
        EXPECT_GE(p.drawPosition.x, -50) << x;
        EXPECT_LT(p.drawPosition.x, 50) << x;
    }
}

TEST_F(ParticleTest, NoEmitterObjectOrNoCameraEmitsNothingAndSaysSoOnce) {
    // The first round has a camera but no emitter object, the second an object but no camera.
    for (bool object : {false, true}) {
        SCOPED_TRACE(object);
        CParticleSystem system;
        GeomObject source("bb_Ray01");
        if (object) {
            system.GetEmitter()->SetObject(&source);
            SetParticleCamera(nullptr);
        }
        system.GetOptions() = PlainOptions();
        system.GetEmitter()->SetOptions(&system.GetOptions());
        // Remembers where this round's text starts, so that the other round's lines are not
        // counted.
        const size_t logStart = NewLog().size();
        for (int i = 0; i < 3; ++i) system.Update(1.0f);
        EXPECT_TRUE(system.GetParticles().empty());
        const std::string log = NewLog().substr(logStart);
        const std::string line = object ? "Plankton: no particle camera\n" : "Plankton: no emitter object \"bb_Ray01\"\n";
        EXPECT_NE(log.find(line), std::string::npos);
        // The first and the last occurrence coincide only if the line was written once in three
        // updates. The check before it rules out two failed searches comparing equal.
        EXPECT_EQ(log.find(line), log.rfind(line));
    }
}

TEST_F(ParticleTest, TuningBindsTheKeysAndTheSystemWarmsUp) {
    TuningControl tuning;
    const std::pair<const char*, float> shipped[] = {
        {"ParticleLifeTimeFrom", 11}, {"ParticleLifeTimeTo", 21}, {"ParticleMaxTransparence", 0.3f},
        {"ParticleAppearTimeFrom", 0.007f}, {"ParticleAppearTimeTo", 0.01f}, {"ParticleMoveSpeedTo", 1},
        {"WindowWidth", 80}, {"EmitterAreaRadius", 3000}, {"EmitterDispersionRadius", 4}};
    // Stored before the system binds, so that the binding finds these values in place.
    for (const auto& [key, value] : shipped) *tuning.GetValue(value, std::string("Plankton.") + key) = value;
    GeomObject source("bb_Ray01");
    {
        // The inner scope destroys the system, and its bindings with it, before the last write to
        // the tuning.
        CParticleSystem system;
        system.GetEmitter()->SetObject(&source);
        system.GetEmitter()->SetDirection({0, 0, -1});
        system.BindTuning("Plankton", &tuning);
        EXPECT_EQ(system.GetOptions().windowWidth, 80);
        EXPECT_EQ(system.GetOptions().lifeTimeTo, 21);
        // A key the file lacks is created by its binding, and its value replaces the initial one.
        EXPECT_TRUE(tuning.Exists("Plankton.ParticleNoiseMoveScale"));
        EXPECT_EQ(system.GetOptions().startSizeTo, *tuning.GetValuePtr("Plankton.ParticleStartSizeTo"));
        for (int i = 0; i < 20; ++i) system.Update(1.0f);
        // 20 s at about 117 a second, none of them old enough to die.
        EXPECT_GT(system.GetParticles().size(), 2000u);
        for (const TParticle& p : system.GetParticles()) {
            // A width of 80 around the camera at the origin spans -40 to 40. Spawning reaches out
            // to a radius of 3000, so it is the wrap that brings the particles in.
            ASSERT_GE(p.drawPosition.x, -40.0f);
            ASSERT_LT(p.drawPosition.x, 40.0f + 1e-3f);
        }
    }
    // The system let go of its bindings.
    *tuning.GetValuePtr("Plankton.WindowWidth") = 5;
    // Nothing is asserted here: a binding left behind would write into the options of the
    // destroyed system.
    tuning.NotifyPath("Plankton.WindowWidth");
}

}  // namespace
}  // namespace pelagor::test
