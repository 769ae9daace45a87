#pragma once
// Shared by the school tests on the generated packs: a herring school built from the units
// scene's "Herring01" the way the application builds its schools (the prototype and its clones
// turned into fish with their body bones, trail and body wave, skinned meshes, placed in the
// school's box) and tuned from the shipped "Boids.Herring01" keys.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Creatures/Boid.h"
#include "Creatures/BoidFlock.h"
#include "Creatures/Obstacle.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/TuningControl.h"
#include "SharkTestSupport.h"
#include "platform/CRT.h"
#include "platform/Win32.h"

namespace pelagor::test {

class HerringSchool {
public:
    static constexpr const char* kName = "Herring01";

    // The prototype and `clones` clones; false when the scene has no herring.
    bool Build(Scene* scene, TuningControl* tuning, int clones) {
        GeomObject* prototype = scene->GetGeomObject(kName);
        if (!prototype) return false;
        school = std::make_unique<BoidFlock>(scene);
        const std::string prefix = Prefix();
        school->m_areaPosition = D3DXVECTOR3(Value(tuning, ".AreaPosition.x"), Value(tuning, ".AreaPosition.y"),
                                             Value(tuning, ".AreaPosition.z"));
        school->m_areaDimension = D3DXVECTOR3(Value(tuning, ".AreaDimension.x"), Value(tuning, ".AreaDimension.y"),
                                              Value(tuning, ".AreaDimension.z"));
        units = std::make_unique<UnitManager>();
        units->SetScene(scene);
        units->CreateUnit(std::string(kName) + "Dummy01", kName, kName);
        for (int i = 0; i < clones; ++i) units->CloneUnit(kName, "_" + std::to_string(i));
        for (int k = 0; k < units->GetUnitCount(); ++k) {
            CUnit* unit = units->GetUnitByIndex(k);
            if (!unit || !unit->rootObject || !unit->geomObject) return false;
            Boid* boid = CreateBoid("Fish", unit->geomObject, unit->rootObject, school.get());
            boid->m_position = school->RandomPointInArea();
            school->AddBoid(boid);
            const int r1 = pelagor_rand(), r2 = pelagor_rand();
            D3DXVECTOR3 direction(2.0f * float(r2) / 32767 - 1, 2.0f * float(r1) / 32767 - 1, 0.1f);
            D3DXVec3Normalize(&boid->m_direction, &direction);
            SetUpBody(static_cast<BoidFish*>(boid), scene, unit->geomObject, k == 0 ? "" : "_" + std::to_string(k - 1));
        }
        const D3DXVECTOR3 lo = school->m_areaPosition - school->m_areaDimension / 2;
        D3DXVECTOR3 centre;
        for (int axis = 0; axis < 3; ++axis)
            centre[axis] = lo[axis] + float(pelagor_rand()) / 32767 * school->m_areaDimension[axis];
        school->ScatterInSphere(centre, 0.5f * school->m_areaDimension.z);
        ReadTuning(tuning);
        return true;
    }

    void ReadTuning(TuningControl* tuning) {
        for (Boid* boid : school->m_boids) {
            boid->m_centerOfMassFactor = Value(tuning, ".SetToAll.CenterOfMassFactor");
            boid->m_flockSpeedFactor = Value(tuning, ".SetToAll.FlockSpeedFactor");
            boid->m_collisionFactor = Value(tuning, ".SetToAll.CollisionFactor");
            boid->m_collisionCheckRadius = Value(tuning, ".SetToAll.CollisionCheckRadius");
            boid->m_areaDimensionsFactor = Value(tuning, ".SetToAll.AreaDimensionsFactor");
            boid->m_flockDirectionFactor = Value(tuning, ".SetToAll.FlockDirectionFactor");
            boid->m_flockDirectionCheckRadius = Value(tuning, ".SetToAll.FlockDirectionCheckRadius");
            boid->m_zMovementFactor = Value(tuning, ".SetToAll.ZAxizMovementFactor");
            boid->m_obstacleCheckDistance = Value(tuning, ".SetToAll.ObstacleCheckDistance");
            boid->m_obstacleCorrectionFactor = Value(tuning, ".SetToAll.ObstacleCorrectionFactor");
            boid->m_obstaclesZMoveFactor = Value(tuning, ".SetToAll.ObstaclesCorrectionZMoveFactor");
            boid->m_speed = Value(tuning, ".SetToAll.Speed");
            boid->m_minSpeed = Value(tuning, ".SetToAll.Acceleration.MinSpeed");
            boid->m_maxSpeed = Value(tuning, ".SetToAll.Acceleration.MaxSpeed");
            boid->m_decelerationTimeMin = Value(tuning, ".SetToAll.Acceleration.DecelerationTimeMin");
            boid->m_decelerationTimeMax = Value(tuning, ".SetToAll.Acceleration.DecelerationTimeMax");
            boid->m_deceleration = Value(tuning, ".SetToAll.Acceleration.Deceleration");
            boid->m_accelerationTimeMin = Value(tuning, ".SetToAll.Acceleration.AccelerationTimeMin");
            boid->m_accelerationTimeMax = Value(tuning, ".SetToAll.Acceleration.AccelerationTimeMax");
            boid->m_acceleration = Value(tuning, ".SetToAll.Acceleration.Acceleration");
        }
        const float lo = Value(tuning, ".SetToAll.ScaleMin"), hi = Value(tuning, ".SetToAll.ScaleMax");
        for (Boid* boid : school->m_boids) boid->m_scale = lo + float(pelagor_rand()) / 32767 * (hi - lo);
        for (Boid* boid : school->m_boids) boid->ReadTuning(tuning, Prefix());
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

    // The units hide their fish when they go: release them while the scene lives.
    void Release() {
        units.reset();
        school.reset();
    }

    std::unique_ptr<BoidFlock> school;
    std::unique_ptr<UnitManager> units;

private:
    static std::string Prefix() { return std::string("Boids.") + kName; }
    static float Value(TuningControl* tuning, const char* key) {
        const float* value = tuning->GetValueAddress(Prefix() + key);
        return value ? *value : 0;
    }

    static void SetUpBody(BoidFish* fish, Scene* scene, GeomObject* mesh, const std::string& suffix) {
        for (int j = 1;; ++j) {
            char name[64];
            std::snprintf(name, sizeof name, "%sBone_Body%02i%s", kName, j, suffix.c_str());
            Object* bone = scene->FindObject(name);
            if (!bone) break;
            fish->m_bones.push_back(bone);
        }
        if (fish->m_bones.empty()) return;
        fish->m_bodyWave.SetBones(fish->m_bones);
        D3DXVECTOR3 size;
        mesh->GetLocalSize(&size);
        fish->m_trail.SetLength(0.5f * std::max({size.x, size.y, size.z}));
        fish->m_bodyWave.SetWaveSpeed(-20);
        fish->m_bodyWave.SetAmplitude(0.03f);
        fish->m_bodyWave.SetPosFactor(0.27f);
        fish->m_bodyWave.SetAmplitudePosFactor(0.01f);
        fish->m_trail.SetBoneCount(fish->m_bodyWave.GetBoneCount());
        fish->m_trail.SetSpeedLimits(5, 15, 15);
        fish->m_trail.Reset(7);
        mesh->PrepareSkinning();
    }
};

// The units and shark scenes loaded from the generated packs, with the shipped tuning.
class HerringSceneTest : public SharkSceneTest {
protected:
    void SetUp() override {
        SharkSceneTest::SetUp();
        if (HasFatalFailure()) return;
        if (!FindResourceA(nullptr, "UNITS.SSS", RT_RCDATA) || !FindResourceA(nullptr, "PELAGOR_SHARK.SSS", RT_RCDATA))
            GTEST_SKIP() << "the creature packs were not built";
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
