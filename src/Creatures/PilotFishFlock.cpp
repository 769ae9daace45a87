// The pilot fish as a group: made from one unit and its clones, dealt to the sharks, tuned from
// the "PilotFish" keys and stepped around their common centre.
#include <algorithm>
#include <cstdlib>

#include "CreatureUnits.h"
#include "Creatures/Obstacle.h"
#include "Creatures/PilotFish.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/RandomFloat.h"
#include "Utils/TuningControl.h"
#include "TuningValues.h"

CPilotFishFlock::CPilotFishFlock() = default;

// The flock owns its fish and deletes them, but the scene objects behind them are only forgotten
// by the unit manager, not destroyed with it. The manager is null if CreateFish never ran.
CPilotFishFlock::~CPilotFishFlock() {
    for (CPilotFish* fish : m_fish) delete fish;
    if (m_pUnits) ForgetUnitObjects(m_pUnits.get());
}

// Makes the units, then deals hosts to the whole of m_fish, so a second call would also deal the
// earlier fish again. Without sharks the fish are hidden and get no host.
void CPilotFishFlock::CreateFish(Scene* scene, const std::string& name, unsigned count, SharkFlock* sharks) {
    if (!m_pUnits) m_pUnits = std::make_unique<UnitManager>();
    for (const CreatureUnit& unit : MakeCreatureUnits(m_pUnits.get(), scene, name, count)) {
        m_fish.push_back(new CPilotFish(this, unit.root, unit.firstChild, unit.mesh));
        m_fish.back()->m_bones = unit.bones;
    }
    const size_t sharkCount = sharks ? sharks->m_sharks.size() : 0;
    if (sharkCount == 0 && !m_fish.empty())
        LogMessage(GetMainLog(), "Pilot fish \"%s\": no sharks to escort, the fish stay hidden\n", name.c_str());
    for (CPilotFish* fish : m_fish) {
        if (sharkCount == 0) {
            ShowCreature(fish->m_pMesh, false);
            continue;
        }
        // Each draw is independent, so the sharks need not get equal shares: of six fish and three
        // sharks, one shark may get four and another none.
        fish->SetHost(sharks->m_sharks[size_t(rand()) % sharkCount]);
        fish->m_position = fish->m_pHost->m_position;
    }
}

// Works on the fish that exist now, so it has to follow CreateFish.
void CPilotFishFlock::BindBones(Scene* scene, SharkFlock* sharks) {
    m_pScene = std::make_unique<Scene*>(scene);
    m_pSharkFlock = sharks;
    for (CPilotFish* fish : m_fish) {
        fish->m_pSharkFlock = sharks;
        fish->m_bodyWave.SetBones(fish->m_bones);
        if (fish->m_pMesh) {
            D3DXVECTOR3 size;
            fish->m_pMesh->GetLocalSize(&size);
            // Half the mesh's longest side: a 20 by 4 by 6 mesh gives 10.
            fish->m_trail.SetLength(std::max({size.x, size.y, size.z}) / 2);
            fish->m_pMesh->PrepareSkinning();
        }
        // The count comes from the body wave, so SetBones has to run first.
        fish->m_trail.SetBoneCount(fish->m_bodyWave.GetBoneCount());
        if (fish->m_pRoot) fish->m_pRoot->Update();
    }
}

// Reads each shared value once and copies it to the fish that exist, so it has to run after
// CreateFish; fish made later would miss it. A null tuning changes nothing.
void CPilotFishFlock::ReadTuning(TuningControl* tuning) {
    if (!tuning) return;
    const std::string all = "PilotFish.Boids.SetToAll.";
    const float centerOfMass = TuningValue(tuning, 0.8f, all + "CenterOfMassFactor");
    const float collision = TuningValue(tuning, 0.7f, all + "CollisionFactor");
    const float collisionRadius = TuningValue(tuning, 30, all + "CollisionCheckRadius");
    const float sharkPosition = TuningValue(tuning, 1, all + "SharkPositionFactor");
    const float flockDirection = TuningValue(tuning, 0.5f, all + "FlockDirectionFactor");
    const float flockDirectionRadius = TuningValue(tuning, 50, all + "FlockDirectionCheckRadius");
    const float vertical = TuningValue(tuning, 1, all + "ZAxizMovementFactor");
    const float obstacleDistance = TuningValue(tuning, 30, all + "ObstacleCheckDistance");
    const float obstacleCorrection = TuningValue(tuning, 1, all + "ObstacleCorrectionFactor");
    const float sharkCollision = TuningValue(tuning, 1, all + "SharkCollisionFactor");
    const float sharkCollisionDistance = TuningValue(tuning, 30, all + "SharkCollisionDistance");
    const float speed = TuningValue(tuning, 10, all + "Speed");
    for (CPilotFish* fish : m_fish) {
        fish->m_centerOfMassFactor = centerOfMass;
        fish->m_collisionFactor = collision;
        fish->m_collisionCheckRadius = collisionRadius;
        fish->m_sharkPositionFactor = sharkPosition;
        fish->m_flockDirectionFactor = flockDirection;
        fish->m_flockDirectionCheckRadius = flockDirectionRadius;
        fish->m_verticalDamping = vertical;
        fish->m_obstacleCheckDistance = obstacleDistance;
        fish->m_obstacleCorrectionFactor = obstacleCorrection;
        fish->m_sharkCollisionFactor = sharkCollision;
        fish->m_sharkCollisionDistance = sharkCollisionDistance;
        // Current and target speed are both set, so reading the tuning again also drops whatever
        // speed a fish had matched to its host.
        fish->m_speed = fish->m_targetSpeed = speed;
        // Adds the values each fish reads for itself, such as the host-change limits and the body
        // wave.
        fish->ReadTuning(tuning);
    }
    const float scaleMin = TuningValue(tuning, 3, all + "ScaleMin");
    const float scaleMax = TuningValue(tuning, 5, all + "ScaleMax");
    // Drawn anew on every call, so a repeated read also changes the sizes of the fish.
    for (CPilotFish* fish : m_fish) fish->m_scale = RandomFloat(scaleMin, scaleMax);
    m_areaPosition = TuningNodeVector(tuning, "PilotFish.Boids.AreaPosition");
    m_areaDimension = TuningNodeVector(tuning, "PilotFish.Boids.AreaDimension");
    const D3DXVECTOR3 noiseScale = TuningNodeVector(tuning, "PilotFish.Boids.Noise.Scale");
    const D3DXVECTOR3 noiseFrequency = TuningNodeVector(tuning, "PilotFish.Boids.Noise.Frequency");
    for (CPilotFish* fish : m_fish) {
        fish->m_noiseScale = noiseScale;
        fish->m_noiseFrequency = noiseFrequency;
        // Switched on only here, once the noise has its scale and frequency.
        fish->m_noiseOn = true;
    }
    // Gives each obstacle the factor that weighs its push in the fish's steering.
    for (IObstacle* obstacle : m_obstacles) obstacle->BindTuning(tuning);
}

void CPilotFishFlock::Update(float dt) {
    // An empty flock keeps its last centre instead of dividing by zero.
    if (!m_fish.empty()) {
        D3DXVECTOR3 sum(0, 0, 0);
        for (const CPilotFish* fish : m_fish) sum += fish->m_position;
        // Taken before any fish moves, so all of them steer toward the same point whatever their
        // order in the list.
        m_center = sum / float(m_fish.size());
    }
    // The fish move one by one, so a later fish sees its earlier neighbours already at their new
    // positions.
    for (CPilotFish* fish : m_fish) fish->Update(dt);
}
