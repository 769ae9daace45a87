// The creature packs "Pelagor_Shark.SSS" and "Units.SSS": every unit and bone the creatures look
// up, hung where they expect it, and skins that bend smoothly with their bones.
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include <boost/regex.hpp>

#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Graphics/DeviceFixture.h"
#include "PacksFixture.h"
#include "Utils/MainStorage.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

bool CreaturePacksBuilt() { return !PackResource("PELAGOR_SHARK.SSS").empty() && !PackResource("UNITS.SSS").empty(); }

const char* const kSharks[] = {"Shark01", "Shark02", "Shark03"};

// Each shark bone and its parent ("" for the unit's dummy).
const std::pair<const char*, const char*> kSharkBones[] = {
    {"Bone_Body01", ""},
    {"Bone_Body02", "Bone_Body01"},
    {"Bone_Body03", "Bone_Body02"},
    {"Bone_Body04", "Bone_Body03"},
    {"Bone_Body05", "Bone_Body04"},
    {"Bone_Head01", "Bone_Body01"},
    {"Bone_Head02", "Bone_Head01"},
    {"Bone_Jaw01", "Bone_Head01"},
    {"Bone_LHand01", "Bone_Body01"},
    {"Bone_LHand02", "Bone_LHand01"},
    {"Bone_RHand01", "Bone_Body01"},
    {"Bone_RHand02", "Bone_RHand01"},
    {"Bone_Spin01", "Bone_Body02"},
    {"Bone_Spin02", "Bone_Spin01"},
    {"Bone_UTale01", "Bone_Body05"},
    {"Bone_UTale02", "Bone_UTale01"},
    {"Bone_UTale03", "Bone_UTale02"},
    {"Bone_DTale01", "Bone_Body05"},
    {"EyeLeft01", "Bone_Head01"},
    {"EyeRight01", "Bone_Head01"},
};

struct Creature {
    const char* name;
    float length;  // snout to tail, scene units
    const char* material;
    std::set<std::string> maps;
};

const std::set<std::string> kBumpedSkin = {"Diffuse", "Bump", "Environment", "EnvAlpha"};
const std::set<std::string> kScaledSkin = {"Diffuse", "Diffuse2", "Environment", "EnvAlpha"};

const Creature kCreatures[] = {
    {"Shark01", 100, "Shark01_Skin", kBumpedSkin},          {"Shark02", 100, "Shark02_Skin", kBumpedSkin},
    {"Shark03", 100, "Shark03_Skin", kBumpedSkin},          {"Herring01", 20, "Herring01_Skin", kScaledSkin},
    {"Scomber01", 30, "Scomber01_Skin", kBumpedSkin},       {"Pilotfish01", 24, "Pilotfish01_Skin", kScaledSkin},
    {"Sharksucker01", 40, "Remora01_Skin", kScaledSkin},
};

// The two packs as written, objects and materials by name.
struct Packs {
    ScenePack::Scene shark = ParsedPack("PELAGOR_SHARK.SSS"), units = ParsedPack("UNITS.SSS");
    std::map<std::string, const ScenePack::GeomObject*> objects;
    std::map<std::string, const ScenePack::Material*> materials;

    Packs() {
        for (const ScenePack::Scene* pack : {&shark, &units}) {
            for (const auto& object : pack->geomobject()) objects[object.object().name()] = &object;
            for (const auto& material : pack->material()) materials[material.name()] = &material;
        }
    }
    const ScenePack::Mesh& SkinOf(const std::string& name) const { return objects.at(name)->meshframe(0).mesh(0); }
};

D3DXMATRIX LocalMatrix(const ScenePack::GeomObject& object) {
    D3DXMATRIX m;
    const auto& values = object.object().matrixframe(0).matrix().values();
    for (int i = 0; i < 16; ++i) m[i] = values.Get(i);
    return m;
}

int BodyChainLength(const Packs& packs, const std::string& name) {
    int count = 0;
    char bone[64];
    for (;;) {
        std::snprintf(bone, sizeof bone, "%sBone_Body%02d", name.c_str(), count + 1);
        if (!packs.objects.count(bone)) return count;
        ++count;
    }
}

class CreaturePacksTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::testing::RecordDeviceCalls(false);
        if (!CreaturePacksBuilt()) FAIL() << "the build embedded no creature packs";
    }
    void TearDown() override {
        m_scene.reset();
        ForgetSceneResources();
        DeviceTest::TearDown();
    }
    std::unique_ptr<Scene> m_scene;
};

// The units scene as the product loads it: every unit, mesh and bone is found, hung from the
// parent the creatures expect.
TEST_F(CreaturePacksTest, TheUnitsSceneHoldsEveryUnitAndBoneWhereTheCreaturesLookForThem) {
    m_scene = std::make_unique<Scene>(m_device);
    m_scene->LoadScene("Units.SSS", nullptr);
    m_scene->LoadScene("Pelagor_Shark.SSS", nullptr);
    const std::string log = NewLog();
    for (const char* fault : {"FAILED", "Error", "ERROR", "WARNING", "duplicate"})
        EXPECT_EQ(log.find(fault), std::string::npos) << fault << " in:\n" << log;
    auto parentOf = [&](const std::string& name) -> std::string {
        Object* object = m_scene->FindObject(name);
        if (!object) return "(missing)";
        return object->GetParent() ? object->GetParent()->GetName() : "(none)";
    };
    for (const Creature& creature : kCreatures) {
        const std::string unit = creature.name;
        EXPECT_NE(m_scene->FindObject(unit + "Dummy01"), nullptr) << unit;
        GeomObject* mesh = m_scene->GetGeomObject(unit);
        ASSERT_NE(mesh, nullptr) << unit;
        EXPECT_EQ(parentOf(unit), unit + "Dummy01");
        ASSERT_EQ(mesh->GetMeshCount(), 1u) << unit;
        // Each mesh bone binds to an object of the scene.
        Mesh* skin = mesh->GetMesh(0);
        ASSERT_GT(skin->GetNumBones(), 0u) << unit;
        EXPECT_LE(skin->GetNumBones(), 22u) << unit;
        for (uint32_t b = 0; b < skin->GetNumBones(); ++b)
            EXPECT_NE(m_scene->FindObject(skin->GetBone(b).name), nullptr) << skin->GetBone(b).name;
        // The body chain head to tail, numbered without gaps.
        char bone[64], parent[64];
        int chain = 0;
        for (;; ++chain) {
            std::snprintf(bone, sizeof bone, "%sBone_Body%02d", creature.name, chain + 1);
            if (!m_scene->FindObject(bone)) break;
            std::snprintf(parent, sizeof parent, "%sBone_Body%02d", creature.name, chain);
            EXPECT_EQ(parentOf(bone), chain == 0 ? unit + "Dummy01" : std::string(parent));
        }
        EXPECT_GE(chain, unit.rfind("Shark0", 0) == 0 ? 5 : 3) << unit;
    }
    for (const char* shark : kSharks) {
        for (const auto& [bone, parent] : kSharkBones)
            EXPECT_EQ(parentOf(shark + std::string(bone)), std::string(shark) + (*parent ? parent : "Dummy01")) << bone;
        EXPECT_EQ(m_scene->FindObject(shark + std::string("Bone_Body06")), nullptr);
        // Sharksucker points, numbered without gaps, only on inner members of the chain
        // Head02, Head01, Body01..Body05.
        const std::set<std::string> inner = {"Bone_Head01", "Bone_Body01", "Bone_Body02", "Bone_Body03", "Bone_Body04"};
        int points = 0;
        char name[64];
        for (;; ++points) {
            std::snprintf(name, sizeof name, "%s_SharksuckerPoint%02d", shark, points + 1);
            Object* point = m_scene->FindObject(name);
            if (!point) break;
            const std::string on = parentOf(name);
            EXPECT_TRUE(on.rfind(shark, 0) == 0 && inner.count(on.substr(std::strlen(shark)))) << name << " on " << on;
        }
        EXPECT_GE(points, 3) << shark;
    }
    // Nothing but the sharks' skins is named like them: the effect set-ups choose by these names.
    int sharkSkins = 0;
    m_scene->ForEachMaterialMatching(".*Shark.*", [&](Material* material) {
        EXPECT_TRUE(boost::regex_match(material->GetName(), boost::regex("Shark0[1-3]_Skin"))) << material->GetName();
        ++sharkSkins;
    });
    EXPECT_EQ(sharkSkins, 3);
    int scomber = 0;
    m_scene->ForEachMaterialMatching(".*Scomber.*", [&](Material* material) {
        EXPECT_EQ(material->GetName(), "Scomber01_Skin");
        ++scomber;
    });
    EXPECT_EQ(scomber, 1);
}

// The packs as written: skinned meshes within the format's limits, every bone at rest unturned,
// materials with their map sets and sizes that fit the tuning.
TEST_F(CreaturePacksTest, SkinsBonesMaterialsAndSizesAreAsTheCreaturesNeed) {
    const Packs packs;
    for (const Creature& creature : kCreatures) {
        SCOPED_TRACE(creature.name);
        const ScenePack::Mesh& mesh = packs.SkinOf(creature.name);
        EXPECT_EQ(mesh.vertexformat(), 0x121C);
        EXPECT_EQ(mesh.materialname(), creature.material);
        ASSERT_LE(mesh.numvertices(), 65535);
        ASSERT_EQ(int(mesh.vertices().size()), mesh.numvertices() * 56);
        const int bones = mesh.bone_size();
        EXPECT_LE(bones, 22);
        for (int b = 0; b < bones; ++b) {
            EXPECT_EQ(mesh.bone(b).index(), b);
            EXPECT_EQ(mesh.bone(b).name().rfind(creature.name, 0), 0u) << mesh.bone(b).name();
            ASSERT_TRUE(packs.objects.count(mesh.bone(b).name())) << mesh.bone(b).name();
            // Rest rotations are the identity: bones differ only by their translations.
            const D3DXMATRIX local = LocalMatrix(*packs.objects.at(mesh.bone(b).name()));
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(local(r, c), r == c ? 1.0f : 0.0f) << mesh.bone(b).name();
        }
        // Three explicit weights summing to at most 1, the implicit fourth; used indices first,
        // then 255.
        const char* bytes = mesh.vertices().data();
        float lowY = 1e9f, highY = -1e9f, highZ = -1e9f;
        int faults = 0;
        for (int v = 0; v < mesh.numvertices() && faults < 5; ++v) {
            float f[3], w[3];
            uint8_t index[4];
            std::memcpy(f, bytes + v * 56, 12);
            std::memcpy(w, bytes + v * 56 + 12, 12);
            std::memcpy(index, bytes + v * 56 + 24, 4);
            lowY = std::min(lowY, f[1]), highY = std::max(highY, f[1]), highZ = std::max(highZ, f[2]);
            const float sum = w[0] + w[1] + w[2];
            bool ok = sum <= 1 + 1e-5f && w[0] >= 0 && w[1] >= 0 && w[2] >= 0 && index[0] != 255;
            bool unused = false;
            for (int k = 0; k < 4; ++k) {
                if (index[k] == 255) unused = true;
                else ok = ok && !unused && index[k] < bones;
                if (k < 3 && index[k] == 255) ok = ok && w[k] == 0;
            }
            if (!ok) ++faults, ADD_FAILURE() << "vertex " << v << ": weights " << w[0] << " " << w[1] << " " << w[2];
        }
        EXPECT_NEAR(highY - lowY, creature.length, 0.12f * creature.length);
        if (std::string(creature.name) == "Sharksucker01") {  // it hangs below its disc
            EXPECT_LE(highZ, 0.5f);
        }

        const ScenePack::Material& material = *packs.materials.at(creature.material);
        std::set<std::string> roles;
        for (const auto& map : material.texturemap()) {
            roles.insert(map.typename_());
            EXPECT_GT(map.width(), 0) << map.typename_();
        }
        EXPECT_EQ(roles, creature.maps);
    }
}

// A shark's path runs through its unit's origin and its body is laid along it from the first
// body bone back, so that bone sits at the origin, the snout ahead of it (-y) and the rest of the
// chain and the skin's tail behind it.
TEST_F(CreaturePacksTest, ASharksOriginIsItsFirstBodyBone) {
    const Packs packs;
    for (const char* shark : kSharks) {
        SCOPED_TRACE(shark);
        const std::string name = shark;
        const D3DXMATRIX first = LocalMatrix(*packs.objects.at(name + "Bone_Body01"));
        EXPECT_EQ(D3DXVECTOR3(first._41, first._42, first._43), D3DXVECTOR3(0, 0, 0));
        for (const char* dummyOrMesh : {"Dummy01", ""}) {
            const D3DXMATRIX m = LocalMatrix(*packs.objects.at(name + dummyOrMesh));
            EXPECT_EQ(D3DXVECTOR3(m._41, m._42, m._43), D3DXVECTOR3(0, 0, 0)) << dummyOrMesh;
        }
        for (int b = 2; b <= 5; ++b) {
            char bone[64];
            std::snprintf(bone, sizeof bone, "%sBone_Body%02d", shark, b);
            EXPECT_GT(LocalMatrix(*packs.objects.at(bone))._42, 5.0f) << bone << " is not behind the one before";
        }
        EXPECT_LT(LocalMatrix(*packs.objects.at(name + "Bone_Head01"))._42, -5.0f);
        const ScenePack::Mesh& mesh = packs.SkinOf(name);
        float lowY = 1e9f, highY = -1e9f;
        for (int v = 0; v < mesh.numvertices(); ++v) {
            float y;
            std::memcpy(&y, mesh.vertices().data() + v * 56 + 4, 4);
            lowY = std::min(lowY, y), highY = std::max(highY, y);
        }
        EXPECT_NEAR(lowY, -24, 3) << "the snout";
        EXPECT_GT(highY, 60) << "the tail";
    }
}

// An object's rest matrix in its unit's frame: its own local matrix through its parents'.
D3DXMATRIX RestWorld(const Packs& packs, const std::string& name) {
    D3DXMATRIX world = LocalMatrix(*packs.objects.at(name));
    for (std::string parent = packs.objects.at(name)->object().parentname(); packs.objects.count(parent);
         parent = packs.objects.at(parent)->object().parentname())
        world = world * LocalMatrix(*packs.objects.at(parent));
    return world;
}

std::vector<D3DXVECTOR3> MeshPoints(const ScenePack::Mesh& mesh) {
    std::vector<D3DXVECTOR3> points(size_t(mesh.numvertices()));
    for (size_t v = 0; v < points.size(); ++v) std::memcpy(&points[v], mesh.vertices().data() + v * 56, 12);
    return points;
}

// Signed distance along the unit `direction` from `from` to the nearest crossing of the mesh's
// surface (negative: behind `from`); NaN when the line misses the mesh.
float NearestCrossing(const ScenePack::Mesh& mesh, const std::vector<D3DXVECTOR3>& points, D3DXVECTOR3 from,
                      D3DXVECTOR3 direction) {
    float nearest = NAN;
    const std::string& indices = mesh.indices();
    for (size_t i = 0; i + 5 < indices.size(); i += 6) {
        uint16_t t[3];
        std::memcpy(t, indices.data() + i, 6);
        const D3DXVECTOR3 a = points[t[0]], e1 = points[t[1]] - a, e2 = points[t[2]] - a;
        D3DXVECTOR3 p, q;
        D3DXVec3Cross(&p, &direction, &e2);
        const float det = D3DXVec3Dot(&e1, &p);
        if (std::fabs(det) < 1e-9f) continue;
        const D3DXVECTOR3 s = from - a;
        const float u = D3DXVec3Dot(&s, &p) / det;
        D3DXVec3Cross(&q, &s, &e1);
        const float v = D3DXVec3Dot(&direction, &q) / det;
        if (u < 0 || v < 0 || u + v > 1) continue;
        const float along = D3DXVec3Dot(&e2, &q) / det;
        if (std::isnan(nearest) || std::fabs(along) < std::fabs(nearest)) nearest = along;
    }
    return nearest;
}

// A value of the shipped tuning, NaN when it has none.
float ShippedTuning(const std::string& key) {
    std::istringstream lines(ContentFileText("tuning/CONTROLFILE"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name;
        float value;
        if (fields >> name >> value && name == key) return value;
    }
    return NAN;
}

// A sharksucker hung on each point at the smallest and the largest scale the tuning deals, as it
// rides before any bend: the disc sits on the shark's skin, and the rider's back, snout to tail
// root, lies along the skin above it, neither hanging clear of it nor sunk into it.
TEST_F(CreaturePacksTest, SharksuckersLieAlongTheSkinAtEveryPoint) {
    const Packs packs;
    const float scales[] = {ShippedTuning("SharkFish.Sharksucker01.Scale.min"),
                            ShippedTuning("SharkFish.Sharksucker01.Scale.max")};
    ASSERT_FALSE(std::isnan(scales[0]) || std::isnan(scales[1]));
    // The rider's back: in each unit of its length its highest vertex (its +z faces the shark)
    // that faces up, so not on the dorsal fin's flat faces.
    const ScenePack::Mesh& rider = packs.SkinOf("Sharksucker01");
    const std::vector<D3DXVECTOR3> riderPoints = MeshPoints(rider);
    float front = 1e9f, back = -1e9f;
    for (const D3DXVECTOR3& p : riderPoints) front = std::min(front, p.y), back = std::max(back, p.y);
    std::map<int, D3DXVECTOR3> top;
    for (size_t v = 0; v < riderPoints.size(); ++v) {
        const D3DXVECTOR3& p = riderPoints[v];
        float up;
        std::memcpy(&up, rider.vertices().data() + v * 56 + 36, 4);
        if (up < 0.8f || p.y > front + 0.875f * (back - front)) continue;  // the tail fin
        auto [at, added] = top.try_emplace(int(std::floor(p.y - front)), p);
        if (!added && p.z > at->second.z) at->second = p;
    }
    ASSERT_GT(top.size(), 25u);
    for (const char* shark : kSharks) {
        const ScenePack::Mesh& skin = packs.SkinOf(shark);
        const std::vector<D3DXVECTOR3> points = MeshPoints(skin);
        char name[64];
        for (int k = 1;; ++k) {
            std::snprintf(name, sizeof name, "%s_SharksuckerPoint%02d", shark, k);
            if (!packs.objects.count(name)) break;
            SCOPED_TRACE(name);
            const D3DXMATRIX m = RestWorld(packs, name);
            D3DXVECTOR3 in(m._31, m._32, m._33);
            const D3DXVECTOR3 at(m._41, m._42, m._43);
            ASSERT_NEAR(D3DXVec3Length(&in), 1.0f, 1e-4f);
            // +z into the shark, towards its axis.
            D3DXVECTOR3 toAxis(-at.x, 0, -at.z);
            D3DXVec3Normalize(&toAxis, &toAxis);
            EXPECT_GT(D3DXVec3Dot(&in, &toAxis), 0.6f);
            EXPECT_LT(std::fabs(NearestCrossing(skin, points, at, in)), 0.3f) << "the disc is off the skin";
            for (float scale : scales) {
                float gap = -1e9f, sunk = 1e9f, gapAt = 0;
                for (const auto& [unit, p] : top) {
                    D3DXVECTOR3 world;
                    const D3DXVECTOR3 scaled = p * scale;
                    D3DXVec3TransformCoord(&world, &scaled, &m);
                    float crossing = NearestCrossing(skin, points, world, in);
                    if (std::isnan(crossing)) crossing = INFINITY;  // the rider reaches past the shark
                    if (crossing > gap) gap = crossing, gapAt = p.y;
                    sunk = std::min(sunk, crossing);
                }
                EXPECT_LT(gap, 0.4f) << "a gap under the rider at scale " << scale << ", its y " << gapAt;
                EXPECT_GT(sunk, -0.5f) << "the rider sunk into the shark at scale " << scale;
            }
        }
    }
}

// Skinning on the CPU as the meshes do: each vertex moved by its bones' offset (the owner's rest
// world matrix against the bone's) times the bone's current world matrix.
class CpuSkin {
public:
    CpuSkin(const Packs& packs, const std::string& name) : m_packs(packs), m_mesh(packs.SkinOf(name)) {
        for (const auto& bone : m_mesh.bone()) m_bones.push_back(bone.name());
        for (const auto& [objectName, object] : packs.objects) m_local[objectName] = LocalMatrix(*object);
        m_rest = m_local;
        const D3DXMATRIX owner = World(name);
        for (const std::string& bone : m_bones) {
            D3DXMATRIX inverse, world = World(bone);
            D3DXMatrixInverse(&inverse, nullptr, &world);
            m_offsets.push_back(owner * inverse);
        }
        m_authored = MeshPoints(m_mesh);
        const auto& indices = m_mesh.indices();
        for (size_t i = 0; i + 5 < indices.size(); i += 6) {
            uint16_t t[3];
            std::memcpy(t, indices.data() + i, 6);
            for (int e = 0; e < 3; ++e) m_edges.emplace_back(t[e], t[(e + 1) % 3]);
        }
    }
    void Turn(const std::string& bone, float radians) {
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, radians);
        m_local[bone] = turn * m_rest.at(bone);
    }
    void Rest() { m_local = m_rest; }
    std::vector<D3DXVECTOR3> Skinned() const {
        std::vector<D3DXMATRIX> palette;
        for (size_t b = 0; b < m_bones.size(); ++b) palette.push_back(m_offsets[b] * World(m_bones[b]));
        std::vector<D3DXVECTOR3> out;
        const char* bytes = m_mesh.vertices().data();
        for (int v = 0; v < m_mesh.numvertices(); ++v) {
            float w[4];
            uint8_t index[4];
            std::memcpy(w, bytes + v * 56 + 12, 12);
            std::memcpy(index, bytes + v * 56 + 24, 4);
            w[3] = 1 - w[0] - w[1] - w[2];
            D3DXVECTOR3 sum(0, 0, 0);
            for (int k = 0; k < 4; ++k) {
                if (index[k] == 255) continue;
                D3DXVECTOR3 moved;
                D3DXVec3TransformCoord(&moved, &m_authored[size_t(v)], &palette[index[k]]);
                sum += moved * w[k];
            }
            out.push_back(sum);
        }
        return out;
    }
    const std::vector<D3DXVECTOR3>& Authored() const { return m_authored; }
    const std::vector<std::pair<uint16_t, uint16_t>>& Edges() const { return m_edges; }

private:
    D3DXMATRIX World(const std::string& name) const {
        D3DXMATRIX world = m_local.at(name);
        const auto* object = m_packs.objects.at(name);
        for (std::string parent = object->object().parentname(); m_packs.objects.count(parent);
             parent = m_packs.objects.at(parent)->object().parentname())
            world = world * m_local.at(parent);
        return world;
    }

    const Packs& m_packs;
    const ScenePack::Mesh& m_mesh;
    std::vector<std::string> m_bones;
    std::map<std::string, D3DXMATRIX> m_local, m_rest;
    std::vector<D3DXMATRIX> m_offsets;
    std::vector<D3DXVECTOR3> m_authored;
    std::vector<std::pair<uint16_t, uint16_t>> m_edges;
};

// Pairs of vertices closer than `reach`, edges of the mesh included: neighbours whether or not
// they share a triangle (a fin's root lies in the body it stands on).
std::vector<std::pair<uint32_t, uint32_t>> Neighbours(const std::vector<D3DXVECTOR3>& points, float reach) {
    std::unordered_map<int64_t, std::vector<uint32_t>> cells;
    auto cell = [reach](float v) { return int64_t(std::floor(v / reach)); };
    auto key = [](int64_t x, int64_t y, int64_t z) { return (x * 73856093) ^ (y * 19349663) ^ (z * 83492791); };
    for (uint32_t i = 0; i < points.size(); ++i)
        cells[key(cell(points[i].x), cell(points[i].y), cell(points[i].z))].push_back(i);
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t i = 0; i < points.size(); ++i)
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto found = cells.find(key(cell(points[i].x) + dx, cell(points[i].y) + dy, cell(points[i].z) + dz));
                    if (found == cells.end()) continue;
                    for (uint32_t j : found->second) {
                        const D3DXVECTOR3 d = points[j] - points[i];
                        if (j > i && D3DXVec3Length(&d) < reach) pairs.emplace_back(i, j);
                    }
                }
    return pairs;
}

TEST_F(CreaturePacksTest, SkinsFollowTheirBonesAtRestAndBendSmoothly) {
    const Packs packs;
    constexpr float kBend = 30 * 3.14159265f / 180;
    for (const Creature& creature : kCreatures) {
        SCOPED_TRACE(creature.name);
        CpuSkin skin(packs, creature.name);
        // At rest every vertex stays where it was authored.
        const std::vector<D3DXVECTOR3> rest = skin.Skinned();
        float worst = 0;
        for (size_t v = 0; v < rest.size(); ++v) {
            const D3DXVECTOR3 d = rest[v] - skin.Authored()[v];
            worst = std::max(worst, D3DXVec3Length(&d));
        }
        EXPECT_LT(worst, 1e-3f);

        // Each chain bone bent by 30 degrees: neighbouring vertices move by amounts that differ
        // no more than a smooth bend allows (a vertex left behind would jump by the bend's
        // sweep), and what lies behind the bone swings round.
        const auto near = Neighbours(skin.Authored(), creature.length / 40);
        auto pairs = near;
        for (const auto& [a, b] : skin.Edges()) pairs.emplace_back(a, b);
        const int chain = BodyChainLength(packs, creature.name);
        for (int b = 1; b <= chain; ++b) {
            char bone[64];
            std::snprintf(bone, sizeof bone, "%sBone_Body%02d", creature.name, b);
            skin.Rest();
            skin.Turn(bone, kBend);
            const std::vector<D3DXVECTOR3> bent = skin.Skinned();
            float steepest = 0, tailSwing = 0;
            D3DXVECTOR3 worstAt(0, 0, 0), worstTo(0, 0, 0);
            for (const auto& [i, j] : pairs) {
                const D3DXVECTOR3 moveI = bent[i] - skin.Authored()[i], moveJ = bent[j] - skin.Authored()[j];
                const D3DXVECTOR3 apart = skin.Authored()[j] - skin.Authored()[i], change = moveJ - moveI;
                const float distance = D3DXVec3Length(&apart);
                if (distance < 1e-4f) {
                    EXPECT_LT(D3DXVec3Length(&change), 1e-3f) << bone << ": coincident vertices " << i << ", " << j << " part";
                    continue;
                }
                if (D3DXVec3Length(&change) / distance > steepest) {
                    steepest = D3DXVec3Length(&change) / distance;
                    worstAt = skin.Authored()[i], worstTo = skin.Authored()[j];
                }
            }
            for (size_t v = 0; v < bent.size(); ++v) {
                const D3DXVECTOR3 move = bent[v] - skin.Authored()[v];
                tailSwing = std::max(tailSwing, D3DXVec3Length(&move));
            }
            EXPECT_LT(steepest, 1.25f) << bone << " tears between (" << worstAt.x << ", " << worstAt.y << ", " << worstAt.z
                                       << ") and (" << worstTo.x << ", " << worstTo.y << ", " << worstTo.z << ")";
            EXPECT_GT(tailSwing, 0.05f * creature.length) << bone << " moves too little of the body";
        }
    }
}

}  // namespace
}  // namespace pelagor::test
