// Scene packs from outside, loaded into a scene as the application does: parse, build every item,
// link by parent names, register, then one frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Engine/StateManager.h"
#include "FuzzSupport.h"
#include "Scene/Scene.h"
#include "Utils/DiskStorage.h"
#include "Utils/MainStorage.h"
#include "Utils/Timer.h"
#include "platform/Direct3D9.h"

namespace {

// Writes the input as a pack file into a temporary folder, loads it into a new scene by name and
// renders one frame. The folder, the disk storage registered with the main storage and the device
// are made once and shared by all runs, while the scene is built and destroyed in each.
struct LoadPlace {
    std::string folder;
    Storage::CDiskStorage disk;
    IDirect3DDevice9* device = nullptr;

    LoadPlace() {
        pelagor::fuzz::UsePrivateFolders();
        // mkdtemp replaces the six X characters in place, so the path must be a writable array and
        // not a literal.
        char path[] = "/tmp/pelagor-fuzz-scene-XXXXXX";
        pelagor::fuzz::Require(mkdtemp(path) != nullptr, "temporary folder");
        folder = path;
        disk.SetRoot(folder.c_str());
        GetMainStorage()->AddStorage(&disk, true);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS present{};
        present.Windowed = TRUE;
        present.SwapEffect = D3DSWAPEFFECT_DISCARD;
        present.BackBufferWidth = 64;
        present.BackBufferHeight = 64;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &present, &device);
        GetStateManager()->SetDevice(device);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LoadPlace place;
    SetDebugTimerMode(1);
    FILE* file = fopen((place.folder + "/Fuzz.SSS").c_str(), "wb");
    pelagor::fuzz::Require(file != nullptr, "pack file");
    fwrite(data, 1, size, file);
    // Closed before the load, or the last bytes could still sit in the stdio buffer.
    fclose(file);
    Scene scene(place.device);
    scene.LoadScene("Fuzz.SSS", nullptr);
    scene.Render();
    return 0;
}
