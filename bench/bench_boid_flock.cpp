// One step of a fish school of 201 fish with the herring's radii against a plain loop over all
// pairs of the same positions (each pair's distance, the least any school step must do): the
// ratio shows what the steering adds to the unavoidable quadratic scan.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "Creatures/Boid.h"
#include "Creatures/BoidFlock.h"
#include "Scene/Object.h"
#include "Utils/Timer.h"

namespace {

void BM_BoidFlockStepVsPairLoop(benchmark::State& state) {
    SetDebugTimerMode(1);
    BoidFlock flock(nullptr);
    std::vector<std::unique_ptr<Object>> roots;
    for (int i = 0; i < 201; ++i) {
        roots.push_back(std::make_unique<Object>("Fish"));
        Boid* boid = CreateBoid("Boid", nullptr, roots.back().get(), &flock);
        boid->m_collisionCheckRadius = 21;
        boid->m_flockDirectionCheckRadius = 34;
        flock.AddBoid(boid);
    }
    flock.ScatterInSphere(D3DXVECTOR3(0, 0, 0), 60);
    for (int i = 0; i < 60; ++i) flock.Step(1 / 60.0f);
    float sink = 0;
    ReportRatio(
        state, "step_vs_pair_loop", 5, [&] { flock.Step(1 / 60.0f); },
        [&] {
            for (const Boid* a : flock.m_boids)
                for (const Boid* b : flock.m_boids) {
                    const D3DXVECTOR3 gap = a->m_position - b->m_position;
                    sink += D3DXVec3Length(&gap);
                }
            benchmark::DoNotOptimize(sink);
        });
}
BENCHMARK(BM_BoidFlockStepVsPairLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
