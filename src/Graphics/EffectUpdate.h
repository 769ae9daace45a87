#pragma once
// Who is told when an effect file was loaded again: materials, the scene, the application.
#include <cstdint>
#include <list>
#include <memory>

class Effect;
class EffectUpdateObserver;

class EffectUpdateManager {
public:
    // Appends the observer (no duplicate check).
    virtual void AddObserver(EffectUpdateObserver* observer);
    // Removes every entry that holds this observer.
    virtual void RemoveObserver(EffectUpdateObserver* observer);
    // Tells each observer, in registration order.
    virtual void NotifyObservers(const std::shared_ptr<Effect>& effect);

    uint32_t GetObserverCount() const { return m_observerCount; }

protected:
    EffectUpdateManager() = default;
    // Never deleted through the base.
    ~EffectUpdateManager() = default;

private:
    std::list<EffectUpdateObserver*> m_observers;
    uint32_t m_observerCount = 0;
};

// Registers itself with the process-wide effect manager for as long as it lives.
class EffectUpdateObserver {
public:
    EffectUpdateObserver();
    EffectUpdateObserver(const EffectUpdateObserver&);
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) { return *this; }
    virtual ~EffectUpdateObserver();

    virtual void OnEffectUpdate(const std::shared_ptr<Effect>& effect) = 0;
};
