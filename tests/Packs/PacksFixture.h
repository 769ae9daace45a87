#pragma once
// The main scene as the product loads it: "Ocean.SSS" and "Ocean_floor.SSS" from the program's
// resources into one scene.
#include <memory>
#include <string>

#include "Engine/BufferManager.h"
#include "Graphics/EffectManager.h"
#include "Scene/Scene.h"
#include "ScenePack/Scene.pb.h"
#include "Utils/ProcessWideTesting.h"
#include "platform/Win32.h"

namespace pelagor::test {

// The bytes of an embedded RCDATA resource; empty when there is none.
inline std::string PackResource(const char* name) {
    HRSRC info = FindResourceA(nullptr, name, RT_RCDATA);
    if (!info) return {};
    const void* bytes = LockResource(LoadResource(nullptr, info));
    return std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, info));
}

inline ScenePack::Scene ParsedPack(const char* name) {
    ScenePack::Scene pack;
    pack.ParseFromString(PackResource(name));
    return pack;
}

// What is wrong with the build's main scene packs, or empty.
inline std::string PacksMissing() { return PackResource("OCEAN.SSS").empty() ? "the build embedded no main scene pack" : ""; }

// Both packs, in the product's order, into a new scene on the device.
inline std::unique_ptr<Scene> LoadMainScene(IDirect3DDevice9* device) {
    auto scene = std::make_unique<Scene>(device);
    scene->LoadScene("Ocean.SSS", nullptr);
    scene->LoadScene("Ocean_floor.SSS", nullptr);
    return scene;
}

// Effects and shared buffers outlive a scene in the process: the next test's device must not
// meet them.
inline void ForgetSceneResources() {
    ResetProcessWide<EffectManager>();
    ResetProcessWide<CVertexBufferManager>();
    ResetProcessWide<CIndexBufferManager>();
}

}  // namespace pelagor::test
