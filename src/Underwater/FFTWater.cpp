// The water as a whole: construction, the spectrum it owns or borrows, its parameters, the
// fall-back initialisation and the per-frame order.
#include "Underwater/FFTWater.h"

#include <cfloat>

#include "Engine/ManagedBuffer.h"
#include "Engine/StateManager.h"
#include "Utils/Log.h"
#include "WaterTransform.h"

CFFTWater::CFFTWater(CStateManager* stateManager, int32_t N)
    : m_timer(1.0f, 0.0, GetGlobalTimer()),
      m_pStateManager(stateManager),
      m_pDevice(stateManager ? stateManager->GetDevice() : nullptr),
      m_N(N) {
    D3DXMatrixIdentity(&m_world);
}

CFFTWater::~CFFTWater() {
    if (!m_spectrumBorrowed) delete m_pSpectrum;
}

// The water owns the spectrum made here and frees it at the next replacement or in the destructor.
// The lattice is m_N by m_N, so the random order covers m_N * m_N cells: m_N = 16 gives 256.
void CFFTWater::CreateSpectrum(float A, float S, const float wind[2], const std::string& fileName) {
    // Checked before anything changes: the spectrum would size its vectors from the lattice.
    if (m_N < 1 || m_N > kMaxLattice) {
        LogMessage(GetMainLog(), "ErrorIntolerableSize in  CFFTWater::CRandomOrderGenerator::CRandomOrderGenerator \n");
        throw CRandomOrderGenerator::ErrorIntolerableSize();
    }
    if (!m_spectrumBorrowed) delete m_pSpectrum;
    // Cleared before the new one is built: if that constructor throws, the destructor would
    // otherwise delete the old spectrum a second time.
    m_pSpectrum = nullptr;
    m_pSpectrum = new CSpectrum(m_N, wind, S, fileName, A);
    m_spectrumMade = true;
    m_spectrumBorrowed = false;
    ResizeCrestMaps();
    m_pRandomOrder.reset();
    m_pRandomOrder = std::make_unique<CRandomOrderGenerator>(m_N * m_N);
}

// The caller keeps ownership: the water neither deletes nor advances this spectrum, so its owner
// must do both and keep it alive while it is set here.
void CFFTWater::SetSpectrum(CSpectrum* spectrum) {
    if (!m_spectrumBorrowed) delete m_pSpectrum;
    m_pSpectrum = spectrum;
    m_spectrumMade = true;
    m_spectrumBorrowed = true;
    ResizeCrestMaps();
    m_pRandomOrder.reset();
    m_pRandomOrder = std::make_unique<CRandomOrderGenerator>(m_N * m_N);
}

void CFFTWater::SetChopping(float chopping) {
    if (m_pSpectrum) m_pSpectrum->SetChopping(chopping);
}

void CFFTWater::SetSpeed(float speed) {
    if (m_pSpectrum) m_pSpectrum->SetSpeed(speed);
}

// Besides the origin, a call puts m_H, the cell length and both radii back to these fixed values.
void CFFTWater::SetLocation(const float origin[2]) {
    m_H = 1.0f;
    m_cellLength = 1.0f;
    m_origin[0] = origin[0];
    m_origin[1] = origin[1];
    m_MinStabRadius = 1.0f;
    m_MaxStabRadius = 2.0f;
    m_locationSet = true;
}

void CFFTWater::GetOrigin(float out[2]) const {
    out[0] = m_origin[0];
    out[1] = m_origin[1];
}

// Each part has its own flag, so a caller may set up some parts and leave the rest to these
// defaults.
void CFFTWater::EnsureInit() {
    if (!m_meshMade) {
        SetGridHoops({16}, false);
        LogMessage(GetMainLog(), "GridHoopThicks not init (CFFTWater) \n");
    }
    if (!m_spectrumMade) {
        const float wind[2] = {30.0f, 10.0f};
        CreateSpectrum(0.0f, 180.0f, wind, "nullname");
        LogMessage(GetMainLog(), "grid not init (CFFTWater) \n");
    }
    if (!m_locationSet) {
        const float origin[2] = {0.0f, 0.0f};
        SetLocation(origin);
        LogMessage(GetMainLog(), "location not init (CFFTWater) \n");
    }
}

// The vertices come last, after the spectrum and the crest maps have moved on. Crest time is
// passed in steps: a delta of 0.1 with a step of 0.05 gives 2.
void CFFTWater::Update() {
    if (!m_pSpectrum || !m_meshMade) return;
    if (!m_spectrumBorrowed) m_pSpectrum->Advance();
    m_timer.GetTime();
    UpdateCrestMaps(float(m_timer.GetDelta() / double(m_crestTimeStep)));
    UpdateVertices();
}

bool CFFTWater::SaveSpectrum(const char* fileName) const {
    if (m_pSpectrum) return m_pSpectrum->Save(fileName);
    LogMessage(GetMainLog(), "Error: Unable to save spectrum file\n");
    return false;
}
