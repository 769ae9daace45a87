// "Ocean_floor.SSS": a sand floor of dunes that sinks away to the north, rock spires and
// boulders on it, the hidden obstacles the sharks steer round, and seaweed at the rocks' feet.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Layout.h"
#include "SeaweedBlades.h"
#include "Shapes.h"
#include "VertexPacking.h"

namespace pelagor::packs::layout {

namespace {

constexpr float kPi = 3.14159265f;
// The sharks' area: obstacles matter only inside it.
constexpr float kSharkHalfSize = 350;

std::string Numbered(const char* stem, int number) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d", stem, number);
    return name;
}

bool InSharkArea(float x, float y) {
    return std::fabs(x - kSwimCentre.x) <= kSharkHalfSize && std::fabs(y - kSwimCentre.y) <= kSharkHalfSize;
}

// Height of the sand: around -260, dunes of 10 to 25 units whose crests run across the current,
// lumps, and a slope that takes the floor down to the north, into the fog.
float FloorHeight(float x, float y) {
    const Vec3 p{x, y, 0};
    const float warp = 60 * ShapeNoise(p * (1 / 500.0f), 2, 3);
    const float across = x * 0.45f + y * 0.89f + warp;  // the dunes' crests run east-south-east
    const float dunes = 9 * std::sin(across * (2 * kPi / 260)) + 5 * std::sin(across * (2 * kPi / 150) + 1.3f) +
                        3 * std::sin((x * 0.8f - y * 0.6f) * (2 * kPi / 95));
    const float strength = 0.65f + 0.35f * ShapeNoise(p * (1 / 700.0f), 2, 7);
    const float lumps = 10 * ShapeNoise(p * (1 / 350.0f), 3, 11);
    const float slope = -0.1f * (y - kSwimCentre.y);
    return -260 + dunes * strength + lumps + slope;
}

void AddFloor(ScenePackWriter& writer, MaterialMaker& materials) {
    materials.Add("Plane_Sand", {{"Diffuse", {"Sand01.dds"}}}, 0.95f, 0.92f, 0.85f);
    // Four grids of 100 x 100 cells, 2400 units across in all.
    constexpr float kSize = 1200;
    int number = 1;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            GridShape grid;
            grid.cellsX = grid.cellsY = 100;
            grid.sizeX = grid.sizeY = kSize;
            grid.x0 = kSwimCentre.x - kSize + float(i) * kSize, grid.y0 = kSwimCentre.y - kSize + float(j) * kSize;
            grid.tile = 90;
            grid.height = FloorHeight;
            ScenePack::GeomObject* object = writer.AddGeomObject(Numbered("Sand_Floor", number++), At({}).Matrix());
            AddKitMesh(writer, object, "Plane_Sand", kFvfPositionNormalTex1, Grid(grid));
        }
}

struct Spire {
    float x, y, radius, top;  // `top` is the height of its tip
};

// Hand-placed: from "Camera01" (looking north from (80, -420)) a small pinnacle in front, spires
// left and right at mid distance and fainter ones behind them, so that silhouettes overlap in
// depth; the rest frame "Camera02" and the far sides.
const Spire kSpires[] = {
    {-30, -170, 36, -128}, {205, -110, 48, -120}, {10, -20, 55, -125},   {150, 40, 45, -135},
    {-150, -60, 40, -150}, {300, 60, 60, -128},   {120, -260, 20, -195}, {-300, 150, 60, -140},
    {450, 250, 65, -130},  {-60, 300, 50, -125},  {250, 380, 55, -140},  {-420, -150, 45, -160},
    {600, -50, 55, -150},  {80, 600, 70, -130},
};

// One column narrowing upwards: bulges along its height (an overhang where a ring stands out
// beyond the one below), crags and cracks stretched along the height, a lean, a rounded tip, and
// a flared foot sunk into the sand.
MeshData Column(float radius, float height, uint32_t seed) {
    const float lean = (0.08f + 0.14f * Random01(seed, 1)) * height, leanAngle = 2 * kPi * Random01(seed, 2);
    const uint8_t noiseSeed = uint8_t(seed * 7 + 1);
    const float bulgeOffset = 10 * Random01(seed, 3);
    TubeShape shape;
    shape.rings = 40, shape.segments = 36;
    shape.uRepeat = std::max(2.0f, std::round(2 * kPi * radius / 80));
    shape.vRepeat = std::round(height / 80) + 1;
    shape.surface = [=](float t, float angle) {
        const float z = -25 + t * (height + 25);
        const float tz = std::clamp(z / height, 0.0f, 1.0f);
        const float bulge = ShapeNoise({tz * 2.3f, bulgeOffset, 0.5f}, 2, noiseSeed);
        float r = radius * (1 - 0.5f * tz) * (0.8f + 0.45f * bulge);
        r *= 1 + 0.45f * std::pow(std::max(0.0f, 1 - z / 30), 2.0f);
        if (tz > 0.85f) r *= std::sqrt(std::max(0.0f, 1 - std::pow((tz - 0.85f) / 0.15f, 2.0f)));
        const Vec3 round{std::cos(angle), std::sin(angle), 0};
        const Vec3 around = round * (radius / 15);
        const float crags = 0.42f * RidgedNoise({around.x, around.y, z / 45}, 4, noiseSeed) - 0.16f;
        const float cracks = 0.08f * ShapeNoise({around.x * 3, around.y * 3, z / 20}, 2, uint8_t(noiseSeed + 3));
        const float bend = lean * tz * tz;
        const Vec3 centre{bend * std::cos(leanAngle), bend * std::sin(leanAngle), z};
        return centre + round * (r * (0.95f + crags + cracks));
    };
    return Tube(shape);
}

// A spire: its main column, and mostly a lower one grown against its side.
MeshData SpireMesh(const Spire& spire, float height, uint32_t seed) {
    MeshData mesh = Column(spire.radius, height, seed);
    if (Random01(seed, 4) < 0.25f) return mesh;
    const float angle = 2 * kPi * Random01(seed, 5), distance = spire.radius * (0.7f + 0.3f * Random01(seed, 6));
    MeshData side = Column(spire.radius * (0.45f + 0.2f * Random01(seed, 7)), height * (0.35f + 0.3f * Random01(seed, 8)), seed + 1000);
    Place(side, At({distance * std::cos(angle), distance * std::sin(angle), 0}));
    mesh.Append(side);
    return mesh;
}

struct Boulder {
    float x, y, radius;
};

// A boulder: a squashed sphere with lumps and sharp ridges, a third of it in the sand.
MeshData BoulderMesh(float radius, uint32_t seed) {
    const uint8_t noiseSeed = uint8_t(seed * 13 + 5);
    const Vec3 offset{float(seed % 17), float(seed % 23), float(seed % 29)};
    MeshData mesh = DisplacedSphere(radius, 18, 26, [&](Vec3 d) {
        return 0.85f + 0.3f * ShapeNoise(d * 1.2f + offset, 2, noiseSeed) + 0.2f * RidgedNoise(d * 2.2f + offset, 3, noiseSeed);
    });
    const float squash = 0.55f + 0.25f * Random01(seed, 3), stretch = 0.9f + 0.4f * Random01(seed, 4);
    for (Vertex& v : mesh.vertices) v.position = {v.position.x * stretch, v.position.y, v.position.z * squash};
    mesh.SmoothNormals();
    return mesh;
}

// Boulders: a few round each spire's foot and a scattered field, kept off the cameras and the
// spires.
std::vector<Boulder> PlaceBoulders() {
    std::vector<Boulder> boulders;
    auto clear = [&](float x, float y, float radius) {
        for (const Vec3& camera : {kCamera01, kCamera02})
            if (std::hypot(x - camera.x, y - camera.y) < kCameraCylinderRadius + radius + 30) return false;
        for (const Spire& s : kSpires)
            if (std::hypot(x - s.x, y - s.y) < s.radius * 0.8f + radius) return false;
        for (const Boulder& b : boulders)
            if (std::hypot(x - b.x, y - b.y) < 0.8f * (b.radius + radius)) return false;
        return true;
    };
    uint32_t n = 0;
    for (const Spire& s : kSpires)
        for (int k = 0; k < 3; ++k, ++n) {
            const float angle = 2 * kPi * Random01(n, 11), distance = s.radius * (1.2f + 0.5f * Random01(n, 12));
            const float radius = 10 + 16 * Random01(n, 13);
            const float x = s.x + distance * std::cos(angle), y = s.y + distance * std::sin(angle);
            if (clear(x, y, radius)) boulders.push_back({x, y, radius});
        }
    for (uint32_t tries = 0; boulders.size() < 48 && tries < 400; ++tries) {
        const float x = kSwimCentre.x - 700 + 1400 * Random01(tries, 21), y = kSwimCentre.y - 600 + 1300 * Random01(tries, 22);
        const float radius = 12 + 34 * std::pow(Random01(tries, 23), 2.0f);
        if (clear(x, y, radius)) boulders.push_back({x, y, radius});
    }
    return boulders;
}

void AddRocks(ScenePackWriter& writer, MaterialMaker& materials) {
    materials.Add("Rocks01", {{"Diffuse", {"Rock01.dds"}}}, 0.9f, 0.88f, 0.85f);
    materials.Add("Rocks02", {{"Diffuse", {"Rock02.dds"}}}, 0.85f, 0.85f, 0.85f);
    writer.AddMaterial("Obstacle");
    int cylinders = 0;
    for (size_t i = 0; i < std::size(kSpires); ++i) {
        const Spire& s = kSpires[i];
        const float ground = FloorHeight(s.x, s.y), height = s.top - ground;
        ScenePack::GeomObject* rock =
            writer.AddGeomObject(Numbered("Rock_Spire", int(i) + 1), TurnedAbout({s.x, s.y, ground}, 2 * kPi * Random01(uint32_t(i), 5)).Matrix());
        AddKitMesh(writer, rock, i % 3 == 2 ? "Rocks02" : "Rocks01", kFvfPositionNormalTex1, SpireMesh(s, height, uint32_t(i)));
        if (!InSharkArea(s.x, s.y)) continue;
        ScenePack::GeomObject* obstacle = writer.AddGeomObject(Numbered("CylinderObstacle", ++cylinders), At({s.x, s.y, ground}).Matrix());
        AddKitMesh(writer, obstacle, "Obstacle", kFvfPositionNormal, Cylinder(s.radius * 1.15f, height, 12));
    }
    int spheres = 0;
    const std::vector<Boulder> boulders = PlaceBoulders();
    for (size_t i = 0; i < boulders.size(); ++i) {
        const Boulder& b = boulders[i];
        const float ground = FloorHeight(b.x, b.y);
        const uint32_t seed = uint32_t(100 + i);
        ScenePack::GeomObject* rock = writer.AddGeomObject(
            Numbered("Rock_Boulder", int(i) + 1), TurnedAbout({b.x, b.y, ground}, 2 * kPi * Random01(seed, 6)).Matrix());
        AddKitMesh(writer, rock, i % 2 ? "Rocks02" : "Rocks01", kFvfPositionNormalTex1, BoulderMesh(b.radius, seed));
        if (b.radius < 22 || !InSharkArea(b.x, b.y)) continue;
        ScenePack::GeomObject* obstacle =
            writer.AddGeomObject(Numbered("SphereObstacle", ++spheres), At({b.x, b.y, ground}).Matrix());
        AddKitMesh(writer, obstacle, "Obstacle", kFvfPositionNormal, Sphere(b.radius * 1.1f, 6, 10));
    }
}

// Seaweed at the rocks' feet: kelp clusters and tufts of sea grass where the sand meets a spire
// or a big boulder, each its own object for the seaweed drawing to sort and sway.
void AddSeaweed(ScenePackWriter& writer, MaterialMaker& materials, const std::vector<Boulder>& boulders) {
    ScenePack::Material* kelp = materials.Add("Seaweed_Kelp", {{"Diffuse", {"Kelp01.dds"}}, {"Alpha", {"Kelp01.dds"}}});
    kelp->set_twosided(true);
    kelp->set_alpharef(0x60);
    struct Foot {
        float x, y, radius;
    };
    std::vector<Foot> feet;
    for (const Spire& s : kSpires) feet.push_back({s.x, s.y, s.radius * 1.35f});
    for (const Boulder& b : boulders)
        if (b.radius >= 20) feet.push_back({b.x, b.y, b.radius * 1.1f});
    int number = 0;
    for (size_t i = 0; i < feet.size() && number < 60; ++i) {
        const int clusters = 1 + int(3 * Random01(uint32_t(i), 31));
        for (int k = 0; k < clusters; ++k) {
            const uint32_t seed = uint32_t(i * 8 + k);
            const float angle = 2 * kPi * Random01(seed, 32), distance = feet[i].radius * (0.95f + 0.3f * Random01(seed, 33));
            const float x = feet[i].x + distance * std::cos(angle), y = feet[i].y + distance * std::sin(angle);
            bool nearCamera = false;
            for (const Vec3& camera : {kCamera01, kCamera02})
                nearCamera |= std::hypot(x - camera.x, y - camera.y) < kCameraCylinderRadius + 20;
            if (nearCamera) continue;
            BladeCluster cluster;
            cluster.seed = seed + 1;
            if (Random01(seed, 34) < 0.6f) {
                cluster.kind = BladeKind::kKelp;
                cluster.blades = 4 + int(4 * Random01(seed, 35));
                cluster.height = 45 + 45 * Random01(seed, 36);
                cluster.spread = 6 + 8 * Random01(seed, 37);
            } else {
                cluster.kind = BladeKind::kSeaGrass;
                cluster.blades = 14 + int(10 * Random01(seed, 35));
                cluster.height = 16 + 16 * Random01(seed, 36);
                cluster.spread = 8 + 8 * Random01(seed, 37);
            }
            cluster.segments = 8;
            ScenePack::GeomObject* object = writer.AddGeomObject(
                Numbered("Seaweed", ++number), TurnedAbout({x, y, FloorHeight(x, y) - 1}, 2 * kPi * Random01(seed, 38)).Matrix());
            ScenePack::Mesh* mesh = object->add_meshframe()->add_mesh();
            object->mutable_meshframe(0)->set_time(0);
            FillBladeCluster(mesh, "Seaweed_Kelp", cluster);
        }
    }
}

}  // namespace

ScenePackWriter FloorPack(TextureFolder& textures) {
    ScenePackWriter writer;
    MaterialMaker materials(writer, textures);
    AddFloor(writer, materials);
    AddRocks(writer, materials);
    AddSeaweed(writer, materials, PlaceBoulders());
    return writer;
}

}  // namespace pelagor::packs::layout
