#include "ScriptCharges.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <vector>

#include "Animation/Path.h"
#include "Animation/RegularNet.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "LuaSandbox/LuaLimits.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scripting/AnimationController.h"

namespace {

// What one copy keeps beside its names, tables and vertices (the object, its place in the
// scene's lists, a mesh with its buffers' records), more than they take.
constexpr size_t kClonedObjectBytes = 2048;
constexpr size_t kClonedMeshBytes = 2048;
constexpr size_t kClonedBoneBytes = 64;
// The work of one copy beside its bytes: allocations, the scene's lists, the name's matching
// (measured: about 30 microseconds an object in a release build).
constexpr uint64_t kClonedObjectWork = 30000;
// Each material a copy uses is copied once under the suffix: its maps, its effect (found again
// by name among the loaded effects) with the effect's text. Measured in a release build: about
// 11 KB and 300 microseconds a material.
constexpr size_t kClonedMaterialBytes = 12 << 10;
constexpr uint64_t kClonedMaterialWork = 300000;
// Bytes copied per unit of work, and name bytes compared per unit in the scene's lookups.
constexpr uint64_t kCopiedBytesPerWork = 2;

// The heap a JSON value takes, walked without recursion (a pack's metadata may nest deep).
size_t JsonBytes(const nlohmann::json& root) {
    size_t bytes = 0;
    std::vector<const nlohmann::json*> pending{&root};
    while (!pending.empty()) {
        const nlohmann::json* value = pending.back();
        pending.pop_back();
        bytes += sizeof(nlohmann::json);
        if (value->is_string()) {
            bytes += KeptBytes(value->get_ref<const std::string&>());
        } else if (value->is_object()) {
            for (const auto& [key, item] : value->items()) {
                bytes += kKeptEntryBytes + KeptBytes(key);
                pending.push_back(&item);
            }
        } else if (value->is_array()) {
            for (const nlohmann::json& item : *value) pending.push_back(&item);
        } else if (value->is_binary()) {
            bytes += value->get_binary().size();
        }
    }
    return bytes;
}

// What a copy of the object alone keeps: its tables are copied, the key frames shared.
size_t ClonedObjectBytes(Object* source, size_t suffixLength, bool meshes) {
    // The name twice (the object's and the scene's list), the parent's name it copies.
    size_t bytes = kClonedObjectBytes + 2 * (source->GetName().size() + suffixLength) + source->GetParentName().size();
    bytes += source->GetSlotTable().size() * sizeof(int32_t) + JsonBytes(source->GetUserProperties());
    if (source->GetType() != Object::TypeGeometry) return bytes;
    const auto* geometry = static_cast<const GeomObject*>(source);
    for (int i = 0; i < geometry->GetMeshFrameCount(); ++i)
        bytes += sizeof(MeshFrame) + sizeof(float) + geometry->GetMeshFrame(i)->meshes.size() * sizeof(void*);
    for (const Mesh* mesh : geometry->GetMeshes()) {
        // The bones carry the suffix too (the material's copy is counted once, by ChargeClone).
        bytes += kClonedMeshBytes + mesh->GetBoneOffsets().size() * (kClonedBoneBytes + suffixLength);
        // The vertices and their buffer, named after the source.
        if (meshes) bytes += 2 * mesh->GetVertexData().size() + source->GetName().size();
    }
    return bytes;
}

}  // namespace

bool ChargeClone(lua_State* L, Object* source, size_t suffixLength, const CloneCharge& how) {
    if (!source) return true;
    size_t bytes = 0;
    uint64_t work = 0;
    std::vector<Object*> list{source};
    std::set<const Material*> materials;
    for (size_t i = 0; i < list.size(); ++i) {
        Object* object = list[i];
        if (object->GetType() == Object::TypeGeometry)
            for (const Mesh* mesh : static_cast<const GeomObject*>(object)->GetMeshes())
                if (const Material* material = mesh->GetMaterial(); material && materials.insert(material).second) {
                    bytes += kClonedMaterialBytes + material->GetName().size() + suffixLength;
                    work += kClonedMaterialWork;
                }
        const size_t kept = ClonedObjectBytes(object, suffixLength, how.meshes);
        bytes += kept;
        // A copy joins its source's parent's children first, and is looked for there to leave.
        const size_t siblings = object->GetParent() ? object->GetParent()->GetChildren().size() : 0;
        work += kClonedObjectWork + kept / kCopiedBytesPerWork + siblings;
        if (how.subtree)
            for (Object* child : object->GetChildren()) list.push_back(child);
    }
    if (how.searchesSources) work += uint64_t(list.size()) * list.size();
    if (!LuaLimits::ChargeWorkAhead(L, work)) return false;
    return LuaLimits::HoldOutside(L, bytes);
}

bool ChargeChange(lua_State* L, size_t& charged, size_t bytes) {
    if (bytes > charged) {
        if (!LuaLimits::HoldOutside(L, bytes - charged)) return false;
    } else {
        LuaLimits::ReleaseOutside(L, charged - bytes);
    }
    charged = bytes;
    return true;
}

uint64_t LoggedWork(uint64_t texts, uint64_t bytes) {
    // Measured in a release build logging to a file: 4 to 5 microseconds a text (its flush).
    constexpr uint64_t kTextWork = 4096, kByteWork = LuaLimits::kLoggedByteWork;
    if (texts > UINT64_MAX / 2 / kTextWork || bytes > UINT64_MAX / 2 / kByteWork) return UINT64_MAX;
    return texts * kTextWork + bytes * kByteWork;
}

bool ChargeLogAhead(lua_State* L, uint64_t texts, uint64_t bytes) {
    return LuaLimits::ChargeWorkAhead(L, LoggedWork(texts, bytes));
}

int EndIfPassed(lua_State* L, int results) {
    return results == kNativeBoundPassed ? LuaLimits::EndWithPassedBound(L) : results;
}

size_t KeptBytes(CPath& path) {
    CSmoothPath& smooth = path.GetSmoothPath();
    const size_t pieces = smooth.GetSegments().size();
    // Each piece is sampled three times into the spline, a point and a segment each.
    constexpr size_t kSampleBytes = sizeof(D3DXVECTOR3) + sizeof(CSpline::TSplineSegment) + 64;
    return path.GetPoints().size() * sizeof(CPath::PathPoint) + path.GetRoute().size() * sizeof(void*) +
           smooth.GetPointCount() * sizeof(D3DXVECTOR3) + pieces * (sizeof(BezierSegment) + 3 * kSampleBytes) +
           smooth.GetSpline().GetPointCount() * kSampleBytes;
}

size_t NewCollectionBytes(const std::string& name) {
    return sizeof(NodeCollection) + sizeof(void*) + kKeptEntryBytes + KeptBytes(name);
}

size_t KeptBytes(const NodeCollection& collection) {
    return NewCollectionBytes(collection.GetName()) + collection.GetNodes().size() * sizeof(NetNode*);
}

size_t KeptBytes(const AnimationController& controller) {
    size_t bytes = 0;
    for (const auto& animation : controller.GetAnimations())
        bytes += sizeof(AnimationController::Animation) + kKeptEntryBytes + KeptBytes(animation->name);
    for (const auto& skinning : controller.GetSkinnings()) {
        bytes += kSkinningBytes + KeptBytes(skinning->name);
        if (skinning->object) bytes += size_t(skinning->object->GetVertexCount()) * kSkinnedVertexBytes;
    }
    return bytes;
}

uint64_t PathWork(size_t points) {
    // A piece's length is summed from 20 samples; the spline takes three samples a piece, each
    // looking back over the pieces after its own.
    constexpr uint64_t kPointWork = 512;
    const uint64_t n = points;
    return n * kPointWork + 3 * n * n / 2;
}
