#pragma once
// The plankton on a reference device with the fake clock, a fixed rand() seed and the checked-in
// "particle.vsh" as a resource.
#include "Graphics/DeviceFixture.h"
#include "PlanktonParticleSystem/ParticleSystem.h"
#include "Utils/Timer.h"
#include "common/SuiteFolders.h"
#include "platform/CRT.h"
#include "platform/Testing.h"

namespace pelagor::test {

class PlanktonTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        SetDebugTimerMode(1);
        GetGlobalTimer()->SetTime(0.0f);
        srand(1);
        platform::testing::AddResource("#10", "PARTICLE.VSH", ContentFileText("shaders/particle.vsh"));
    }
    void TearDown() override {
        SetParticleCamera(nullptr);
        platform::testing::ClearResources();
        SetDebugTimerMode(0);
        DeviceTest::TearDown();
    }
};

// Options with every range collapsed to one value, so a test sees plain numbers.
inline TParticleOptions PlainOptions() {
    TParticleOptions o;
    o.lifeTimeFrom = o.lifeTimeTo = 2;
    o.startTransparenceTime = o.endTransparenceTime = 0.5f;
    o.maxTransparence = 1;
    o.startSizeFrom = o.startSizeTo = 1;
    o.startAngleFrom = o.startAngleTo = 0;
    o.angleSpeedFrom = o.angleSpeedTo = 0;
    o.windowWidth = 1000;
    return o;
}

inline TParticle MakeParticle(const TParticleOptions& options, D3DXVECTOR3 position, D3DXVECTOR3 velocity = {0, 0, 0}) {
    TParticleSpawn spawn;
    spawn.position = position;
    spawn.velocity = velocity;
    spawn.size = 1;
    return TParticle(spawn, &options);
}

}  // namespace pelagor::test
