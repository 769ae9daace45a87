#include "PlanktonParticleSystem/ParticleSystem.h"

#include "Utils/Log.h"
#include "Utils/TuningControl.h"

CParticleSystem::CParticleSystem() : m_timer(1.0f, 0.0, GetGlobalTimer()) { m_emitter.SetOptions(&m_options); }

CParticleSystem::~CParticleSystem() {
    if (m_pTuning)
        for (Tuning::BindingId id : m_bindings) m_pTuning->Unbind(id);
}

void CParticleSystem::BindTuning(const std::string& prefix, TuningControl* tuning) {
    m_pTuning = tuning;
    m_options.BindTuning(prefix, tuning, &m_bindings);
    m_bindings.push_back(tuning->BindChange(prefix + ".EmitterAreaRadius", [this](float r) { m_emitter.SetAreaRadius(r); }));
    m_bindings.push_back(
        tuning->BindChange(prefix + ".EmitterDispersionRadius", [this](float r) { m_emitter.SetDispersionRadius(r); }));
}

void CParticleSystem::Update(float dt) {
    if (!m_emitter.HasSource() || !GetParticleCamera()) {
        // Nothing to emit around, or no camera to wrap around: the field stays as it is.
        if (!m_saidNoSource)
            LogMessage(GetMainLog(), m_emitter.HasSource() ? "Plankton: no particle camera\n"
                                                           : "Plankton: no emitter object \"bb_Ray01\"\n");
        m_saidNoSource = true;
    } else {
        for (int n = m_emitter.CountNewParticles(dt); n > 0; --n) {
            m_particles.emplace_back(m_emitter.SpawnParticle(), &m_options);
            m_renderer.AddParticle(&m_particles.back());
        }
    }
    for (TParticle& particle : m_particles) particle.Update(dt);
}

void CParticleSystem::UpdateAndRender() {
    Update(float(m_timer.GetDelta()));
    m_renderer.Render();
    RemoveDeadParticles();
}

void CParticleSystem::RemoveDeadParticles() {
    // The renderer lets go of dead records while it fills; a frame it did not draw must not
    // leave it pointing at freed ones.
    m_renderer.DropDeadParticles();
    m_particles.remove_if([](const TParticle& particle) { return particle.dead; });
}
