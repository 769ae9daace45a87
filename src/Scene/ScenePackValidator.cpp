// Checks a parsed pack item by item before anything is built from it.
#include <cstdint>
#include <string>

#include "ScenePack/Scene.pb.h"
#include "Scene/ScenePackReader.h"
#include "Utils/Log.h"
#include "platform/D3DX9.h"

namespace {

// Formats with blend weights carry four bone-index bytes after the position and three weights.
constexpr int32_t kBlendFormatBits = 0x4 | 0x8 | 0x1000;
// Three position floats and three weight floats take 6 * 4 = 24 bytes, so the bone bytes are 24 to
// 27 of each vertex.
constexpr size_t kBoneIndexOffset = 24;
// A vertex slot with this value names no bone and passes whatever the length of the bone list.
constexpr uint8_t kNoBone = 255;
// Indices are 16 bits wide, so with this many vertices the highest valid index is 65534.
constexpr int32_t kMaxVertices = 65535;
// A pack of many broken items logs the first ones and a count of the rest.
constexpr int kLoggedRefusals = 20;

// Removes from a pack, in place, what fails the checks. The Ok methods only judge and report
// through Refuse, while Filter and CheckFrameCounts do the deleting. One checker serves one pack,
// since the refusal count runs on from item to item.
class PackChecker {
public:
    explicit PackChecker(const std::string& pack) : m_pack(pack) {}

    void Check(ScenePack::Scene* scene);
    int Removed() const { return m_removed; }
    // The count of refusals past the logged ones.
    void LogUnlisted() const;

private:
    bool Refuse(const std::string& item, const char* why);
    bool ObjectOk(const ScenePack::ObjectProperties& object, const char* kind);
    bool MatrixOk(const ScenePack::Matrix& matrix) const { return matrix.values_size() >= 16; }
    bool MeshOk(const ScenePack::Mesh& mesh, const std::string& item);
    bool IndicesOk(const ScenePack::Mesh& mesh, const std::string& item);
    bool BonesOk(const ScenePack::Mesh& mesh, size_t stride, const std::string& item);
    void CheckGeometry(ScenePack::GeomObject* object);
    void CheckFrameCounts(ScenePack::GeomObject* object);

    // Keeps the items `keep` accepts, in order, in one pass: erasing each refused item would move
    // every later one.
    template <class Field, class Keep>
    void Filter(Field* field, Keep keep) {
        // The first `kept` slots hold the accepted items. With A, B, C and B refused, C at 2 swaps
        // with slot 1, B ends up last, and DeleteSubrange(2, 1) drops it. A swap only moves
        // refused items back to slots already visited, so `keep` sees each item once and in its
        // original order.
        int kept = 0;
        for (int i = 0; i < field->size(); ++i) {
            if (!keep(field->Mutable(i))) continue;
            if (i != kept) field->SwapElements(i, kept);
            ++kept;
        }
        if (kept < field->size()) field->DeleteSubrange(kept, field->size() - kept);
    }

    std::string m_pack;
    int m_removed = 0;
};

// Returns false in every case, so a check can log, count and fail in one return statement.
bool PackChecker::Refuse(const std::string& item, const char* why) {
    if (m_removed < kLoggedRefusals)
        LogMessage(GetMainLog(), "Scene file %s: %s skipped: %s\n", m_pack.c_str(), item.c_str(), why);
    ++m_removed;
    return false;
}

// Call it after the whole check: with 25 refusals, 20 have their own line and this one reports 5
// more.
void PackChecker::LogUnlisted() const {
    if (m_removed > kLoggedRefusals)
        LogMessage(GetMainLog(), "Scene file %s: %d more items skipped\n", m_pack.c_str(), m_removed - kLoggedRefusals);
}

bool PackChecker::ObjectOk(const ScenePack::ObjectProperties& object, const char* kind) {
    const std::string item = std::string(kind) + " " + object.name();
    // An object needs at least one matrix frame, and one short matrix among its frames refuses the
    // whole object.
    if (object.matrixframe_size() == 0) return Refuse(item, "it has no matrix frame");
    for (const ScenePack::MatrixFrame& frame : object.matrixframe())
        if (!MatrixOk(frame.matrix())) return Refuse(item, "a matrix frame holds fewer than 16 values");
    return true;
}

// The order matters: the vertex count is bounded before it is multiplied, and the vertex data is
// known to cover count * stride before BonesOk reads from it. Longer data than needed is accepted.
bool PackChecker::MeshOk(const ScenePack::Mesh& mesh, const std::string& item) {
    if (mesh.numvertices() < 0 || mesh.numvertices() > kMaxVertices) return Refuse(item, "bad vertex count");
    const size_t stride = D3DXGetFVFVertexSize(DWORD(mesh.vertexformat()));
    // For example, 100 vertices with a stride of 32 need 3200 bytes.
    if (mesh.vertices().size() < size_t(mesh.numvertices()) * stride)
        return Refuse(item, "vertex data is shorter than the vertex count needs");
    return IndicesOk(mesh, item) && BonesOk(mesh, stride, item);
}

bool PackChecker::IndicesOk(const ScenePack::Mesh& mesh, const std::string& item) {
    if (mesh.numindices() < 0) return Refuse(item, "bad index count");
    const std::string& data = mesh.indices();
    // Two bytes make one index, and a single odd byte at the end is not counted: 7 bytes hold 3
    // indices.
    if (data.size() / 2 < size_t(mesh.numindices())) return Refuse(item, "index data is shorter than the index count");
    for (int i = 0; i < mesh.numindices(); ++i) {
        // Low byte first: 0x34, 0x12 gives 0x1234. The casts to uint8_t keep bytes of 0x80 and
        // above from being sign-extended where char is signed.
        const uint32_t index = uint8_t(data[size_t(2 * i)]) | uint32_t(uint8_t(data[size_t(2 * i + 1)])) << 8;
        if (index >= uint32_t(mesh.numvertices())) return Refuse(item, "an index lies past the vertices");
    }
    return true;
}

bool PackChecker::BonesOk(const ScenePack::Mesh& mesh, size_t stride, const std::string& item) {
    // Four bytes are read at offset 24, so a stride under 28 has no room for them and the loop
    // below would run into the next vertex or past the data.
    if (!(mesh.vertexformat() & kBlendFormatBits) || stride < kBoneIndexOffset + 4) return true;
    const size_t bones = size_t(mesh.bone_size());
    // Only the low byte of the bone's number is compared, so 259 is checked as 3.
    for (const ScenePack::Bone& bone : mesh.bone())
        if ((uint32_t(bone.index()) & 0xFF) >= bones) return Refuse(item, "a bone number lies past the bone list");
    const std::string& data = mesh.vertices();
    for (int v = 0; v < mesh.numvertices(); ++v) {
        for (size_t b = 0; b < 4; ++b) {
            // The last byte read is at (count - 1) * stride + 27, which is inside the data because
            // MeshOk has checked its length and the stride is at least 28 here.
            const uint8_t bone = uint8_t(data[size_t(v) * stride + kBoneIndexOffset + b]);
            if (bone != kNoBone && bone >= bones) return Refuse(item, "a vertex names a bone past the bone list");
        }
    }
    return true;
}

void PackChecker::CheckGeometry(ScenePack::GeomObject* object) {
    const std::string& name = object->object().name();
    for (int f = 0; f < object->meshframe_size(); ++f) {
        // Counts refused meshes too, so the log names a mesh by its place in the pack and not by
        // its place after filtering.
        int index = 0;
        Filter(object->mutable_meshframe(f)->mutable_mesh(), [&](ScenePack::Mesh* mesh) {
            const std::string item = "mesh " + std::to_string(index++) + " of frame " + std::to_string(f) +
                                     " of object " + name;
            return MeshOk(*mesh, item);
        });
    }
    // Has to follow the filtering, since a mesh dropped from one frame can make the counts differ.
    CheckFrameCounts(object);
}

// Frames are blended mesh by mesh: with different counts only the first frame can be drawn.
void PackChecker::CheckFrameCounts(ScenePack::GeomObject* object) {
    const int frames = object->meshframe_size();
    for (int f = 1; f < frames; ++f) {
        if (object->meshframe(f).mesh_size() == object->meshframe(0).mesh_size()) continue;
        // All later frames go, not just the odd one: with 3, 3 and 2 meshes, frames 1 and 2 are
        // both deleted. Refuse counts this as one removal.
        object->mutable_meshframe()->DeleteSubrange(1, frames - 1);
        Refuse("mesh frames 1 to " + std::to_string(frames - 1) + " of object " + object->object().name(),
               "the frames hold different mesh counts");
        // The loop must end here, because `frames` still holds the old count and the later frames
        // no longer exist.
        return;
    }
}

// A bad mesh costs only that mesh, so an object can stay with fewer meshes or none. A bad matrix
// costs the whole object, light or camera.
void PackChecker::Check(ScenePack::Scene* scene) {
    Filter(scene->mutable_geomobject(), [&](ScenePack::GeomObject* object) {
        // Checked first, so the meshes of a refused object add no lines to the log.
        if (!ObjectOk(object->object(), "object")) return false;
        CheckGeometry(object);
        return true;
    });
    Filter(scene->mutable_light(),
           [&](ScenePack::Light* light) { return ObjectOk(light->object(), "light"); });
    Filter(scene->mutable_camera(), [&](ScenePack::Camera* camera) {
        if (!ObjectOk(camera->object(), "camera")) return false;
        if (!MatrixOk(camera->projectionmatrix()))
            return Refuse("camera " + camera->object().name(), "its projection holds fewer than 16 values");
        return true;
    });
}

}  // namespace

// Changes the scene in place and returns the number of refusals, in which the cut frames of one
// object count once.
int ValidateScenePack(ScenePack::Scene* scene, const std::string& name) {
    PackChecker checker(name);
    checker.Check(scene);
    checker.LogUnlisted();
    return checker.Removed();
}
