// The product's side of the sea's creatures: the quality and camera mode from the settings, the
// frame's time and camera handed to them, and the tracking camera's view of the sharks.
#include "Creatures/BoidFlock.h"
#include "Creatures/SharkBoid.h"
#include "Product/PelagorApp.h"
#include "Scene/Scene.h"

namespace {

int CreatureQuality(Node& settings) { return settings.Get("GraphicsQuality").AsInt(); }

}  // namespace

void CPelagorApp::InitSharkFlock() {
    m_Creatures.InitSharkFlock(CreatureQuality(m_Settings), m_bStaticCamera);
    // Without sharks the tracker keeps no target (and its camera's view).
    if (!m_bStaticCamera) m_CameraTracker.SetCandidates(&m_SharkCandidates);
    m_CameraTracker.Update(0.001f);
}

void CPelagorApp::CreateSharkClones() { m_Creatures.CreateSharkClones(); }

void CPelagorApp::CreateSharkObstacles() { m_Creatures.CreateSharkObstacles(m_bStaticCamera); }

void CPelagorApp::ReadSharkTuning() { m_Creatures.ReadSharkTuning(CreatureQuality(m_Settings)); }

void CPelagorApp::UpdateSharkFlock() {
    m_Creatures.UpdateSharkFlock(float(m_Timer.GetDelta()), m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr);
}

size_t CPelagorApp::SharkCandidates::GetCount() const { return m_pFlock->m_sharks.size(); }

const void* CPelagorApp::SharkCandidates::GetIdentity(size_t index) const { return m_pFlock->m_sharks[index]; }

D3DXVECTOR3 CPelagorApp::SharkCandidates::GetPosition(size_t index) const {
    return m_pFlock->m_sharks[index]->m_position;
}

bool CPelagorApp::GenerateBoids(const std::string& name) {
    return m_Creatures.GenerateBoids(name, CreatureQuality(m_Settings));
}

void CPelagorApp::InitBoids() {
    // The schools take a while to build at the highest quality (most of it cloning): a close
    // must not wait for them.
    m_Creatures.InitBoids(CreatureQuality(m_Settings), [this] { EndIfClosedWhileLoading(); });
}

void CPelagorApp::ReadBoidsTuning() { m_Creatures.ReadBoidsTuning(); }

void CPelagorApp::UpdateBoids() { m_Creatures.UpdateBoids(); }

void CPelagorApp::InitSharkFishes() { m_Creatures.InitSharkFishes(CreatureQuality(m_Settings)); }

void CPelagorApp::InitPilotFishes() { m_Creatures.InitPilotFishes(CreatureQuality(m_Settings)); }

void CPelagorApp::ReadPilotFishTuning() { m_Creatures.ReadPilotFishTuning(); }

void CPelagorApp::ReadSharksuckerTuning() { m_Creatures.ReadSharksuckerTuning(); }
