// The main scene's packs carry everything the product looks up by name, and nothing it must not
// meet: loaded together into one scene without an error line, read back as written.
#include <cmath>
#include <set>

#include <boost/regex.hpp>

#include "Engine/Material.h"
#include "Graphics/DeviceFixture.h"
#include "PacksFixture.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Utils/MainStorage.h"

namespace pelagor::test {
namespace {

// Checks the main scene's packs from two sides: loaded into one live scene through the engine, and
// parsed as raw messages whose names, vertices and materials are read directly. A test that needs
// the live scene calls LoadMainScene first, because SetUp leaves m_scene empty. The tests on raw
// packs build maps of pointers into the parsed message, so that message has to outlive the maps
// and stay unmodified while they are used.
class PackContentsTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::testing::RecordDeviceCalls(false);
        // A fatal failure in SetUp keeps googletest from running the test body, but TearDown still
        // runs, here with an empty m_scene.
        if (const std::string missing = PacksMissing(); !missing.empty()) FAIL() << missing;
    }
    void TearDown() override {
        // The scene goes first, then the process-wide effects and buffers it used, and the base
        // fixture's own cleanup comes last.
        m_scene.reset();
        ForgetSceneResources();
        DeviceTest::TearDown();
    }
    // The test:: prefix is needed: inside the class the plain name would find this member and hide
    // the free function.
    void LoadMainScene() { m_scene = test::LoadMainScene(m_device); }

    std::unique_ptr<Scene> m_scene;
};

// Chooses which of the scene's lookups Found uses, so a name that exists under another kind does
// not count.
enum class Kind { Geometry, Camera, Light, Material };

struct Named {
    const char* name;
    Kind kind;
};

const Named kLookedUp[] = {
    {"Camera01", Kind::Camera},
    {"Camera02", Kind::Camera},
    {"Camera_caustic_projection01", Kind::Camera},
    {"Dummy_CameraTarget01", Kind::Geometry},
    {"Camera_Cylinder01", Kind::Geometry},
    {"Camera_Cylinder02", Kind::Geometry},
    {"Ocean01", Kind::Geometry},
    {"bb_Ray01", Kind::Geometry},
    {"Dummy_meter01", Kind::Geometry},
    {"Dummy_meter02", Kind::Geometry},
    {"CylinderObstacle01", Kind::Geometry},
    {"SphereObstacle01", Kind::Geometry},
    {"Seaweed01", Kind::Geometry},
    {"Direct01", Kind::Light},
    {"Ray 01", Kind::Material},
};

bool Found(Scene& scene, const Named& named) {
    switch (named.kind) {
        case Kind::Geometry: return scene.GetGeomObject(named.name) != nullptr;
        case Kind::Camera: return scene.GetCamera(named.name) != nullptr;
        case Kind::Light: return scene.GetLight(named.name) != nullptr;
        case Kind::Material: return scene.GetMaterial(named.name) != nullptr;
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return false;
}

// Every object name of a pack, of every kind.
std::vector<std::string> ObjectNames(const ScenePack::Scene& pack) {
    std::vector<std::string> names;
    for (const auto& object : pack.geomobject()) names.push_back(object.object().name());
    for (const auto& light : pack.light()) names.push_back(light.object().name());
    for (const auto& camera : pack.camera()) names.push_back(camera.object().name());
    return names;
}

// Probes 01, 02 and so on until a lookup fails and returns the last number found, or 0 if 01 is
// missing. With 01, 02 and 04 present the result is 2. The stem must leave room in the 64 bytes
// for its digits.
int NumberedRun(Scene& scene, const char* stem) {
    int count = 0;
    char name[64];
    for (;;) {
        std::snprintf(name, sizeof name, "%s%02d", stem, count + 1);
        if (!scene.GetGeomObject(name)) return count;
        ++count;
    }
}

TEST_F(PackContentsTest, BothPacksLoadCleanlyWithEveryNameTheProductLooksUp) {
    LoadMainScene();
    const std::string log = NewLog();
    for (const char* fault : {"FAILED", "Error", "ERROR", "WARNING", "duplicate"})
        EXPECT_EQ(log.find(fault), std::string::npos) << fault << " in:\n" << log;
    for (const Named& named : kLookedUp) EXPECT_TRUE(Found(*m_scene, named)) << named.name;
    // Two null pointers would compare equal, but the loop above has already failed the test if
    // Camera01 is missing.
    EXPECT_EQ(m_scene->GetCurrentCamera(), m_scene->GetCamera("Camera01"));
    // Numbered without gaps: each run ends where the next number is missing, and nothing beyond.
    for (const char* stem : {"CylinderObstacle", "SphereObstacle", "Seaweed"}) {
        const int count = NumberedRun(*m_scene, stem);
        EXPECT_GE(count, 2) << stem;
        // An object numbered beyond the run betrays a gap: with 01, 02 and 04 the run counts 2,
        // while atoi on the text after the stem gives 4.
        m_scene->ForEachObjectMatching(std::string(stem) + "[0-9]+", [&](Object* object) {
            EXPECT_LE(std::atoi(object->GetName().c_str() + std::strlen(stem)), count) << object->GetName();
        });
    }
    // The floor and the rocks, by the materials the caustics look for.
    int floors = 0, rocks = 0;
    m_scene->ForEachMaterialMatching("Plane_.*", [&](Material*) { ++floors; });
    m_scene->ForEachMaterialMatching("Rocks.*", [&](Material*) { ++rocks; });
    EXPECT_GE(floors, 1);
    EXPECT_GE(rocks, 1);
}

TEST_F(PackContentsTest, NamesThatWouldChangeTheSceneAreAvoided) {
    const ScenePack::Scene packs[2] = {ParsedPack("OCEAN.SSS"), ParsedPack("OCEAN_FLOOR.SSS")};
    // One set serves both packs and all three kinds, so a repeat is caught within a pack, across
    // the two, and between, say, a light and a mesh object.
    std::set<std::string> seen;
    const boost::regex bleed(".*colorbleed.*");
    for (const ScenePack::Scene& pack : packs) {
        // ParsedPack returns an empty message for an absent resource, and the loops below would
        // then pass without checking anything.
        ASSERT_GT(pack.geomobject_size(), 0);
        // The rocks take the device's tuned ambient light.
        EXPECT_FALSE(pack.has_environment());
        for (const std::string& name : ObjectNames(pack)) {
            EXPECT_TRUE(seen.insert(name).second) << "twice: " << name;
            EXPECT_EQ(name.find("Occluder"), std::string::npos) << name;
            EXPECT_EQ(name.find("ControlledCamera"), std::string::npos) << name;
            // Searching backwards from position 0 can match only at the start of the name, so this
            // is a prefix test with one permitted exception.
            EXPECT_FALSE(name.rfind("bb_", 0) == 0 && name != "bb_Ray01") << name;
            // regex_match has to cover the whole name, hence the wildcards on both sides of the
            // pattern.
            EXPECT_FALSE(boost::regex_match(name, bleed)) << name;
        }
    }
}

TEST_F(PackContentsTest, CamerasReadBackAsWritten) {
    LoadMainScene();
    for (const char* name : {"Camera01", "Camera02", "Camera_caustic_projection01"}) {
        Camera* camera = m_scene->GetCamera(name);
        ASSERT_NE(camera, nullptr) << name;
        EXPECT_NEAR(camera->GetFov(), 0.87f, 1e-4f) << name;
        EXPECT_NEAR(camera->GetAspectRatio(), 4.0f / 3.0f, 1e-4f) << name;
        EXPECT_NEAR(camera->GetNearPlane(), 1.0f, 1e-3f) << name;
        EXPECT_NEAR(camera->GetFarPlane(), 2100.0f, 0.5f) << name;
    }
    // The projector hangs above the surface and looks straight down.
    const D3DXMATRIX& projector = m_scene->GetCamera("Camera_caustic_projection01")->GetWorldMatrix();
    // With D3DX's row vectors the fourth row is the translation, so _43 is the height. The third
    // row is the image of the local z axis; in a pure rotation a _33 of 1 leaves only a turn about
    // the vertical.
    EXPECT_GT(projector._43, 0.0f);
    EXPECT_NEAR(projector._33, 1.0f, 1e-5f);
    // Each camera cylinder stands where its camera is.
    for (const auto& [cylinder, camera] : {std::pair{"Camera_Cylinder01", "Camera01"}, std::pair{"Camera_Cylinder02", "Camera02"}}) {
        // The Object:: qualifier picks the base class's version whatever GeomObject declares
        // itself. The results are dereferenced unchecked, so both names must exist in the scene.
        const D3DXVECTOR3 a = *m_scene->GetGeomObject(cylinder)->Object::GetWorldPosition();
        const D3DXVECTOR3 b = *m_scene->GetCamera(camera)->GetWorldPosition();
        // Only x and y are compared; the cylinder may stand higher or lower than its camera.
        EXPECT_NEAR(a.x, b.x, 1e-3f) << cylinder;
        EXPECT_NEAR(a.y, b.y, 1e-3f) << cylinder;
    }
    const D3DXVECTOR3 one = *m_scene->GetGeomObject("Dummy_meter01")->Object::GetWorldPosition();
    const D3DXVECTOR3 two = *m_scene->GetGeomObject("Dummy_meter02")->Object::GetWorldPosition();
    const D3DXVECTOR3 metre = two - one;
    EXPECT_GT(D3DXVec3Length(&metre), 1.0f);
}

TEST_F(PackContentsTest, WaterSunShaftAndLightAreShapedAsTheEffectsExpect) {
    const ScenePack::Scene ocean = ParsedPack("OCEAN.SSS");
    std::map<std::string, const ScenePack::Material*> materials;
    for (const auto& material : ocean.material()) materials[material.name()] = &material;
    for (const auto& object : ocean.geomobject()) {
        if (object.object().name() == "Ocean01") {
            ASSERT_EQ(object.meshframe(0).mesh_size(), 1);
            const ScenePack::Mesh& mesh = object.meshframe(0).mesh(0);
            // For an unknown name operator[] yields a null pointer, which the next line turns into
            // a readable failure.
            const ScenePack::Material* water = materials[mesh.materialname()];
            ASSERT_NE(water, nullptr);
            EXPECT_EQ(water->texturemap(0).texture(0), "Water_Diffuse.dds");
            // Flat at z = 0.
            const float* vertices = reinterpret_cast<const float*>(mesh.vertices().data());
            // A vertex is eight floats with the position first, so z of vertex 3 is float 26.
            // ASSERT stops at the first bad vertex instead of reporting each one.
            for (int v = 0; v < mesh.numvertices(); ++v) ASSERT_EQ(vertices[v * 8 + 2], 0.0f) << v;
        }
        if (object.object().name() == "bb_Ray01") {
            const ScenePack::Mesh& mesh = object.meshframe(0).mesh(0);
            EXPECT_EQ(mesh.materialname(), "Ray 01");
            const float* vertices = reinterpret_cast<const float*>(mesh.vertices().data());
            for (int v = 0; v < mesh.numvertices(); ++v) {
                EXPECT_EQ(vertices[v * 8 + 1], 0.0f);  // in its own x-z plane
                EXPECT_EQ(vertices[v * 8 + 4], 1.0f);  // facing +y
            }
        }
    }
    // Here at() throws if the material is absent, which ends the test as a failure before anything
    // is dereferenced.
    const ScenePack::Material& ray = *materials.at("Ray 01");
    ASSERT_EQ(ray.texturemap_size(), 2);
    EXPECT_EQ(ray.texturemap(0).typename_(), "Diffuse");
    ASSERT_EQ(ray.texturemap(0).texture_size(), 32);
    // File numbers start at 1 and are padded to two digits: index 8 gives Caus09.dds, 9 gives
    // Caus10.dds and 31 gives Caus32.dds.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(ray.texturemap(0).texture(i), "Caus" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + ".dds");
    EXPECT_EQ(ray.texturemap(1).typename_(), "Alpha");
    EXPECT_EQ(ray.texturemap(1).texture(0), "RayAlpha.dds");

    LoadMainScene();
    Light* light = m_scene->GetLight("Direct01");
    ASSERT_NE(light, nullptr);
    const D3DLIGHT9& d3d = light->GetD3DLight();
    EXPECT_EQ(d3d.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(d3d.Diffuse.r, 0.1f);
    EXPECT_FLOAT_EQ(d3d.Specular.g, 0.1f);
    // For a unit direction, -z is the cosine of its angle to straight down. A tilt of 20 degrees
    // means z is about -0.94.
    const float tilt = std::acos(-light->GetDirection().z) * 180 / 3.14159265f;
    EXPECT_NEAR(tilt, 20.0f, 1.0f);
}

// Blades: format 0x212, v 1 at the root and 0 at the tip (the sway grows with (1 - v)^2), cut out
// by their alpha.
TEST_F(PackContentsTest, SeaweedBladesSwayFromTheirRoots) {
    const ScenePack::Scene floor = ParsedPack("OCEAN_FLOOR.SSS");
    std::map<std::string, const ScenePack::Material*> materials;
    for (const auto& material : floor.material()) materials[material.name()] = &material;
    int seaweed = 0;
    for (const auto& object : floor.geomobject()) {
        if (object.object().name().rfind("Seaweed", 0) != 0) continue;
        ++seaweed;
        for (const ScenePack::Mesh& mesh : object.meshframe(0).mesh()) {
            // Fatal, because the reads below step ten floats a vertex and would pick up the wrong
            // fields in another layout.
            ASSERT_EQ(mesh.vertexformat(), 0x212);
            const float* vertices = reinterpret_cast<const float*>(mesh.vertices().data());
            // The start values lie far outside any expected height, so the first vertex sets both
            // ends. A mesh without vertices leaves vLowest at 0 and fails the root check.
            float lowest = 1e9f, highest = -1e9f, vLowest = 0, vHighest = 0;
            for (int v = 0; v < mesh.numvertices(); ++v) {
                const float z = vertices[v * 10 + 2], tv = vertices[v * 10 + 7];
                if (z < lowest) lowest = z, vLowest = tv;
                if (z > highest) highest = z, vHighest = tv;
            }
            EXPECT_NEAR(vLowest, 1.0f, 1e-3f) << object.object().name();
            EXPECT_NEAR(vHighest, 0.0f, 0.05f) << object.object().name();
            const ScenePack::Material* material = materials.at(mesh.materialname());
            std::set<std::string> roles;
            for (const auto& map : material->texturemap()) roles.insert(map.typename_());
            // Comparing whole sets also refuses an extra role, though two maps of the same role
            // would collapse into one.
            EXPECT_EQ(roles, (std::set<std::string>{"Diffuse", "Alpha"}));
            EXPECT_GT(material->alpharef(), 0);
        }
    }
    // Without this, a pack with no seaweed at all would pass the loop untested.
    EXPECT_GE(seaweed, 8);
}

// "Leaves.txt" makes exactly the seaweed the "[Leaves]" group, whose shipped tuning sways it.
TEST_F(PackContentsTest, TheGroupsFileTakesEverySeaweedAndNothingElse) {
    const std::string groups = PackResource("LEAVES.TXT");
    EXPECT_EQ(groups, "[Leaves]\nSeaweed.*\n");
    LoadMainScene();
    const int seaweed = NumberedRun(*m_scene, "Seaweed");
    int matched = 0;
    m_scene->ForEachObjectMatching("Seaweed.*", [&](Object* object) {
        auto* geometry = dynamic_cast<GeomObject*>(object);
        // ASSERT leaves only the lambda, so an object of another type is not counted and the
        // totals below disagree as well.
        ASSERT_NE(geometry, nullptr) << object->GetName();
        EXPECT_GT(geometry->GetMeshCount(), 0u) << object->GetName();
        ++matched;
    });
    // The run counts numbered mesh objects and the pattern counts all matching ones; equality
    // means that the pattern catches nothing else.
    EXPECT_EQ(matched, seaweed);
    EXPECT_GE(seaweed, 8);
}

// Each material's map set has an effect, at the lowest quality (bump and environment-alpha maps
// off, as the loader then skips them) and at the highest (every map).
TEST_F(PackContentsTest, EveryMaterialSelectsAnEffectAtEveryQuality) {
    struct Quality {
        // Only labels the failure message; the skipped set is what recreates the setting.
        int graphicsQuality;
        std::set<std::string> skipped;
    };
    const Quality qualities[] = {{0, {"Bump", "EnvAlpha"}}, {4, {}}};
    // The scene only hosts the materials built below; the shark and unit packs are parsed, never
    // loaded into it.
    LoadMainScene();
    for (const char* name : {"OCEAN.SSS", "OCEAN_FLOOR.SSS", "PELAGOR_SHARK.SSS", "UNITS.SSS"}) {
        ASSERT_FALSE(PackResource(name).empty()) << name;
        const ScenePack::Scene pack = ParsedPack(name);
        PackImagesByName images;
        for (const auto& image : pack.textureimage()) images[image.name()] = &image;
        for (const Quality& quality : qualities)
            for (ScenePack::Material source : pack.material()) {
                // source is a copy of the pack's material, so maps deleted for one quality are
                // back for the next.
                auto* maps = source.mutable_texturemap();
                // Runs backwards because a deletion shifts the later maps down: removing 1 of 0 to
                // 2 moves 2 into its place, which has already been visited.
                for (int i = maps->size() - 1; i >= 0; --i)
                    if (quality.skipped.count(maps->Get(i).typename_())) maps->DeleteSubrange(i, 1);
                for (const auto& map : source.texturemap()) EXPECT_TRUE(map.has_width() && map.width() > 0) << source.name();
                Material material(source, images, m_scene.get());
                material.EnsureTechnique();
                EXPECT_TRUE(material.IsReady()) << source.name() << " at GraphicsQuality " << quality.graphicsQuality;
            }
    }
    EXPECT_EQ(NewLog().find("FAILED"), std::string::npos) << NewLog();
}

}  // namespace
}  // namespace pelagor::test
