// Seaweed groups files from outside ("[group]" lines and patterns of object names), read into a
// seaweed manager over a small scene: kelp objects with one mesh, one without, and a camera.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Engine/StateManager.h"
#include "FuzzSupport.h"
#include "Scene/Scene.h"
#include "ScenePack/Scene.pb.h"
#include "Underwater/Leaves.h"
#include "Utils/DiskStorage.h"
#include "Utils/MainStorage.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "platform/Direct3D9.h"

namespace {

// Feeds the input as a seaweed groups file to a manager over a fixed scene and draws one frame.
// The scene pack is built and written to a temporary folder once, in the constructor of a static
// object that also holds the disk storage and the device; each run then rewrites only the groups
// file beside it. The scene is loaded before the manager is made over it, and shaders are selected
// before either draws.
void AddGroupsFuzzObject(ScenePack::Scene& pack, const std::string& name, bool mesh) {
    ScenePack::GeomObject* object = pack.add_geomobject();
    object->mutable_object()->set_name(name);
    object->mutable_object()->set_parentname("Scene Root");
    if (!mesh) return;
    ScenePack::MeshFrame* frame = object->add_meshframe();
    frame->set_time(0);
    ScenePack::Mesh* m = frame->add_mesh();
    // Three vertices of position, normal and two texture sets: one upright triangle.
    const float vertices[3][10] = {{0, 0, 0, 0, -1, 0, 0, 1, 0, 1}, {4, 0, 0, 0, -1, 0, 1, 1, 1, 1}, {2, 0, 20, 0, -1, 0, 0.5f, 0, 0.5f, 0}};
    const uint16_t indices[3] = {0, 2, 1};
    // The format code must agree with the ten floats a row above: position 0x002, normal 0x010 and
    // two texture sets 0x200 give 0x212, a stride of 40 bytes, so the three vertices take 120.
    m->set_vertexformat(0x212);
    m->set_numvertices(3);
    m->set_vertices(std::string(reinterpret_cast<const char*>(vertices), sizeof vertices));
    m->set_numindices(3);
    m->set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof indices));
}

struct GroupsPlace {
    std::string folder;
    Storage::CDiskStorage disk;
    IDirect3DDevice9* device = nullptr;

    GroupsPlace() {
        pelagor::fuzz::UsePrivateFolders();
        char path[] = "/tmp/pelagor-fuzz-leaves-XXXXXX";
        pelagor::fuzz::Require(mkdtemp(path) != nullptr, "temporary folder");
        folder = path;
        disk.SetRoot(folder.c_str());
        // The main storage is handed the address of this member, so the object must outlive the
        // lookups made through it; the static in the entry point sees to that.
        GetMainStorage()->AddStorage(&disk, true);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS present{};
        present.Windowed = TRUE;
        present.SwapEffect = D3DSWAPEFFECT_DISCARD;
        present.BackBufferWidth = 64;
        present.BackBufferHeight = 64;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &present, &device);
        GetStateManager()->SetDevice(device);
        ScenePack::Scene pack;
        for (const char* name : {"Kelp01", "Kelp02", "Kelp10", "Grass01", "Rock"}) AddGroupsFuzzObject(pack, name, true);
        AddGroupsFuzzObject(pack, "Empty", false);
        ScenePack::Camera* camera = pack.add_camera();
        camera->mutable_object()->set_name("Eye");
        // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so this is the identity.
        for (int i = 0; i < 16; ++i) camera->mutable_projectionmatrix()->add_values(i % 5 == 0 ? 1.0f : 0.0f);
        FILE* file = fopen((folder + "/Groups.SSS").c_str(), "wb");
        pelagor::fuzz::Require(file != nullptr, "pack file");
        const std::string bytes = pack.SerializePartialAsString();
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GroupsPlace place;
    SetDebugTimerMode(1);
    // Opening with "wb" empties the file, so a short input keeps no tail of a longer one, and
    // closing it flushes the bytes before the manager is made.
    FILE* file = fopen((place.folder + "/Leaves.txt").c_str(), "wb");
    pelagor::fuzz::Require(file != nullptr, "groups file");
    fwrite(data, 1, size, file);
    fclose(file);
    Scene scene(place.device);
    scene.LoadScene("Groups.SSS", nullptr);
    TuningControl tuning;
    LeavesManager manager(&scene, &tuning, "Leaves", "Leaves.txt");
    FogSettings fog;
    fog.mode = 2;
    manager.SelectShaders(fog);
    scene.Render();
    manager.RenderAll();
    return 0;
}
