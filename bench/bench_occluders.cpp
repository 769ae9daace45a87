// The per-frame occluder update over 200 occluders of which a few are in view, against building
// the five planes of every occluder with no frustum rejection.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "Scene/Camera.h"
#include "Scene/Object.h"
#include "Scene/OccluderList.h"

namespace {

D3DXPLANE Through(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &a, &b, &c);
    return plane;
}

void BM_OccluderUpdate(benchmark::State& state) {
    // 20 x 20 flat occluders on a 20 x 10 grid 100 apart, the camera above one corner looking down.
    std::vector<std::unique_ptr<Object>> objects;
    OccluderList list;
    for (int i = 0; i < 200; ++i) {
        objects.push_back(std::make_unique<Object>("Occluder"));
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, float(i % 20) * 100.f, float(i / 20) * 100.f, 0.f);
        objects.back()->SetWorldMatrix(world);
        list.AddBox(objects.back().get(), D3DXVECTOR3(-10, -10, 0), D3DXVECTOR3(10, 10, 0));
    }
    Camera camera("camera");
    D3DXMATRIX eye;
    D3DXMatrixTranslation(&eye, 0.f, 0.f, 60.f);
    camera.SetWorldMatrix(eye);
    camera.Apply(nullptr);
    COccluderList all(list.GetSources().size());
    float sink = 0;
    ReportRatio(
        state, "update/unrejected", 16, [&] { list.Update(&camera); sink += float(list.GetActive().size()); },
        [&] {
            const D3DXVECTOR3 c = *camera.GetWorldPosition();
            for (size_t i = 0; i < list.GetSources().size(); ++i) {
                const Occluder& source = list.GetSources()[i];
                D3DXVECTOR3 w[4];
                for (int k = 0; k < 4; ++k)
                    D3DXVec3TransformCoord(&w[k], &source.corners[k], &source.object->GetWorldMatrix());
                D3DXPLANE* p = all[i].planes;
                p[0] = Through(w[0], w[1], w[3]);
                p[1] = Through(c, w[2], w[3]);
                p[2] = Through(c, w[0], w[1]);
                p[3] = Through(c, w[1], w[2]);
                p[4] = Through(c, w[3], w[0]);
            }
            sink += all[0].planes[0].d;
        });
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_OccluderUpdate);

}  // namespace
