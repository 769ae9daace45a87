#pragma once
// Reading scene packs: one ScenePack::Scene message per file, parsed with the pack size limit,
// then checked so that the code building objects from it never reads past its data.
#include <cstddef>
#include <string>

namespace ScenePack {
class Scene;
}
namespace google::protobuf::io {
class ZeroCopyInputStream;
}

// Packs reach tens of megabytes; the runtime's 64 MiB default is raised to 640 MiB.
constexpr int kScenePackByteLimit = 0x28000000;

// Parses a whole pack into `scene`, required fields checked, then checks its items
// (ValidateScenePack). A pack that fails to parse is logged ("FAILED to parse scene file: %s")
// and leaves `scene` empty: what was read before the fault is never used.
bool ParseScenePack(google::protobuf::io::ZeroCopyInputStream* stream, const std::string& name,
                    ScenePack::Scene* scene);
bool ParseScenePack(const void* data, size_t size, const std::string& name, ScenePack::Scene* scene);
// The same with another limit (tests).
bool ParseScenePack(google::protobuf::io::ZeroCopyInputStream* stream, const std::string& name,
                    ScenePack::Scene* scene, int byteLimit);

// Removes, with a log line each, the items that would make readers go past their data:
// meshes whose vertex, index or bone data is short or out of range, objects without a full
// initial matrix, cameras with a short projection, and the extra mesh frames of an object
// whose frames hold different mesh counts. The rest of the pack stays. Returns the number of
// items removed.
int ValidateScenePack(ScenePack::Scene* scene, const std::string& name);
