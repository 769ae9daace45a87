/*
 * Passes news of a reloaded effect to registered observers and lets observer and manager be
 * destroyed in either order. An observer registers when constructed or copied and deregisters when
 * destroyed; a manager that goes first clears m_pManager in those still listed, so they skip the
 * removal.
 */
#include "Engine/EffectUpdate.h"

#include <algorithm>
#include <vector>


void EffectUpdateManager::AddObserver(EffectUpdateObserver* observer) {
    m_observers.push_back(observer);
    ++m_observerCount;
}

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* observer) {
    // The list drops every entry equal to observer, so the counter falls by the difference in
    // size: 2 for one added twice, 0 for one not listed.
    const size_t before = m_observers.size();
    m_observers.remove(observer);
    m_observerCount -= static_cast<uint32_t>(before - m_observers.size());
}

void EffectUpdateManager::NotifyObservers(const std::shared_ptr<Effect>& effect) {
    // An observer may remove itself (or another) while being told; walk a snapshot and skip
    // the ones that are gone by then.
    const std::vector<EffectUpdateObserver*> snapshot(m_observers.begin(), m_observers.end());
    for (EffectUpdateObserver* observer : snapshot) {
        if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) continue;
        observer->OnEffectUpdate(effect);
    }
}

EffectUpdateManager::~EffectUpdateManager() {
    for (EffectUpdateObserver* observer : m_observers) observer->m_pManager = nullptr;
}

EffectUpdateObserver::EffectUpdateObserver(EffectUpdateManager& manager) : m_pManager(&manager) {
    m_pManager->AddObserver(this);
}

EffectUpdateObserver::EffectUpdateObserver(const EffectUpdateObserver& other) : m_pManager(other.m_pManager) {
    if (m_pManager) m_pManager->AddObserver(this);
}

EffectUpdateObserver::~EffectUpdateObserver() {
    if (m_pManager) m_pManager->RemoveObserver(this);
}
