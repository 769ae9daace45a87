#pragma once
// The product application under test: the real CPelagorApp started on the test device, with the
// four packs written from code into a folder the main storage looks in first.
#include <functional>
#include <string>
#include <vector>

#include "D3DApplication/FrameTestSupport.h"
#include "AppCommon/RegistryUtils.h"
#include "Packs/ScenePackWriter.h"
#include "Product/PelagorApp.h"
#include "Utils/DiskStorage.h"

namespace pelagor::test {

// CPelagorApp with a hook before its scene loads and a record of the sounds volumes it sets.
class CProductProbe : public CPelagorApp {
public:
    explicit CProductProbe(const std::string& commandLine) : CPelagorApp(commandLine) {}
    HRESULT LoadScene() override;
    void SetSoundsVolume(int percent, bool only3D) override {
        soundVolumes.push_back(percent);
        CPelagorApp::SetSoundsVolume(percent, only3D);
    }
    std::function<void(CPelagorApp&)> beforeLoad;
    std::vector<int> soundVolumes;
};

// A flat square of two triangles, `size` across, at height z, facing up (or down).
void AddSquare(packs::ScenePackWriter& writer, ScenePack::GeomObject* object, const std::string& material, float size,
               float z = 0, bool faceDown = false);

// What the test packs hold.
struct ProductPackShape {
    unsigned mainItems = 0, unitsItems = 0;  // loading steps the packs report
};

class ProductTest : public ApplicationTest<CProductProbe> {
protected:
    void SetUp() override;
    void TearDown() override;
    // "Ocean.SSS" (surface, camera and a sun-ray shaft "bb_Ray01"), "Ocean_floor.SSS" (floor,
    // rock and two obstacle shapes), "Units.SSS" (a fish and its colour-bleed helper, a light),
    // "Pelagor_Shark.SSS" (a shark, a light).
    void WritePacks();
    CProductProbe& Started(const std::function<void(CPelagorApp&)>& beforeLoad = {});
    static void Setting(const char* name, const std::string& text) {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Pelagor 3D Screensaver", name, text,
                                      true),
                  S_OK);
    }
    // The log's lines since the test began that are among `known`, in order.
    std::vector<std::string> LinesAmong(const std::vector<std::string>& known) const;

    TempDir m_packs;
    Storage::CDiskStorage m_disk;
};

}  // namespace pelagor::test
