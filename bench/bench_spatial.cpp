// Spline lookups by distance against walking the curve in small parameter steps, and the octree's
// frustum marking of 10,000 static boxes against testing every box on its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "Animation/FrustumHelpers.h"
#include "Animation/Octree.h"
#include "Animation/Spline.h"
#include "BenchRatio.h"

namespace {

// Hands the control points back as well, because WalkTo needs them to follow the same curve
// without the spline's own tables.
CSpline MakeSpline(std::vector<D3DXVECTOR3>* points) {
    CSpline spline;
    for (int i = 0; i < 200; ++i) {
        const float a = float(i) * 0.3f;
        points->push_back(D3DXVECTOR3(float(i) * 10, 40 * std::sin(a), 15 * std::cos(a * 0.7f)));
        spline.AddPoint(points->back());
    }
    // The curve is built once all 200 points are in, before its length or a distance is asked for.
    spline.Build();
    return spline;
}

// Reference: the same curve walked by 100 chords a piece until the distance is reached.
D3DXVECTOR3 WalkTo(const std::vector<D3DXVECTOR3>& p, float s) {
    const size_t n = p.size();
    float walked = 0;
    D3DXVECTOR3 previous = p[0];
    for (size_t i = 0; i + 1 < n; ++i) {
        // The ends have no outer neighbour, so the end point is used twice: piece 0 takes p[0] for
        // both p0 and its start, and piece 198 takes p[199] for both its end and p3.
        const D3DXVECTOR3& p0 = p[i ? i - 1 : 0];
        const D3DXVECTOR3& p3 = p[i + 2 < n ? i + 2 : n - 1];
        // Starts at 1 because k = 0 is the point where the previous piece ended, already held in
        // previous.
        for (int k = 1; k <= 100; ++k) {
            D3DXVECTOR3 q;
            D3DXVec3CatmullRom(&q, &p0, &p[i], &p[i + 1], &p3, float(k) * 0.01f);
            const D3DXVECTOR3 chord = q - previous;
            walked += D3DXVec3Length(&chord);
            previous = q;
            // Returns the end of the chord that reaches s without interpolating back, so the
            // result can lie up to one chord too far.
            if (walked >= s) return q;
        }
    }
    // A distance beyond the summed chords ends at the last point of the curve.
    return previous;
}

void BM_SplinePointAtDistance(benchmark::State& state) {
    std::vector<D3DXVECTOR3> points;
    CSpline spline = MakeSpline(&points);
    const float length = spline.GetLength();
    float s = 0, sink = 0;
    ReportRatio(
        state, "spline/walk", 64,
        [&] {
            D3DXVECTOR3 out;
            // The step moves each lookup to another part of the curve, and fmod keeps the distance
            // below the length. The reference below reads s without advancing it, so it walks to
            // the distance the next lookup would use.
            s = std::fmod(s + 97.31f, length);
            spline.GetPointAtDistance(s, &out);
            sink += out.x;
        },
        [&] { sink += WalkTo(points, std::fmod(s + 97.31f, length)).x; });
    // Using the sum of the results keeps the compiler from dropping the lookups.
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_SplinePointAtDistance);

// A box with fixed bounds and plain flags, so the octree's calls cost little here. The culled flag
// is the shared result: MarkEachBox sets it through the same SetOctreeCulled that the interface
// offers the octree.
struct BenchObject : IOctreeGeomObject {
    D3DXVECTOR3 lo, hi;
    bool culled = false, isStatic = false;
    std::string GetName() override { return "box"; }
    bool HasMeshes() override { return true; }
    bool IsBillboard() override { return false; }
    void GetBoneNames(std::vector<std::string>*) override {}
    void SetOctreeManager(COctreeManager*) override {}
    bool IsStatic() override { return isStatic; }
    void SetStatic(bool s) override { isStatic = s; }
    void ClearStaticFlag() override { isStatic = false; }
    void GetWorldBoundMin(D3DXVECTOR3* out, bool) override { *out = lo; }
    void GetWorldBoundMax(D3DXVECTOR3* out, bool) override { *out = hi; }
    void SetOctreeCulled(bool c) override { culled = c; }
    bool IsOctreeCulled() override { return culled; }
    void SetMeshCulling(bool) override {}
};

// Owns the boxes and lends out raw pointers, so it must outlive the manager; the benchmark
// declares it first for that reason. It reports no root children, and name lookups find nothing.
struct BenchScene : IOctreeScene {
    std::vector<std::unique_ptr<BenchObject>> objects;
    void GetGeomObjects(std::vector<IOctreeGeomObject*>* out) override {
        for (auto& object : objects) out->push_back(object.get());
    }
    IOctreeGeomObject* GetGeomObject(const std::string&) override { return nullptr; }
    size_t GetRootChildCount() override { return 0; }
    bool IsRootChildStatic(size_t) override { return true; }
    void ClearRootChildStaticFlag(size_t) override {}
};

// Reference: every box's eight corners against the six planes, marked one by one.
void MarkEachBox(BenchScene& scene, const D3DXPLANE planes[6]) {
    for (auto& object : scene.objects) {
        const D3DXVECTOR3 corners[8] = {{object->lo.x, object->lo.y, object->lo.z}, {object->hi.x, object->lo.y, object->lo.z},
                                        {object->lo.x, object->hi.y, object->lo.z}, {object->hi.x, object->hi.y, object->lo.z},
                                        {object->lo.x, object->lo.y, object->hi.z}, {object->hi.x, object->lo.y, object->hi.z},
                                        {object->lo.x, object->hi.y, object->hi.z}, {object->hi.x, object->hi.y, object->hi.z}};
        bool outside = false;
        // A box is culled as soon as all eight corners lie on or behind one plane. This is
        // conservative: a box outside the frustum near an edge, but not wholly behind any single
        // plane, stays unmarked.
        for (int p = 0; p < 6 && !outside; ++p) {
            outside = true;
            for (const D3DXVECTOR3& c : corners)
                if (PlaneDotCoord(planes[p], c) > 0.f) outside = false;
        }
        object->SetOctreeCulled(outside);
    }
}

void BM_OctreeFrustumMarking(benchmark::State& state) {
    BenchScene scene;
    for (int i = 0; i < 10000; ++i) {
        auto object = std::make_unique<BenchObject>();
        // A field of 100 by 100 boxes, 20 apart and 2 to 6 in size, so they never touch. Box 203
        // has x = 60, y = 40 and size 2 + 1421 % 5 = 3, so it spans 60 to 63 by 40 to 43.
        const float x = float(i % 100) * 20, y = float(i / 100) * 20, size = 2.f + float(i * 7 % 5);
        object->lo = D3DXVECTOR3(x, y, 0);
        object->hi = D3DXVECTOR3(x + size, y + size, size);
        scene.objects.push_back(std::move(object));
    }
    COctreeManager manager(&scene);
    // Build comes after the scene is filled, as the boxes are fetched from it. The benchmark's
    // argument, 3 or 5, is passed on here.
    manager.Build(COctreeNode::kQuadtree, int(state.range(0)));
    // A camera over one corner of the field looking along it.
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(-50, -50, 30), at(500, 500, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The far plane at 800 cuts off much of the field, which reaches almost 2000 along both axes,
    // so there is plenty to cull.
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.5f, 1.f, 800.f);
    D3DXPLANE planes[6];
    // Planes taken from view times projection are in world space, the space of the boxes' bounds,
    // so no box has to be transformed.
    FrustumPlanesFromMatrix(planes, view * projection);
    ReportRatio(state, "octree/each", 4, [&] { manager.Cull(planes); }, [&] { MarkEachBox(scene, planes); });
    state.counters["culled"] = manager.CountCulled();
}
BENCHMARK(BM_OctreeFrustumMarking)->Arg(3)->Arg(5);

}  // namespace
