// One sharksucker: hung on a shark's point or free, and while riding bent with the shark's body
// and rippled by its wave.
#include <algorithm>
#include <cmath>

#include "CreatureUnits.h"
#include "Creatures/Sharksucker.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Utils/TuningControl.h"
#include "TuningValues.h"

namespace {

constexpr float kQuarterTurn = 3.1415927f / 2;

// The bone's local x axis.
D3DXVECTOR3 LocalXAxis(const Object* bone) {
    const D3DXVECTOR3 x(1, 0, 0);
    D3DXVECTOR3 out;
    // Transforming as a normal leaves out the translation, so the result is a direction whatever
    // the bone's position. Its length still carries the bone's scale.
    D3DXVec3TransformNormal(&out, &x, &bone->GetMatrix());
    return out;
}

}  // namespace

CSharksucker::CSharksucker(CSharksuckerGroup* group, Object* root, Object* firstChild, GeomObject* mesh,
                           const std::string& name, Scene* scene)
    : m_pGroup(group), m_pRoot(root), m_pFirstChild(firstChild), m_pMesh(mesh), m_name(name), m_pScene(scene) {
    m_bend.SetMaxRate(1);
    m_bend.SetAcceleration(1);
    m_bend.SetDeceleration(1);
}

void CSharksucker::ReadTuning(TuningControl* tuning) {
    // The keys depend on the name alone, so riders created with the same name share these values.
    const std::string prefix = "SharkFish." + m_name;
    m_sharkSpeedFactor = TuningValue(tuning, 10, prefix + ".SharkSpeedFactor");
    m_sharkSpeedFactorMax = TuningValue(tuning, 5, prefix + ".SharkSpeedFactorMax");
    m_bodyWave.SetWaveSpeed(TuningValue(tuning, 5, prefix + ".Animation.WaveSpeed"));
    m_bodyWave.SetAmplitude(TuningValue(tuning, 0.1f, prefix + ".Animation.Amplitude"));
    m_bodyWave.SetPosFactor(TuningValue(tuning, 0.1f, prefix + ".Animation.PosFactor"));
    m_bodyWave.SetAmplitudePosFactor(TuningValue(tuning, 0.05f, prefix + ".Animation.AmplitudePosFactor"));
}

// An unusable shark or point leaves the rider as it was. m_point indexes the shark's list of
// points, and a set m_pShark marks the rider as taken.
void CSharksucker::AttachTo(SharkBoid* shark, int32_t point) {
    if (!shark || point < 0 || size_t(point) >= shark->m_sharksuckerPoints.size()) return;
    m_pShark = shark;
    m_point = point;
    ShowCreature(m_pMesh, true);
    if (!m_pRoot) return;
    shark->m_sharksuckerPoints[size_t(point)]->Link(m_pRoot);  // also leaves the old parent
    // The old matrix was relative to the former parent. Identity puts the rider exactly on the
    // point until Update sets the scale.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_pRoot->SetMatrix(identity);
}

// The root is hung under the scene's root so that it stays in the scene without following the
// shark. Clearing m_pShark makes the rider free for AttachToShark.
void CSharksucker::Detach() {
    ShowCreature(m_pMesh, false);
    if (m_pRoot) {
        if (Object* parent = m_pRoot->GetParent()) parent->Unlink(m_pRoot);
        if (m_pScene) m_pScene->GetRoot()->Link(m_pRoot);
    }
    m_pShark = nullptr;
    m_point = -1;
}

// Returns the bend for one bone: an angle of 0.6 between the two shark bones, spread over 6 rider
// bones, gives 0.1 each. m_pShark must be set, which Update checks before calling.
float CSharksucker::TargetBend() const {
    const SharkBoid::SharksuckerAttachment* attachment = m_pShark->FindSharksuckerAttachment(m_point);
    const unsigned bones = m_bodyWave.GetBoneCount();
    // A point without its record is never dealt; should one be, the rider keeps straight.
    if (!attachment || !attachment->bone || !attachment->previousBone || bones == 0) return 0;
    const D3DXVECTOR3 u = LocalXAxis(attachment->bone);
    const D3DXVECTOR3 w = LocalXAxis(attachment->previousBone);
    const float angle = AngleBetween(u, w);
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXVECTOR3 n;
    // The angle alone has no sign. The cross product gives (u.y, -u.x, 0), a horizontal vector to
    // one side of u: for u = (1, 0, 0) it is (0, -1, 0). If w lies within a quarter turn of it,
    // the bend is positive, otherwise negative.
    D3DXVec3Cross(&n, &u, &up);
    const float magnitude = angle / float(bones);
    return AngleBetween(n, w) < kQuarterTurn ? magnitude : -magnitude;
}

void CSharksucker::Update(float dt) {
    if (!m_pShark) return;
    // Advances towards the target set in the previous step. The new target takes effect on the
    // next one.
    m_bend.Advance(dt);
    // The wave quickens with the shark but stays capped, and never runs slower than the shark's
    // own animation factor. With a factor of 10 and a cap of 5, a relative speed of 0.3 gives 3
    // and one of 0.8 gives 5. At rest the animation factor remains.
    const float waveScale = std::max(m_pShark->m_animationSpeedFactor,
                                     std::min(m_sharkSpeedFactorMax, m_sharkSpeedFactor * m_pShark->m_relativeSpeed));
    m_bend.SetTarget(TargetBend());
    m_bodyWave.Advance(dt, waveScale);
    if (!m_pRoot) return;
    // The bend turns about the point's own z: the rider curls along the shark's skin.
    D3DXMATRIX p, inverse, bend, tail;
    D3DXMatrixIdentity(&p);
    if (const Object* point = m_pRoot->GetParent()) p = point->GetMatrix();
    // Without its translation the point's matrix only changes the axes, so the bend adds no shift
    // to the bones.
    p._41 = p._42 = p._43 = 0;
    if (!D3DXMatrixInverse(&inverse, nullptr, &p)) D3DXMatrixIdentity(&inverse);
    D3DXMatrixRotationZ(&bend, m_bend.GetValue());
    D3DXMatrixMultiply(&tail, &p, &bend);
    D3DXMatrixMultiply(&tail, &tail, &inverse);
    for (const CFishBodyWave::Bone& bone : m_bodyWave.GetBones()) {
        D3DXMATRIX wave, m;
        D3DXMatrixRotationZ(&wave, bone.angle);
        // With row vectors the leftmost matrix acts first: the wave in the bone's own axes, then
        // the bind pose, then the shared bend. Starting from the bind pose each step keeps errors
        // from building up.
        D3DXMatrixMultiply(&m, &wave, &bone.bind);
        D3DXMatrixMultiply(&m, &m, &tail);
        bone.bone->SetMatrix(m);
    }
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, m_scale, m_scale, m_scale);
    m_pRoot->SetMatrix(scaling);
}
