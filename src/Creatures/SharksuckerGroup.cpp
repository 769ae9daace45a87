// The sharksuckers as a group: made from one unit and its clones, dealt to the sharks' points at
// random and re-dealt while a shark is out of view.
#include <algorithm>
#include <cmath>

#include "CreatureUnits.h"
#include "Creatures/SharkFlock.h"
#include "Creatures/Sharksucker.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scripting/UnitManager.h"
#include "Utils/RandomFloat.h"
#include "Utils/RandomShuffle.h"
#include "Utils/TruncateToUnsigned.h"
#include "Utils/TuningControl.h"
#include "TuningValues.h"

namespace {

// Far more riders than any shark has points; keeps the count's arithmetic exact.
constexpr uint32_t kMaxCount = 1000000;

}  // namespace

CSharksuckerGroup::CSharksuckerGroup() = default;

// The riders are made with new in Create and belong to the group. The unit manager is still needed
// for ForgetUnitObjects and is destroyed only after this body.
CSharksuckerGroup::~CSharksuckerGroup() {
    for (CSharksucker* sucker : m_suckers) delete sucker;
    if (m_pUnits) ForgetUnitObjects(m_pUnits.get());
}

void CSharksuckerGroup::ReadTuning(TuningControl* tuning) {
    if (!tuning) return;
    const std::string prefix = "SharkFish.Sharksucker01.";
    const float strZ = TuningValue(tuning, 1, prefix + "Noise.strZ");
    const float strY = TuningValue(tuning, 1, prefix + "Noise.strY");
    const float strX = TuningValue(tuning, 1, prefix + "Noise.strX");
    const float frequency = TuningValue(tuning, 1, prefix + "Noise.freq");
    const float scale = TuningValue(tuning, 1, prefix + "Noise.scale");
    for (CSharksucker* sucker : m_suckers) {
        sucker->m_noiseStrengthZ = strZ;
        sucker->m_noiseStrengthY = strY;
        sucker->m_noiseStrengthX = strX;
        sucker->m_noiseFrequency = frequency;
        sucker->m_noiseScale = scale;
        sucker->ReadTuning(tuning);
    }
    m_scaleMin = TuningValue(tuning, 0.3f, prefix + "Scale.min");
    m_scaleMax = TuningValue(tuning, 1, prefix + "Scale.max");
    // Compared in Update with the time a shark has been out of view.
    m_switchTime = TuningValue(tuning, 5, prefix + "TimeToSwitchFishes");
    const float countMin = TuningValue(tuning, 0, prefix + "Num.min");
    m_countMin = int32_t(TruncateToUnsigned(countMin, kMaxCount));
    const float countMax = TuningValue(tuning, 3, prefix + "Num.max");
    // The maximum is kept at least one above the minimum, so the range is never empty or reversed:
    // a minimum of 3 with a maximum of 2 becomes 3 to 4.
    m_countMax = std::max(int32_t(TruncateToUnsigned(countMax, kMaxCount)), m_countMin + 1);
}

// Hides every rider first, then deals to the sharks, and AttachTo shows the ones that are used.
// The deal uses the count and scale limits held at the time of the call.
void CSharksuckerGroup::Create(Scene* scene, const std::string& name, unsigned count, SharkFlock* sharks) {
    m_pSharkFlock = sharks;
    if (!m_pUnits) m_pUnits = std::make_unique<UnitManager>();
    for (const CreatureUnit& unit : MakeCreatureUnits(m_pUnits.get(), scene, name, count)) {
        m_suckers.push_back(new CSharksucker(this, unit.root, unit.firstChild, unit.mesh, name, scene));
        m_suckers.back()->m_bones = unit.bones;
    }
    for (CSharksucker* sucker : m_suckers) ShowCreature(sucker->m_pMesh, false);
    if (sharks)
        for (SharkBoid* shark : sharks->m_sharks) AttachToShark(shark);
}

// Hands the bones stored by Create to the waves. Until a wave has bones, TargetBend returns 0 and
// the rider keeps straight.
void CSharksuckerGroup::BindBones() {
    for (CSharksucker* sucker : m_suckers) {
        sucker->m_bodyWave.SetBones(sucker->m_bones);
        if (sucker->m_pMesh) sucker->m_pMesh->PrepareSkinning();
        if (sucker->m_pRoot) sucker->m_pRoot->Update();
    }
}

void CSharksuckerGroup::AttachToShark(SharkBoid* shark) {
    // Adding 0.99 before rounding down gives the maximum nearly the same chance as the other
    // counts. With limits 0 and 3 the draw runs from 0 to 3.99 and yields 0, 1, 2 or 3.
    const auto n = size_t(std::floor(RandomFloat(float(m_countMin), float(m_countMax) + 0.99f)));
    // Only points with an attachment record (kept in point order): the bend is read from it.
    std::vector<int32_t> points;
    for (const SharkBoid::SharksuckerAttachment& attachment : shark->m_sharksuckerAttachments)
        points.push_back(attachment.point);
    RandomShuffle(points.begin(), points.end());
    // The points are already shuffled, so keeping the first n is a random choice without repeats.
    // A shark with fewer points than n gets one rider per point at most.
    points.resize(std::min(n, points.size()));
    for (int32_t point : points) {
        // Searched anew for each point, because AttachTo has just marked the last rider found as
        // taken. When none is free, the remaining points stay empty.
        const auto free = std::find_if(m_suckers.begin(), m_suckers.end(),
                                       [](const CSharksucker* sucker) { return !sucker->m_pShark; });
        if (free == m_suckers.end()) continue;
        (*free)->AttachTo(shark, point);
        (*free)->m_scale = RandomFloat(m_scaleMin, m_scaleMax);
    }
}

void CSharksuckerGroup::Update(float dt) {
    for (CSharksucker* sucker : m_suckers) sucker->Update(dt);
    if (!m_pSharkFlock) return;
    const std::vector<SharkBoid*>& sharks = m_pSharkFlock->m_sharks;
    // Sized once, at the first update with sharks present. The double bound in the loop below
    // passes over sharks added later, which have no timer.
    if (m_switchTimers.empty()) m_switchTimers.assign(sharks.size(), 0);
    for (size_t i = 0; i < sharks.size() && i < m_switchTimers.size(); ++i) {
        const float hidden = sharks[i]->m_hiddenTime;
        // -1 holds until the shark is wholly in view again: one re-deal per spell out of view.
        if (m_switchTimers[i] >= 0 || hidden == 0) m_switchTimers[i] = hidden;
        // With a switch time of 5, a hidden time of 5.1 triggers the deal and sets the timer to
        // -1. At 5.2 the timer stays at -1, and only a hidden time of 0 starts the count again.
        if (!(m_switchTimers[i] > m_switchTime)) continue;
        // The old riders must be released before the new deal, since AttachToShark takes only free
        // ones. They may be drawn again at once.
        for (CSharksucker* sucker : m_suckers)
            if (sucker->m_pShark == sharks[i]) sucker->Detach();
        AttachToShark(sharks[i]);
        m_switchTimers[i] = -1;
    }
}
