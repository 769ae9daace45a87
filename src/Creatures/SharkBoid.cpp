// A shark's body: the bones it finds by name, the modifiers it hangs on them and its tail bend.
#include "Creatures/SharkBoid.h"

#include <algorithm>
#include <cstdio>

#include "Creatures/SharkFlock.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/RandomFloat.h"
#include "Utils/TuningControl.h"

namespace {

D3DXMATRIX IdentityMatrix() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// rand() / 32767: the draws of the body set-up, each in [0, 1].
float Draw01() { return float(rand()) / 32767.0f; }

// Two-digit patterns pad with a zero, so k = 7 gives "07". Text past 63 characters would be cut
// off, never written beyond the buffer.
std::string Numbered(const char* format, int k) {
    char text[64];
    std::snprintf(text, sizeof text, format, k);
    return text;
}

}  // namespace

// No bone is looked up here: FindBones and then SetupBodyModifiers finish the shark. The random
// position lasts only until SetupBodyModifiers replaces it, while the random time and heading stay
// as the shark's own start.
SharkBoid::SharkBoid(SharkFlock* flock, Object* root, Object* rootChild, GeomObject* mesh, const std::string& name)
    : m_pFlock(flock), m_pRoot(root), m_pRootChild(rootChild), m_pMesh(mesh), m_name(name) {
    m_time = RandomFloat(0, 1000);
    m_position.x = RandomFloat(-1, 1);
    m_position.y = RandomFloat(-1, 1);
    m_position.z = RandomFloat(-1, 1);
    D3DXVECTOR3 heading(RandomFloat(-1, 1), RandomFloat(-1, 1), RandomFloat(-1, 1));
    // Three zero draws would have no direction to normalise, so the x axis stands in and the
    // heading keeps length 1.
    if (D3DXVec3LengthSq(&heading) == 0) heading = D3DXVECTOR3(1, 0, 0);
    D3DXVec3Normalize(&m_heading, &heading);
    m_lowerJawBase = m_upperJawBase = IdentityMatrix();
    m_lowerTailLobe = {nullptr, IdentityMatrix()};
    // The path fills as the shark swims: the body keeps its rest pose until it is long enough.
    m_trajectory.set_capacity(kTrajectoryCapacity);
    m_trajectoryFunctor.SetTrajectory(&m_trajectory);
}

// The bound callbacks hold raw pointers to this shark's noise members and eye modifiers, so they
// are unbound here, before the members are destroyed. Both lists are released through the one
// m_pTuning, so FindBones and SetupBodyModifiers must be given the same control, and it must
// outlive the shark.
SharkBoid::~SharkBoid() {
    if (!m_pTuning) return;
    for (Tuning::BindingId id : m_bindings) m_pTuning->Unbind(id);
    for (Tuning::BindingId id : m_eyeBindings) m_pTuning->Unbind(id);
}

// The full name is shark name, bone, then clone suffix: bone "Bone_Body03" with m_clone 2 ends in
// "Bone_Body03_2". A negative m_clone means the original, which has no suffix, while 0 already
// gives "_0". The result is null without a scene.
Object* SharkBoid::FindPart(Scene* scene, const std::string& bone) const {
    const std::string suffix = m_clone < 0 ? "" : "_" + std::to_string(m_clone);
    return scene ? scene->FindObject(m_name + bone + suffix) : nullptr;
}

// A missing bone is logged once per shark, even when several finders ask for it, as they do for
// "Bone_Head02" and "Bone_UTale03". Callers still get null and must cope with it.
Object* SharkBoid::FindNeededPart(Scene* scene, const std::string& bone) const {
    Object* object = FindPart(scene, bone);
    if (!object && std::find(m_missingReported.begin(), m_missingReported.end(), bone) == m_missingReported.end()) {
        m_missingReported.push_back(bone);
        const std::string suffix = m_clone < 0 ? "" : "_" + std::to_string(m_clone);
        LogMessage(GetMainLog(), "Shark \"%s\": no bone \"%s\", that part is left out\n", (m_name + suffix).c_str(),
                   (m_name + bone + suffix).c_str());
    }
    return object;
}

void SharkBoid::FindBones(TuningControl* tuning, Scene* scene, int clone) {
    // The clone number has to be set before the first lookup, because FindPart builds its suffix
    // from it. The attachments come after the main bones, the points and the body bones, since
    // they are built from all three. The finders append to their lists, so this expects to run
    // once per shark.
    m_clone = clone;
    FindMainBones(scene);
    FindSharksuckerPoints(scene);
    FindBodyBones(scene);
    BuildSharksuckerAttachments();
    FindObstacleBones(scene);
    FindTailBones(scene);
    SetupEyes(tuning, scene);
}

void SharkBoid::FindMainBones(Scene* scene) {
    m_pHeadBone1 = FindNeededPart(scene, "Bone_Head01");
    m_pHeadBone2 = FindNeededPart(scene, "Bone_Head02");
    m_pLeftFinBone = FindNeededPart(scene, "Bone_LHand01");
    m_pRightFinBone = FindNeededPart(scene, "Bone_RHand01");
    m_pUpperFinBone = FindNeededPart(scene, "Bone_Spin01");
    m_pLowerJawBone = FindNeededPart(scene, "Bone_Jaw01");
    // The upper jaw has no bone of its own here: opening it turns the second head bone.
    m_pUpperJawBone = m_pHeadBone2;
    // The rest matrices are kept so that UpdateJaws can build each pose from rest instead of
    // adding turn upon turn.
    if (m_pLowerJawBone) m_lowerJawBase = m_pLowerJawBone->GetMatrix();
    if (m_pHeadBone2) m_upperJawBase = m_pHeadBone2->GetMatrix();
}

void SharkBoid::FindSharksuckerPoints(Scene* scene) {
    // Numbers run from 01 without gaps, and the first one missing ends the list. FindPart is used
    // because running out of points is the normal end and should not be logged.
    for (int k = 1;; ++k) {
        Object* point = FindPart(scene, Numbered("_SharksuckerPoint%02i", k));
        if (!point) break;
        m_sharksuckerPoints.push_back(point);
    }
}

void SharkBoid::FindBodyBones(Scene* scene) {
    // The clone's suffix comes from FindPart, which gives "Bone_Body%02i_%d" for clones.
    for (int k = 1;; ++k) {
        Object* bone = FindPart(scene, Numbered("Bone_Body%02i", k));
        if (!bone) break;
        m_bodyBones.push_back(bone);
    }
}

// Links each sucker point to the bone it hangs on, that bone's two neighbours along the body and
// its world offset from the bone at this moment. Only inner bones of the chain qualify: with two
// head bones and three body bones the chain has five entries, and a parent can match entries 1 to
// 3.
void SharkBoid::BuildSharksuckerAttachments() {
    std::vector<Object*> chain;
    for (Object* bone : {m_pHeadBone2, m_pHeadBone1})
        if (bone) chain.push_back(bone);
    // The chain must run from the head towards the tail, because neighbours are taken by position:
    // at + 1 is nearer the tail, at - 1 nearer the head.
    chain.insert(chain.end(), m_bodyBones.begin(), m_bodyBones.end());
    // Fewer than three bones leave none with a neighbour on both sides, and an empty chain would
    // make the search range below invalid.
    if (chain.size() < 3) return;
    for (size_t i = 0; i < m_sharksuckerPoints.size(); ++i) {
        Object* point = m_sharksuckerPoints[i];
        Object* parent = point->GetParent();
        const auto at = std::find(chain.begin() + 1, chain.end() - 1, parent);
        // The search stops before the last bone, so "not found" is chain.end() - 1 and not
        // chain.end().
        if (!parent || at == chain.end() - 1) continue;
        // Points without a record leave gaps, so each record keeps its point's index.
        m_sharksuckerAttachments.push_back(
            {*at, *(at + 1), *(at - 1), *point->GetWorldPosition() - *(*at)->GetWorldPosition(), int32_t(i)});
    }
}

void SharkBoid::FindObstacleBones(Scene* scene) {
    static const char* const kNames[] = {"Bone_Body05", "Bone_Body03",  "Bone_Body02",  "Bone_Body01", "Bone_Head02",
                                         "Bone_Spin02", "Bone_RHand02", "Bone_LHand02", "Bone_UTale03"};
    for (const char* name : kNames) {
        // A missing bone would be a sphere at the origin for the fish to dodge: it gets no entry.
        if (Object* bone = FindNeededPart(scene, name)) m_obstacleBones.push_back({bone, 0, 0, {0, 0, 0}});
    }
}

void SharkBoid::FindTailBones(Scene* scene) {
    auto tailBone = [&](const char* name) {
        Object* bone = FindNeededPart(scene, name);
        return TailBone{bone, bone ? bone->GetMatrix() : IdentityMatrix()};
    };
    // A missing tail bone still takes its slot, with a null bone and an identity matrix, because
    // BendTail's factor depends on the position in this list.
    for (const char* name : {"Bone_UTale01", "Bone_UTale02", "Bone_UTale03"}) m_tailBones.push_back(tailBone(name));
    m_lowerTailLobe = tailBone("Bone_DTale01");
}

void SharkBoid::SetupEyes(TuningControl* tuning, Scene* scene) {
    Object* left = FindPart(scene, "EyeLeft01");
    Object* right = FindPart(scene, "EyeRight01");
    // Both eyes and a tuning control are needed. Otherwise nothing changes, and an earlier pair
    // stays as it was.
    if (!left || !right || !tuning) return;
    m_pTuning = tuning;
    // A previous pair leaves its eyes and its bindings before it goes.
    for (Tuning::BindingId id : m_eyeBindings) tuning->Unbind(id);
    m_eyeBindings.clear();
    if (m_pLeftEyeModifier) left->RemoveModifier(m_pLeftEyeModifier.get());
    if (m_pRightEyeModifier) right->RemoveModifier(m_pRightEyeModifier.get());
    m_pLeftEyeModifier = std::make_unique<CRandomRotationModifier>();
    m_pRightEyeModifier = std::make_unique<CRandomRotationModifier>();
    tuning->GetValue(0.2f, "Sharkss.Parts.EyeRotation.Time.To");
    tuning->GetValue(0.7f, "Sharkss.Parts.EyeRotation.Time.From");
    tuning->GetValue(0.33f, "Sharkss.Parts.EyeRotation.AngleLim.y");
    tuning->GetValue(0.1f, "Sharkss.Parts.EyeRotation.AngleLim.x");
    // Each callback captures its eye's raw pointer. These ids are kept apart from m_bindings so
    // that they can be dropped when the pair is replaced.
    for (CRandomRotationModifier* eye : {m_pLeftEyeModifier.get(), m_pRightEyeModifier.get()})
        m_eyeBindings.push_back(tuning->BindChange5(
            "Sharkss.Parts.EyeRotation.AngleLim.x", "Sharkss.Parts.EyeRotation.AngleLim.y",
            "Sharkss.Parts.EyeRotation.AngleLim.z", "Sharkss.Parts.EyeRotation.Time.From",
            "Sharkss.Parts.EyeRotation.Time.To",
            [eye](float x, float y, float z, float from, float to) { eye->SetParameters({x, y, z}, from, to); }));
    left->AddModifier(m_pLeftEyeModifier.get());
    right->AddModifier(m_pRightEyeModifier.get());
}

// The prefix must end with its dot, as the key is plain concatenation: "Sharkss.Parts.PlavnikUp."
// becomes "Sharkss.Parts.PlavnikUp.Strength.x". The noise object must live until the destructor
// unbinds the ids stored here.
void SharkBoid::BindFinNoise(TuningControl* tuning, const std::string& prefix, CNoiseRotation* noise) {
    m_bindings.push_back(tuning->BindChange3(prefix + "Strength.x", prefix + "Strength.y", prefix + "Strength.z",
                                             [noise](float x, float y, float z) { noise->SetStrength(x, y, z); }));
    m_bindings.push_back(tuning->BindChange3(prefix + "Frequency.x", prefix + "Frequency.y", prefix + "Frequency.z",
                                             [noise](float x, float y, float z) { noise->SetFrequency(x, y, z); }));
}

// Runs after FindBones, whose bones receive the modifiers here. Bones that were not found are
// skipped.
void SharkBoid::SetupBodyModifiers(TuningControl* tuning, Scene*, int level) {
    m_level = level;
    m_position = D3DXVECTOR3(0, 0, 0);
    if (m_pMesh) m_pMesh->PrepareSkinning();
    if (m_pRoot) m_pRoot->Update();

    m_pBodyModifier = std::make_shared<CFishBodyModifier>();
    m_pBodyModifier->SetTrajectory(&m_trajectoryFunctor);
    // All body bones share one modifier, and the order they are added in is their order along the
    // body, which BendTail counts on.
    for (Object* bone : m_bodyBones) {
        m_pBodyModifier->AddBone(bone);
        bone->AddModifier(m_pBodyModifier.get());
    }

    if (tuning) {
        m_pTuning = tuning;
        BindFinNoise(tuning, "Sharkss.Parts.PlavnikDown.", &m_leftFinNoise);
        BindFinNoise(tuning, "Sharkss.Parts.PlavnikDown.", &m_rightFinNoise);
        BindFinNoise(tuning, "Sharkss.Parts.PlavnikUp.", &m_upperFinNoise);
    }
    // Each fin's axes start at phases of their own, so the two lower fins never move in step.
    for (CNoiseRotation* fin : {&m_leftFinNoise, &m_rightFinNoise, &m_upperFinNoise}) {
        // Separate declarations fix the order of the draws; as call arguments their order would be
        // unspecified. Each offset lies in [0, 10].
        const float r1 = Draw01(), r2 = Draw01(), r3 = Draw01();
        fin->SetOffset(10 * r3, 10 * r2, 10 * r1);
    }
    if (m_pLeftFinBone) m_pLeftFinBone->AddModifier(&m_leftFinNoise);
    if (m_pRightFinBone) m_pRightFinBone->AddModifier(&m_rightFinNoise);
    if (m_pUpperFinBone) m_pUpperFinBone->AddModifier(&m_upperFinNoise);

    // Unlike the fins, both head bones get the same three offsets.
    const float r1 = Draw01(), r2 = Draw01(), r3 = Draw01();
    m_headNoise1.SetOffset(10 * r3, 10 * r2, 10 * r1);
    m_headNoise2.SetOffset(10 * r3, 10 * r2, 10 * r1);
    if (m_pHeadBone1) m_pHeadBone1->AddModifier(&m_headNoise1);
    if (m_pHeadBone2) m_pHeadBone2->AddModifier(&m_headNoise2);

    if (m_pFlock) {
        // The start is spread evenly over the area's x and y extent around its centre: centre 5
        // and size 4 give 3 to 7. z stays 0, and without a flock the shark starts at the origin.
        const D3DXVECTOR3& at = m_pFlock->m_areaPosition;
        const D3DXVECTOR3& size = m_pFlock->m_areaDimension;
        m_position.x = at.x - size.x / 2 + size.x * Draw01();
        m_position.y = at.y - size.y / 2 + size.y * Draw01();
    }
}

// Carries the bend of the next-to-last body record on into the tail. Each matrix is rebuilt from
// its rest pose, so repeated calls do not accumulate.
void SharkBoid::BendTail() {
    if (!m_pBodyModifier) return;
    const auto& records = m_pBodyModifier->GetBones();
    const size_t n = records.size();
    if (n <= 2) return;
    const float b = records[n - 2].bend;
    const float d = float(double(m_animationSpeedFactor) * -0.2 * double(m_pBodyModifier->GetBendFactor()));
    float e = 1.2f;
    for (TailBone& tail : m_tailBones) {
        if (tail.bone) {
            D3DXMATRIX turn, local;
            D3DXMatrixRotationY(&turn, d * b * e);
            D3DXMatrixMultiply(&local, &turn, &tail.baseMatrix);
            tail.bone->SetMatrix(local);
        }
        // The factor is squared, not scaled by a constant: 1.2, 1.44, then 2.0736. With d = -0.2
        // and b = 0.5 the three bones turn by -0.12, -0.144 and about -0.207 radians, and the
        // lower lobe by +0.1.
        e *= e;
    }
    if (m_lowerTailLobe.bone) {
        D3DXMATRIX turn, local;
        D3DXMatrixRotationY(&turn, -b * d);
        // The order is reversed from the loop above: here the turn follows the rest matrix, so it
        // acts about the parent's axes and swings the bone's offset too.
        D3DXMatrixMultiply(&local, &m_lowerTailLobe.baseMatrix, &turn);
        m_lowerTailLobe.bone->SetMatrix(local);
    }
}

// The argument is the zero-based index in m_sharksuckerPoints, so "_SharksuckerPoint01" is 0. Null
// means the point exists without a record or the index is unknown.
const SharkBoid::SharksuckerAttachment* SharkBoid::FindSharksuckerAttachment(int32_t point) const {
    for (const SharksuckerAttachment& attachment : m_sharksuckerAttachments)
        if (attachment.point == point) return &attachment;
    return nullptr;
}

// The index counts the bones actually found, so a missing one shifts those after it. Past the end
// the caller gets a static entry with a null bone and must check for that.
const SharkBoid::ObstacleBone& SharkBoid::GetObstacleBone(unsigned index) const {
    static const ObstacleBone kNone{nullptr, 0, 0, {0, 0, 0}};
    return index < m_obstacleBones.size() ? m_obstacleBones[index] : kNone;
}
