// The plankton's vertex fill: 10,000 particles through the corner tables, against the same fill
// with the C library's cos and sin.
#include <cmath>
#include <list>
#include <vector>

#include "BenchRatio.h"
#include "PlanktonParticleSystem/ParticleSystem.h"
#include "Utils/RandomFloat.h"

namespace {

// Fills four vertices per particle, once through the renderer and once through a plain loop over
// the same records. The particles sit in a std::list because the renderer is handed their
// addresses, and list elements stay put while more are added. The reference array is sized before
// the timing, so its side allocates nothing while measured.
void BM_ParticleFill(benchmark::State& state) {
    TParticleOptions options;
    std::list<TParticle> records;
    CSmokeParticleRenderer renderer;
    for (uint32_t i = 0; i < CSmokeParticleRenderer::kMaxParticles; ++i) {
        TParticleSpawn spawn;
        spawn.position = {RandomFloat(-40, 40), RandomFloat(-40, 40), RandomFloat(-40, 40)};
        spawn.size = RandomFloat(0.1f, 0.2f);
        spawn.angle = RandomFloat(-20, 20);
        TParticle& p = records.emplace_back(spawn, &options);
        p.drawPosition = p.position;
        p.opacity = 0.3f;
        renderer.AddParticle(&p);
    }
    renderer.CreateBuffers();
    std::vector<ParticleVertex> reference(4 * CSmokeParticleRenderer::kMaxParticles);
    static constexpr float kCornerUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    ReportRatio(
        state, "tables/libm", 1, [&] { benchmark::DoNotOptimize(renderer.FillVertexBuffer()); },
        [&] {
            ParticleVertex* corner = reference.data();
            for (const TParticle& p : records) {
                // Opacity goes into the top byte over white: 0.3 * 255 = 76.5, cut to 76, gives
                // 0x4CFFFFFF.
                const DWORD colour = DWORD(int(p.opacity * 255.0f) & 0xFF) << 24 | 0xFFFFFF;
                float a = p.angle;
                // Each corner is a quarter turn further on, at distance size from the centre, so
                // size is half the quad's diagonal.
                for (int k = 0; k < 4; ++k, a += 1.5707964f)
                    *corner++ = {p.drawPosition.x, p.drawPosition.y, p.drawPosition.z, colour, p.size * std::cos(a),
                                 p.size * std::sin(a), kCornerUV[k][0], kCornerUV[k][1]};
            }
            benchmark::DoNotOptimize(reference.data());
        });
}
BENCHMARK(BM_ParticleFill);

}  // namespace
