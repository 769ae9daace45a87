// Seaweed: the objects "Leaves.txt" names become waving seaweed, each group tuned under
// "Leaves.<group>", drawn farthest first after the scenes.
#include <array>

#include "Engine/StateManager.h"
#include "Product/PelagorApp.h"
#include "ProductValues.h"
#include "Scene/GeomObject.h"

namespace {

// The 27 keys after "Leaves.<group>", in the order of kLeavesDefaults.
const char* const kLeavesKeys[] = {
    ".WaveDistort.X",        ".WaveDistort.Y",        ".WaveDistort.Z",        ".WaveDirX.X",
    ".WaveDirX.Y",           ".WaveDirX.Z",           ".WaveDirX.W",           ".WaveDirY.X",
    ".WaveDirY.Y",           ".WaveDirY.Z",           ".WaveDirY.W",           ".WaveSpeed.X",
    ".WaveSpeed.Y",          ".WaveSpeed.Z",          ".WaveSpeed.W",          ".LightingWaveScale.X",
    ".LightingWaveScale.Y",  ".LightingWaveScale.Z",  ".LightingWaveScale.W",  ".LightingScaleBias.X",
    ".LightingScaleBias.Y",  ".LightingScaleBias.Z",  ".LightingScaleBias.W",  ".WaveFrequency",
    ".Wind.ChangeFrequency", ".Wind.MaxScale",        ".Wind.MinScale",
};
constexpr size_t kLeavesKeyCount = std::size(kLeavesKeys);

// What a group gets when none of its keys holds anything.
const float kLeavesDefaults[kLeavesKeyCount] = {
    1, 1, 1, -0.004f, 0.021f, 0.025f, 0.048f, 0.044f, -0.119f, 0.015f, -0.052f, 1, 1, 1, 1,
    0, 0, 0, 0, 0.2f, 0.7f, 0.2f, 0, 0.02f, 1, 0.5f, 0.1f,
};

D3DXVECTOR4 Lanes(const std::array<float, kLeavesKeyCount>& v, size_t first) {
    return D3DXVECTOR4(v[first], v[first + 1], v[first + 2], v[first + 3]);
}

// 255 from 1 up, 0 from 0 down (and for NaN), rounded between.
DWORD RoundedChannel(float c) {
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return DWORD(c * 255.0f + 0.5f);
}

}  // namespace

void CPelagorApp::InitLeaves() {
    m_pLeavesManager = std::make_unique<LeavesManager>(m_pMainScene);
    // The manager's reader of the groups file, which also makes the seaweed of every group.
    m_pLeavesManager->LoadGroupsFile("Leaves.txt");
    m_LeavesGroups = m_pLeavesManager->GetGroups();
    ApplyLeavesTuning();
}

void CPelagorApp::ApplyLeavesTuning() {
    if (!m_pLeavesManager) return;
    for (const LeavesGroup& group : m_LeavesGroups)
        for (GeomObject* object : group.objects) SetLeavesParameters(m_pLeavesManager.get(), object->GetName(), group);
}

void CPelagorApp::SetLeavesParameters(LeavesManager* manager, const std::string& objectName, const LeavesGroup& group) {
    Leaves* leaves = manager ? manager->FindLeaves(objectName) : nullptr;
    if (!leaves) return;
    const std::string prefix = "Leaves." + group.name;
    std::array<float*, kLeavesKeyCount> keys{};
    std::array<float, kLeavesKeyCount> v{};
    bool allZero = true;
    for (size_t i = 0; i < kLeavesKeyCount; ++i) {
        keys[i] = m_Tuning.GetValuePtr(prefix + kLeavesKeys[i]);
        v[i] = *keys[i];
        allZero = allZero && v[i] == 0.0f;
    }
    // A group without values gets the defaults, in its keys and at once in the seaweed (a flat,
    // dark seaweed until the next change helps nobody).
    if (allZero)
        for (size_t i = 0; i < kLeavesKeyCount; ++i) *keys[i] = v[i] = kLeavesDefaults[i];
    leaves->SetWaveDistortX(D3DXVECTOR4(v[0], v[0], v[0], v[0]));
    leaves->SetWaveDistortY(D3DXVECTOR4(v[1], v[1], v[1], v[1]));
    leaves->SetWaveDistortZ(D3DXVECTOR4(v[2], v[2], v[2], v[2]));
    leaves->SetWaveDirX(Lanes(v, 3));
    leaves->SetWaveDirY(Lanes(v, 7));
    leaves->SetWaveSpeed(Lanes(v, 11));
    leaves->SetLightingWaveScale(Lanes(v, 15));
    leaves->SetLightingScaleBias(Lanes(v, 19));
    leaves->SetWaveFrequency(v[23]);
    leaves->SetWindChangeFrequency(v[24]);
    leaves->SetWindMaxScale(v[25]);
    leaves->SetWindMinScale(v[26]);
}

void CPelagorApp::RenderLeaves() {
    if (!m_pLeavesManager) return;
    CStateManager* states = GetStateManager();
    states->PushStates();
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Read once: later edits of these keys do not reach the seaweed.
    if (!m_bLeavesFogRead) {
        m_bLeavesFogRead = true;
        const auto value = [this](const char* key) { return *m_Tuning.GetValuePtr(key); };
        m_LeavesFog.mode = TruncateToInt32(value("Fog.Mode"));
        m_LeavesFog.density = value("Fog.LeavesDensity");
        m_LeavesFog.start = value("Fog.LinearStart");
        m_LeavesFog.end = value("Fog.LinearEnd");
        m_LeavesFog.color = D3DCOLOR_ARGB(255, RoundedChannel(value("Fog.Color.r")), RoundedChannel(value("Fog.Color.g")),
                                          RoundedChannel(value("Fog.Color.b")));
        m_LeavesFog.unused = 0.0f;
    }
    m_pLeavesManager->SelectShaders(m_LeavesFog);
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    m_pLeavesManager->RenderAll();
    states->PopStates();
}
