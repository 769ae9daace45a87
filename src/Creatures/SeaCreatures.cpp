// The sea's creatures: the sharks cloned over their height levels and run ahead, the two fish
// schools sized by the graphics quality, the pilot fish and sharksuckers, and their per-frame
// steps.
#include "Creatures/SeaCreatures.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

#include "Creatures/Boid.h"
#include "Creatures/BoidFlock.h"
#include "CreatureUnits.h"
#include "Creatures/Obstacle.h"
#include "Creatures/SharkBoid.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/RandomShuffle.h"
#include "Utils/TuningControl.h"
#include "platform/CRT.h"

namespace {

constexpr const char* kSharkClonePrefix = "Sharkss.Parameters.CloneParameters.";
// The order array in CreateSharkClones lists these indices by hand, and the names run from Shark01
// to Shark03, so a new count needs changes there too.
constexpr int kSharkPrototypes = 3;
// Divides rand() to give 0 to 1 where RAND_MAX is 32767, as in Microsoft's C runtime.
constexpr float kSeaRandMax = 32767.0f;

// Toward zero, kept inside int so that a wild tuning value cannot overflow.
int SeaTruncated(float value) {
    // The negated comparison also catches NaN, which becomes 0; other values that fail it become
    // INT_MIN.
    if (!(value > float(INT_MIN))) return value != value ? 0 : INT_MIN;
    // As a float, INT_MAX rounds up to 2147483648, which no longer fits an int, so equality has to
    // be caught here too.
    if (value >= float(INT_MAX)) return INT_MAX;
    return int(value);
}

// Negative and NaN tuning values become 0, so the result can be used as a size or a loop bound.
int SeaNonNegativeCount(float value) { return std::max(0, SeaTruncated(value)); }

// A school fish's body: its bones bent by the body wave and the trail behind it.
void SetUpSchoolFishBody(BoidFish* fish, const CreatureUnit& unit) {
    fish->m_bones = unit.bones;
    // A fish without bones keeps its wave and trail untouched. Past this point the mesh is used
    // unchecked; GenerateBoids has already skipped units that lack one.
    if (unit.bones.empty()) return;
    fish->m_bodyWave.SetBones(unit.bones);
    D3DXVECTOR3 size;
    unit.mesh->GetLocalSize(&size);
    // The trail is half as long as the longest side of the mesh.
    fish->m_trail.SetLength(0.5f * std::max({size.x, size.y, size.z}));
    fish->m_bodyWave.SetWaveSpeed(-20);
    fish->m_bodyWave.SetAmplitude(0.03f);
    fish->m_bodyWave.SetPosFactor(0.27f);
    fish->m_bodyWave.SetAmplitudePosFactor(0.01f);
    // Read back from the wave, so this has to come after SetBones.
    fish->m_trail.SetBoneCount(fish->m_bodyWave.GetBoneCount());
    fish->m_trail.SetSpeedLimits(5, 15, 15);
    fish->m_trail.Reset(7);
    unit.mesh->PrepareSkinning();
}

}  // namespace

// Picks the escort count for a quality of 0 to 4, whose keys are numbered from 1: quality 2 reads
// key 3. All five keys first go through GetValue with their defaults, because GetValuePtr takes no
// fallback.
unsigned EscortCount(TuningControl& tuning, const char* format, const std::array<float, 5>& defaults, int quality) {
    for (int i = 1; i <= 5; ++i) tuning.GetValue(defaults[size_t(i - 1)], FormatString(format, i));
    // A quality outside the five levels (a hand-edited registry) has no key: the missing value's one.
    if (quality < 0 || quality > 4) return 1u;
    const float value = *tuning.GetValuePtr(FormatString(format, quality + 1));
    // A value below 1 still gives one escort, so tuning it to 0 does not remove them; fractions
    // are cut, 3.9 giving 3.
    return value < 1 ? 1u : unsigned(SeaTruncated(value));
}

// The tuning is borrowed, not owned, and is dereferenced without a check, so it must be valid for
// as long as this object is used.
SeaCreatures::SeaCreatures(TuningControl* tuning) : m_pTuning(tuning) {}

SeaCreatures::~SeaCreatures() = default;

// Has to come before the Init calls: the units scene supplies the prototypes to clone, the main
// scene the obstacle shapes and camera cylinders.
void SeaCreatures::SetScenes(Scene* units, Scene* main) {
    m_pUnitsScene = units;
    m_pMainScene = main;
}

// --- Sharks ---

void SeaCreatures::InitSharkFlock(int quality, bool staticCamera) {
    ReadSharkTuning(quality);
    CreateSharkClones();
    CreateSharkObstacles(staticCamera);
    // Again: the new sharks and the obstacles take their tuning.
    ReadSharkTuning(quality);
    // With the fallbacks, 100 steps of 0.03 run the sharks 3 seconds ahead. A negative or NaN
    // count runs none.
    const int steps = SeaTruncated(*m_pTuning->GetValue(100, "Sharkss.Precalculate.NumSteps"));
    const float step = *m_pTuning->GetValue(0.03f, "Sharkss.Precalculate.StepSize");
    // Run ahead, so that the first frame already shows the sharks in motion.
    for (int i = 0; i < steps; ++i) m_SharkFlock.Update(step, false, 0);
}

// The levels decide how many sharks there are. That total is split over the prototypes, the sharks
// are made, and the levels are then handed out in random order.
void SeaCreatures::CreateSharkClones() {
    Scene* units = m_pUnitsScene;
    const float initialHeight = *m_pTuning->GetValue(-150, std::string(kSharkClonePrefix) + "InitialHeight");
    const float levelHeight = *m_pTuning->GetValue(50, std::string(kSharkClonePrefix) + "LevelHeight");
    const int levels = SeaNonNegativeCount(*m_pTuning->GetValue(3, std::string(kSharkClonePrefix) + "NumLevels"));
    // One entry per shark, holding its level from 0 although the keys count from 1: levels with 1,
    // 2 and 1 sharks give 0, 1, 1, 2.
    std::vector<int> levelOfShark;
    for (int l = 1; l <= levels; ++l) {
        const int count = SeaNonNegativeCount(
            *m_pTuning->GetValue(1, FormatString("%sLevel%02i.NumSharks", kSharkClonePrefix, l)));
        levelOfShark.insert(levelOfShark.end(), size_t(count), l - 1);
    }
    // The sharks are dealt to the prototypes in turn, from a random one.
    std::array<int, kSharkPrototypes> order = {0, 1, 2};
    RandomShuffle(order.begin(), order.end());
    std::array<int, kSharkPrototypes> counts = {};
    // With the order 2, 0, 1 and four sharks, the third prototype gets two and the others one
    // each, so the shares differ by at most one.
    for (size_t i = 0; i < levelOfShark.size(); ++i) ++counts[size_t(order[i % kSharkPrototypes])];
    // The prototype is itself one of the sharks, so only the rest are asked for as clones; a
    // prototype with no share is left out.
    for (int b = 0; b < kSharkPrototypes; ++b)
        if (counts[size_t(b)] > 0) m_SharkFlock.CreateShark(units, counts[size_t(b)] - 1, FormatString("Shark%02i", b + 1));
    m_SharkFlock.SetupShark(m_pTuning, units);

    m_SharkFlock.m_levelHeight = levelHeight;
    m_SharkFlock.m_initialHeight = initialHeight;
    m_SharkFlock.m_numLevels = levels;
    // The sharks are made prototype by prototype and the list runs level by level. Unshuffled, the
    // two orders would line up and tie each prototype to certain levels.
    RandomShuffle(levelOfShark.begin(), levelOfShark.end());
    for (size_t i = 0; i < m_SharkFlock.m_sharks.size(); ++i) {
        SharkBoid* shark = m_SharkFlock.m_sharks[i];
        // The shark takes the level height as a whole number, 50.9 becoming 50, while the flock
        // keeps the fraction.
        shark->m_levelHeight = SeaTruncated(levelHeight);
        shark->m_initialHeight = initialHeight;
        // A missing prototype gives fewer sharks than levels were dealt.
        if (i < levelOfShark.size()) shark->m_level = levelOfShark[i];
    }
}

// Returns null when the scene or the cylinder is missing. Each missing name is logged just once,
// because UpdateSharkFlock asks again on every call.
GeomObject* SeaCreatures::CameraCylinder(const char* name) {
    GeomObject* object = m_pMainScene ? m_pMainScene->GetGeomObject(name) : nullptr;
    if (!object && std::find(m_MissingCylindersLogged.begin(), m_MissingCylindersLogged.end(), name) ==
                       m_MissingCylindersLogged.end()) {
        m_MissingCylindersLogged.emplace_back(name);
        LogMessage(GetMainLog(), "The scene has no camera cylinder \"%s\"\n", name);
    }
    return object;
}

// Only the cylinder of the chosen camera mode becomes an obstacle for the sharks, though both are
// hidden. Obstacles are owned by m_OwnedObstacles, and the flock holds plain pointers to them, so
// an obstacle must not be dropped while the flock still lists it.
void SeaCreatures::CreateSharkObstacles(bool staticCamera) {
    // InitBoids uses this name for the schools' camera obstacle, so the sharks have to be set up
    // before the schools.
    m_CameraCylinderName = staticCamera ? "Camera_Cylinder02" : "Camera_Cylinder01";
    if (CylinderObstacle* camera = CreateCylinderObstacle(m_pMainScene, m_CameraCylinderName)) {
        m_OwnedObstacles.emplace_back(camera);
        m_SharkFlock.m_obstacles.push_back(camera);
    }
    // The obstacle shapes stand in for rocks and the cameras' space; they are never drawn.
    for (const char* name : {"Camera_Cylinder01", "Camera_Cylinder02"})
        if (GeomObject* object = CameraCylinder(name)) object->SetVisible(false, true);
    // Shapes are numbered from 01 without gaps. The search for a kind ends at the first missing
    // number, so with no SphereObstacle03 in the scene, SphereObstacle04 is never found.
    for (const char* kind : {"CylinderObstacle", "SphereObstacle"})
        for (int k = 1;; ++k) {
            GeomObject* object = m_pMainScene ? m_pMainScene->GetGeomObject(FormatString("%s%02i", kind, k)) : nullptr;
            if (!object) break;
            // The first letter tells the two kinds apart; a further kind in the list would need
            // its own branch, or it would be made a sphere.
            if (kind[0] == 'C')
                m_OwnedObstacles.push_back(std::make_unique<CylinderObstacle>(object));
            else
                m_OwnedObstacles.push_back(std::make_unique<SphereObstacle>(object));
            m_SharkFlock.m_obstacles.push_back(m_OwnedObstacles.back().get());
            object->SetVisible(false, true);
        }
}

void SeaCreatures::ReadSharkTuning(int quality) { m_SharkFlock.ReadTuning(m_pTuning, quality); }

// The frame time is handed to SharkSubSteps, which calls the flock back for the steps it makes of
// it. The accumulator is a member, so it lasts from one frame to the next. A null camera turns
// tracking off and leaves the cylinder where it was.
void SeaCreatures::UpdateSharkFlock(float dt, Camera* camera) {
    const int tracking = camera ? 1 : 0;
    SharkSubSteps(m_fSharkStepAccumulator, dt,
                  [this, tracking](float step, bool first) { m_SharkFlock.Update(step, first, tracking); });
    // The camera's cylinder goes where the camera is, in either camera mode.
    GeomObject* cylinder = CameraCylinder("Camera_Cylinder02");
    if (!cylinder || !camera) return;
    D3DXMATRIX matrix = cylinder->GetMatrix();
    const D3DXVECTOR3 eye = *camera->GetWorldPosition();
    // Only x and y follow the camera; the cylinder keeps its height. CylinderObstacle measures
    // distance in those two axes alone, and reads the object's position again at each query, so an
    // obstacle on this object needs no further call.
    matrix._41 = eye.x;
    matrix._42 = eye.y;
    cylinder->SetMatrix(matrix);
}

// --- Fish schools ---

bool SeaCreatures::GenerateBoids(const std::string& name, int quality, const std::function<void()>& afterEachClone) {
    // Builds one school: the flock and its area, the cloned units, one fish for each complete
    // unit, then a scatter around a random point. A missing prototype is logged and returns false
    // before anything has been created.
    Scene* units = m_pUnitsScene;
    GeomObject* prototype = units ? units->GetGeomObject(name) : nullptr;
    if (!prototype) {
        LogMessage(GetMainLog(), "Error while generating boids. no instance with name '%s'.\n", name.c_str());
        return false;
    }
    auto school = std::make_unique<BoidSchool>();
    school->name = name;
    school->flock = std::make_unique<BoidFlock>(units);
    BoidFlock& flock = *school->flock;
    // These settings serve until ReadBoidsTuning replaces them with tuned ones.
    flock.SetUsageSmoothedUpdate(false);
    flock.m_maxUpdateDelta = 0.1f;
    flock.m_maxUpdates = 10;
    flock.m_measure = true;

    const std::string prefix = "Boids." + name;
    // The prefix has no dot at its end, so each key passed here has to begin with one.
    auto value = [&](float fallback, const char* key) { return *m_pTuning->GetValue(fallback, prefix + key); };
    flock.m_areaPosition = {value(0, ".AreaPosition.x"), value(0, ".AreaPosition.y"), value(100, ".AreaPosition.z")};
    flock.m_areaDimension = {value(200, ".AreaDimension.x"), value(200, ".AreaDimension.y"),
                             value(100, ".AreaDimension.z")};
    // Passes all five levels through GetValue with a fallback, since the read below has none. A
    // quality outside 0 to 4 asks for no clones.
    for (int q = 1; q <= 5; ++q) m_pTuning->GetValue(10, prefix + FormatString(".NumBoids_%d", q));
    const unsigned clones =
        quality >= 0 && quality <= 4
            ? unsigned(SeaNonNegativeCount(*m_pTuning->GetValuePtr(prefix + FormatString(".NumBoids_%d", quality + 1))))
            : 0u;

    // Local to this call, so ForgetUnitObjects has to run before the function ends, or the manager
    // would go while still holding objects the fish use.
    UnitManager manager;
    const std::vector<CreatureUnit> fishUnits = MakeCreatureUnits(&manager, units, name, clones, afterEachClone);
    for (const CreatureUnit& unit : fishUnits) {
        // A unit without its mesh or dummy cannot swim.
        if (!unit.mesh || !unit.root) continue;
        // The cast is unchecked and relies on the kind "Fish" yielding a BoidFish.
        auto* fish = static_cast<BoidFish*>(CreateBoid("Fish", unit.mesh, unit.root, &flock));
        fish->m_position = flock.RandomPointInArea();
        flock.AddBoid(fish);
        // Two separate statements fix the order of the draws; as arguments of one call, their
        // order would be up to the compiler.
        const int r1 = rand();
        const int r2 = rand();
        // x and y run from -1 to 1, a draw of 0 giving -1 and 32767 giving 1. The fixed z of 0.1
        // means the vector cannot be zero, so it can always be normalised.
        D3DXVECTOR3 direction(2 * float(r2) / kSeaRandMax - 1, 2 * float(r1) / kSeaRandMax - 1, 0.1f);
        D3DXVec3Normalize(&fish->m_direction, &direction);
        SetUpSchoolFishBody(fish, unit);
    }
    // The manager goes; the fish keep the scene's objects it made.
    ForgetUnitObjects(&manager);
    // The sharks keep the flock's address. It stays good when the school is moved into m_Schools
    // below, because the flock lives on the heap and only the pointers to it move.
    for (SharkBoid* shark : m_SharkFlock.m_sharks) shark->m_prey.push_back(&flock);

    D3DXVECTOR3 centre;
    const D3DXVECTOR3 area = flock.m_areaPosition, box = flock.m_areaDimension;
    // The area position is the middle of the box: with the fallback 0 and width 200, x falls
    // between -100 and 100. As the centre may lie at the box's edge, the scatter around it can
    // reach outside.
    centre.x = area.x - box.x / 2 + float(rand()) / kSeaRandMax * box.x;
    centre.y = area.y - box.y / 2 + float(rand()) / kSeaRandMax * box.y;
    centre.z = area.z - box.z / 2 + float(rand()) / kSeaRandMax * box.z;
    flock.ScatterInSphere(centre, 0.5f * box.z);
    m_Schools.push_back(std::move(school));
    return true;
}

// Needs the sharks in place, since each school takes them as obstacles and each shark takes the
// schools as prey. The callback runs after a school's clones and again after each school, and may
// be empty.
void SeaCreatures::InitBoids(int quality, const std::function<void()>& betweenParts) {
    Scene* units = m_pUnitsScene;
    for (const char* name : {"Herring01", "Scomber01"}) {
        // The result is not checked: a school whose prototype is missing is simply left out and
        // the other is still made.
        GenerateBoids(name, quality, betweenParts);
        // The prototype's fish swims with the school, unseen.
        if (GeomObject* prototype = units ? units->GetGeomObject(name) : nullptr) prototype->SetVisible(false, true);
        if (betweenParts) betweenParts();
    }
    for (const auto& school : m_Schools) {
        for (SharkBoid* shark : m_SharkFlock.m_sharks) {
            if (!shark->m_pMesh) continue;
            // Each shark gets two spheres in each school, one at its default radius and a wider
            // one. A radius of 50 on a shark of scale 1.5 is widened to 90. Both use the shark's
            // mesh, so a shark without one is passed over.
            school->flock->AddSphereObstacle(shark->m_pMesh);
            SphereObstacle* wide = school->flock->AddSphereObstacle(shark->m_pMesh);
            wide->SetRadius(wide->GetRadius() * 1.2f * shark->m_scale);
        }
        // Every school has its own cylinder obstacle on the same scene object, owned here and only
        // listed by the flock.
        if (CylinderObstacle* camera = CreateCylinderObstacle(m_pMainScene, m_CameraCylinderName)) {
            m_OwnedObstacles.emplace_back(camera);
            school->flock->m_obstacles.push_back(camera);
        }
    }
    // Comes after the obstacles are added, because it also binds their tuning, and before
    // UpdateBoids, which needs the debug key set here.
    ReadBoidsTuning();
    UpdateBoids();
}

// Reads each school's values once and copies them to its fish, so it can be called again to pick
// up changed tuning. Such a call also resets the speeds and draws new sizes.
void SeaCreatures::ReadBoidsTuning() {
    for (const auto& school : m_Schools) {
        BoidFlock& flock = *school->flock;
        const std::string prefix = "Boids." + school->name;
        auto value = [&](float fallback, const char* key) { return *m_pTuning->GetValue(fallback, prefix + key); };
        // Has no fallback, unlike value above. The area keys went through GetValue in
        // GenerateBoids, which therefore has to run first.
        auto plain = [&](const char* key) { return *m_pTuning->GetValuePtr(prefix + key); };

        flock.SetUsageSmoothedUpdate(plain(".SetUsageSmoothedUpdate") > 0);
        flock.m_maxUpdateDelta = plain(".MaxUpdateDelta");
        flock.m_measure = true;
        // At least one update is allowed, so a tuned value of 0 or less does not stop the school.
        flock.m_maxUpdates = std::max(1, SeaTruncated(plain(".MaxUpdates")));

        const float centerOfMass = value(0.8f, ".SetToAll.CenterOfMassFactor");
        const float flockSpeed = value(1, ".SetToAll.FlockSpeedFactor");
        const float collision = value(0.7f, ".SetToAll.CollisionFactor");
        const float collisionRadius = value(30, ".SetToAll.CollisionCheckRadius");
        const float areaDimensions = value(1, ".SetToAll.AreaDimensionsFactor");
        const float flockDirection = value(0.5f, ".SetToAll.FlockDirectionFactor");
        const float flockDirectionRadius = value(50, ".SetToAll.FlockDirectionCheckRadius");
        const float zMovement = value(1, ".SetToAll.ZAxizMovementFactor");
        const float obstacleDistance = value(1, ".SetToAll.ObstacleCheckDistance");
        const float obstacleCorrection = value(30, ".SetToAll.ObstacleCorrectionFactor");
        const float obstacleZMove = value(1, ".SetToAll.ObstaclesCorrectionZMoveFactor");
        const float speed = value(10, ".SetToAll.Speed");
        const float minSpeed = value(10, ".SetToAll.Acceleration.MinSpeed");
        const float maxSpeed = value(30, ".SetToAll.Acceleration.MaxSpeed");
        const float decelerationTimeMin = value(6, ".SetToAll.Acceleration.DecelerationTimeMin");
        const float decelerationTimeMax = value(8, ".SetToAll.Acceleration.DecelerationTimeMax");
        const float deceleration = value(2, ".SetToAll.Acceleration.Deceleration");
        const float accelerationTimeMin = value(1, ".SetToAll.Acceleration.AccelerationTimeMin");
        const float accelerationTimeMax = value(2, ".SetToAll.Acceleration.AccelerationTimeMax");
        const float acceleration = value(5, ".SetToAll.Acceleration.Acceleration");
        for (Boid* boid : flock.m_boids) {
            boid->m_centerOfMassFactor = centerOfMass;
            boid->m_flockSpeedFactor = flockSpeed;
            boid->m_collisionFactor = collision;
            boid->m_collisionCheckRadius = collisionRadius;
            boid->m_areaDimensionsFactor = areaDimensions;
            boid->m_flockDirectionFactor = flockDirection;
            boid->m_flockDirectionCheckRadius = flockDirectionRadius;
            boid->m_zMovementFactor = zMovement;
            boid->m_obstacleCheckDistance = obstacleDistance;
            boid->m_obstacleCorrectionFactor = obstacleCorrection;
            boid->m_obstaclesZMoveFactor = obstacleZMove;
            boid->m_speed = speed;
            boid->m_minSpeed = minSpeed;
            boid->m_maxSpeed = maxSpeed;
            boid->m_decelerationTimeMin = decelerationTimeMin;
            boid->m_decelerationTimeMax = decelerationTimeMax;
            boid->m_deceleration = deceleration;
            boid->m_accelerationTimeMin = accelerationTimeMin;
            boid->m_accelerationTimeMax = accelerationTimeMax;
            boid->m_acceleration = acceleration;
        }
        const float scaleMin = value(3, ".SetToAll.ScaleMin");
        const float scaleMax = value(5, ".SetToAll.ScaleMax");
        // Spreads the sizes evenly between the limits: with the fallbacks, a draw of 0 gives 3 and
        // 32767 gives 5.
        for (Boid* boid : flock.m_boids) boid->m_scale = scaleMin + float(rand()) / kSeaRandMax * (scaleMax - scaleMin);

        flock.m_areaPosition = {plain(".AreaPosition.x"), plain(".AreaPosition.y"), plain(".AreaPosition.z")};
        flock.m_areaDimension = {plain(".AreaDimension.x"), plain(".AreaDimension.y"), plain(".AreaDimension.z")};
        const D3DXVECTOR3 noiseScale(plain(".Noise.Scale.x"), plain(".Noise.Scale.y"), plain(".Noise.Scale.z"));
        const D3DXVECTOR3 noiseFrequency(plain(".Noise.Frequency.x"), plain(".Noise.Frequency.y"),
                                         plain(".Noise.Frequency.z"));
        for (Boid* boid : flock.m_boids) {
            boid->m_noiseScale = noiseScale;
            boid->m_noiseFrequency = noiseFrequency;
            boid->m_noiseOn = true;
        }
        for (Boid* boid : flock.m_boids) boid->ReadTuning(m_pTuning, prefix);
        for (IObstacle* obstacle : flock.m_obstacles) obstacle->BindTuning(m_pTuning);
        // Stored so that UpdateBoids need not build the key again on every call.
        school->debugKey = prefix + ".Debug.OutputDebugInfo";
    }
}

// Takes no frame time: each flock is stepped by the time its own clock reports.
void SeaCreatures::UpdateBoids() {
    for (const auto& school : m_Schools) {
        BoidFlock& flock = *school->flock;
        flock.Update(float(flock.m_clock.GetDelta()));
        if (*m_pTuning->GetValuePtr(school->debugKey) > 0) flock.DebugDraw(m_pTuning, "Boids." + school->name);
    }
}

// --- Escorts and riders ---

void SeaCreatures::InitSharkFishes(int quality) {
    // The five defaults belong to qualities 0 to 4, so quality 3 starts from 8 sharksuckers in
    // all, not per shark.
    const unsigned count = EscortCount(*m_pTuning, "SharkFish.Sharksucker01.Graphics.Num_%d", {4, 5, 6, 8, 10},
                                       quality);
    m_Sharksuckers.ReadTuning(m_pTuning);
    m_Sharksuckers.Create(m_pUnitsScene, "Sharksucker01", count, &m_SharkFlock);
    m_Sharksuckers.m_pSharkFlock = &m_SharkFlock;
    m_Sharksuckers.BindBones();
    // Again: the new sharksuckers take the tuned values.
    m_Sharksuckers.ReadTuning(m_pTuning);
}

// Has to follow InitSharkFlock, as the count depends on the sharks: five sharks at quality 2, with
// the default 4 per shark, make 20. That figure is an average, because CreateFish draws the hosts
// at random. Tuning comes last, since it only reaches fish that exist.
void SeaCreatures::InitPilotFishes(int quality) {
    const unsigned perShark = EscortCount(*m_pTuning, "PilotFish.InitParameters.NumPerShark_%d", {2, 3, 4, 5, 6},
                                          quality);
    const unsigned count = unsigned(m_SharkFlock.m_sharks.size()) * perShark;
    m_PilotFish.CreateFish(m_pUnitsScene, "Pilotfish01", count, &m_SharkFlock);
    m_PilotFish.BindBones(m_pUnitsScene, &m_SharkFlock);
    m_PilotFish.ReadTuning(m_pTuning);
}

// Besides the factors, this resets the fish's speeds and draws their sizes again.
void SeaCreatures::ReadPilotFishTuning() { m_PilotFish.ReadTuning(m_pTuning); }

void SeaCreatures::ReadSharksuckerTuning() { m_Sharksuckers.ReadTuning(m_pTuning); }

// The pilot fish steer by the sharks' positions as they stand at this call, so the sharks should
// be stepped first in the frame; otherwise the fish follow where their host was a frame ago.
void SeaCreatures::UpdateEscorts(float dt) {
    // A longer frame would carry the pilot fish ahead of sharks that kept to the limit.
    const float escortDt = std::min(dt, kLongestSharkFrame);
    m_Sharksuckers.Update(escortDt);
    m_PilotFish.Update(escortDt);
}
