#pragma once
// The water on a reference device, with the deterministic global timer (time moves only when a
// test says so), a fixed rand() seed, and scene meshes made from pack meshes.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Mesh.h"
#include "Graphics/DeviceFixture.h"
#include "Underwater/FFTWater.h"
#include "Underwater/FFTWaterTesting.h"
#include "Utils/Timer.h"
#include "Packs/ScenePackWriter.h"
#include "platform/CRT.h"

namespace pelagor::test {

using namespace pelagor::packs;

// Global time that moves only on Tick; rand() restarted from one seed.
inline void UseTestClock() {
    SetDebugTimerMode(1);
    GetGlobalTimer()->SetTime(0.0f);
    srand(1);
}

// One frame of `seconds` on the global timer.
inline void Tick(float seconds) {
    CTimer* timer = GetGlobalTimer();
    timer->SetSpeed(seconds);
    timer->Update();
}

// A scene mesh of triangles over the given positions (format position, normal, one texture set).
inline std::unique_ptr<Mesh> MakeMesh(const std::vector<D3DXVECTOR3>& positions, const std::vector<uint16_t>& indices) {
    ScenePackWriter writer;
    ScenePack::GeomObject* object = writer.AddGeomObject("Ocean01", Translation(0, 0, 0));
    ScenePack::Mesh* packMesh = writer.AddMesh(object, "Water", kFvfPositionNormalTex1, int32_t(positions.size()));
    FillMesh(packMesh, "Water", kFvfPositionNormalTex1, int32_t(positions.size()), indices);
    std::vector<float> floats;
    for (const D3DXVECTOR3& p : positions) floats.insert(floats.end(), {p.x, p.y, p.z, 0, 0, 1, 0, 0});
    packMesh->set_vertices(std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * sizeof(float)));
    auto mesh = std::make_unique<Mesh>();
    mesh->Init(*packMesh, nullptr, nullptr, 0, false);
    return mesh;
}

// The test sea: (cells + 1)^2 vertices `cell` units apart, centred on the origin, wound like the
// water's own cells (clockwise seen from above).
inline std::unique_ptr<Mesh> GridMesh(int cells = 128, float cell = 32.0f) {
    std::vector<D3DXVECTOR3> positions;
    const int side = cells + 1;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) positions.emplace_back(float(i - cells / 2) * cell, float(j - cells / 2) * cell, 0.0f);
    std::vector<uint16_t> indices;
    const auto at = [side](int i, int j) { return uint16_t(i * side + j); };
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j)
            indices.insert(indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j + 1), at(i + 1, j), at(i, j)});
    return MakeMesh(positions, indices);
}

// Runs in a private working folder, where the water's files are written.
class WaterTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        UseTestClock();
        char cwd[4096];
        m_oldCwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
        ASSERT_EQ(chdir(m_folder.Path().c_str()), 0);
    }
    void TearDown() override {
        (void)chdir(m_oldCwd.c_str());
        platform::testing::ClearResources();
        SetDebugTimerMode(0);
        DeviceTest::TearDown();
    }

    TempDir m_folder;
    std::string m_oldCwd;
};

}  // namespace pelagor::test
