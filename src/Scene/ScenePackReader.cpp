/*
 * Turns a serialized scene pack, given as a stream or as a block of memory, into a
 * ScenePack::Scene. The memory form wraps its block in a stream, and both stream forms end in the
 * overload that takes a byte limit. A pack that parses goes through ValidateScenePack before the
 * caller gets it, so true can still mean that some items were dropped. After a failure the scene
 * is empty.
 */
#include "Scene/ScenePackReader.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "ScenePack/Scene.pb.h"
#include "Utils/Log.h"

bool ParseScenePack(google::protobuf::io::ZeroCopyInputStream* stream, const std::string& name,
                    ScenePack::Scene* scene, int byteLimit) {
    bool parsed;
    {
        google::protobuf::io::CodedInputStream input(stream);
        input.SetTotalBytesLimit(byteLimit);
        parsed = scene->ParseFromCodedStream(&input);
    }
    if (parsed) {
        ValidateScenePack(scene, name);
        return true;
    }
    LogMessage(GetMainLog(), "FAILED to parse scene file: %s\n", name.c_str());
    // A half-read pack has items missing and fields absent: none of it is built.
    scene->Clear();
    return false;
}

bool ParseScenePack(google::protobuf::io::ZeroCopyInputStream* stream, const std::string& name,
                    ScenePack::Scene* scene) {
    return ParseScenePack(stream, name, scene, kScenePackByteLimit);
}

bool ParseScenePack(const void* data, size_t size, const std::string& name, ScenePack::Scene* scene) {
    // The size is compared before the cast to int below, which could turn a huge size negative.
    if (size > size_t(kScenePackByteLimit)) {
        LogMessage(GetMainLog(), "FAILED to parse scene file: %s\n", name.c_str());
        scene->Clear();
        return false;
    }
    google::protobuf::io::ArrayInputStream stream(data, int(size));
    return ParseScenePack(&stream, name, scene);
}
