// A school's per-frame body work: 250 fish, each adding its position to its trail, easing the
// trail's bend and advancing and applying a four-bone body wave. The reference is as many
// D3DXMatrixRotationZ and D3DXMatrixMultiply pairs as there are fish.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "Creatures/FishBodyWave.h"
#include "Creatures/Trail.h"
#include "Scene/Object.h"
#include "platform/D3DX9.h"

namespace {

constexpr int kSchoolFish = 250;
constexpr int kFishBones = 4;
constexpr float kFrame = 1.0f / 60;

struct BenchFish {
    CTrail trail;
    CFishBodyWave wave;
    std::vector<std::unique_ptr<Object>> bones;
    float angle = 0;  // where the fish is on its circle
};

std::vector<BenchFish> MakeSchool() {
    std::vector<BenchFish> school(kSchoolFish);
    for (int f = 0; f < kSchoolFish; ++f) {
        BenchFish& fish = school[size_t(f)];
        fish.angle = float(f) * 0.1f;
        fish.trail.Reset(10);
        fish.trail.SetLength(3);
        fish.trail.SetBoneCount(kFishBones);
        fish.trail.SetSpeedLimits(2, 10, 10);
        std::vector<Object*> chain;
        for (int b = 0; b < kFishBones; ++b) {
            fish.bones.push_back(std::make_unique<Object>("Bone"));
            D3DXMATRIX m;
            D3DXMatrixTranslation(&m, -0.3f * float(b), 0, 0);
            fish.bones.back()->SetMatrix(m);
            fish.bones.back()->SetWorldMatrix(m);
            chain.push_back(fish.bones.back().get());
        }
        fish.wave.SetWaveSpeed(-6);
        fish.wave.SetBones(chain);
    }
    return school;
}

// Each fish swims round a circle of radius 10 at 3 units a second.
void StepSchool(std::vector<BenchFish>& school) {
    for (BenchFish& fish : school) {
        fish.angle += 0.3f * kFrame;
        fish.trail.AddSample(D3DXVECTOR3(10 * std::cos(fish.angle), 10 * std::sin(fish.angle), 0));
        fish.trail.Update(kFrame);
        fish.wave.Advance(kFrame, 1);
        fish.wave.ApplyToBones(fish.trail.GetBend(), 1);
    }
}

void BM_SchoolBodies(benchmark::State& state) {
    std::vector<BenchFish> school = MakeSchool();
    for (int i = 0; i < 600; ++i) StepSchool(school);  // trails full, bends under way
    D3DXMATRIX bind, rotation, out;
    D3DXMatrixTranslation(&bind, 1, 2, 3);
    float angle = 0;
    ReportRatio(
        state, "school_vs_rotation_pairs", 1, [&] { StepSchool(school); },
        [&] {
            for (int f = 0; f < kSchoolFish; ++f) {
                angle += 1e-3f;
                D3DXMatrixRotationZ(&rotation, angle);
                D3DXMatrixMultiply(&out, &rotation, &bind);
                benchmark::DoNotOptimize(out);
            }
        });
}
BENCHMARK(BM_SchoolBodies);

}  // namespace
