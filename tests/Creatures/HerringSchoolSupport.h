#pragma once
// Shared by the school tests on the generated packs: a herring school built from the units
// scene's "Herring01" by the program's own school set-up and tuned from the shipped
// "Boids.Herring01" keys.
#include <cmath>
#include <memory>
#include <string>

#include "Creatures/Boid.h"
#include "Creatures/BoidFlock.h"
#include "Creatures/Obstacle.h"
#include "Creatures/SeaCreatures.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/TuningControl.h"
#include "SharkTestSupport.h"
#include "platform/Win32.h"

namespace pelagor::test {

class HerringSchool {
public:
    static constexpr const char* kName = "Herring01";

    // The prototype and `clones` clones, set up and tuned as the program does at quality 0;
    // false when the scene has no herring.
    bool Build(Scene* scene, TuningControl* tuning, int clones) {
        if (!scene->GetGeomObject(kName)) return false;
        sea = std::make_unique<SeaCreatures>(tuning);
        sea->SetScenes(scene, nullptr);
        *tuning->GetValue(0, std::string("Boids.") + kName + ".NumBoids_1") = float(clones);
        if (!sea->GenerateBoids(kName, 0)) return false;
        sea->ReadBoidsTuning();
        school = sea->GetSchools().back()->flock.get();
        return true;
    }

    // Every bone of every fish finite.
    bool BonesFinite() const {
        for (const Boid* boid : school->m_boids)
            for (const Object* bone : static_cast<const BoidFish*>(boid)->m_bones) {
                const D3DXMATRIX& m = bone->GetWorldMatrix();
                for (int i = 0; i < 16; ++i)
                    if (!std::isfinite(m[i])) return false;
            }
        return true;
    }

    // The mean distance of the fish from their centre.
    float Spread() const {
        float sum = 0;
        for (const Boid* boid : school->m_boids) {
            const D3DXVECTOR3 gap = boid->m_position - school->m_centerOfMass;
            sum += D3DXVec3Length(&gap);
        }
        return sum / float(school->m_boids.size());
    }

    void Release() {
        school = nullptr;
        sea.reset();
    }

    std::unique_ptr<SeaCreatures> sea;
    BoidFlock* school = nullptr;
};

// The units and shark scenes loaded from the generated packs, with the shipped tuning.
class HerringSceneTest : public SharkSceneTest {
protected:
    void SetUp() override {
        SharkSceneTest::SetUp();
        if (HasFatalFailure()) return;
        if (!FindResourceA(nullptr, "UNITS.SSS", RT_RCDATA) || !FindResourceA(nullptr, "PELAGOR_SHARK.SSS", RT_RCDATA))
            FAIL() << "the build embedded no creature packs";
        platform::testing::RecordDeviceCalls(false);
        ASSERT_TRUE(m_tuning.LoadControlFile());
        m_scene->LoadScene("Units.SSS", nullptr);
        m_scene->LoadScene("Pelagor_Shark.SSS", nullptr);
    }
    void TearDown() override {
        m_herring.Release();
        SharkSceneTest::TearDown();
    }

    // "Shark01" cruises for two seconds; then a school of `clones` + 1 herring is put 40 units
    // ahead of it at its level, swimming its way and seeing it, as its prey, its wait almost over.
    SharkBoid* SharkBehindASchool(SharkFlock& sharks, int clones, int32_t visibilityTracking) {
        sharks.CreateShark(m_scene.get(), 0, "Shark01");
        sharks.SetupShark(&m_tuning, m_scene.get());
        sharks.ReadTuning(&m_tuning, 0);
        SharkBoid& shark = *sharks.m_sharks[0];
        for (int step = 0; step < 200; ++step) {
            AdvanceSeconds(0.01);
            sharks.Update(0.01f, step % 4 == 0, visibilityTracking);
        }
        if (!m_herring.Build(m_scene.get(), &m_tuning, clones)) return nullptr;
        BoidFlock& school = *m_herring.school;
        const D3DXVECTOR3 p = shark.m_position, ahead = p + shark.m_heading * 40;
        school.m_areaPosition = D3DXVECTOR3(ahead.x, ahead.y, p.z);
        school.ScatterInSphere(school.m_areaPosition, 15);
        for (Boid* fish : school.m_boids) fish->m_direction = shark.m_heading;
        school.AddSphereObstacle(shark.m_pMesh)->BindTuning(&m_tuning);
        shark.m_prey.push_back(&school);
        shark.m_waitTimer = 0.2f;
        school.Update(0);
        return &shark;
    }

    HerringSchool m_herring;
};

}  // namespace pelagor::test
