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
    EffectUpdateManager(const EffectUpdateManager&) = delete;
    EffectUpdateManager& operator=(const EffectUpdateManager&) = delete;
    // Never deleted through the base. Observers still registered forget the manager.
    ~EffectUpdateManager();

private:
    std::list<EffectUpdateObserver*> m_observers;
    uint32_t m_observerCount = 0;
};

// Registered with the manager it is given for as long as both live; a copy registers with the
// same manager.
class EffectUpdateObserver {
public:
    explicit EffectUpdateObserver(EffectUpdateManager& manager);
    EffectUpdateObserver(const EffectUpdateObserver& other);
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) { return *this; }
    virtual ~EffectUpdateObserver();

    virtual void OnEffectUpdate(const std::shared_ptr<Effect>& effect) = 0;
    // Null once the manager is gone.
    EffectUpdateManager* GetManager() const { return m_pManager; }

private:
    friend class EffectUpdateManager;
    EffectUpdateManager* m_pManager;
};

// The process-wide effect manager as its observers see it (made on first use).
EffectUpdateManager& GetEffectUpdateManager();
// Deletes the effect manager with its effects now, before the device goes (the application's
// clean-up); a later use makes a new one.
void DeleteEffectManager();
