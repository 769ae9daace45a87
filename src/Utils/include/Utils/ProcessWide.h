#pragma once
// The one pattern for process-wide objects (the log, the main storage, the tuning tree, the
// state cache, the managers, ...):
//   - created on first use by ProcessWide<T>::Get() (T needs a default constructor reachable
//     by ProcessWide<T>: make it public or befriend ProcessWide<T>);
//   - destroyed at exit in the reverse order of creation, so an object made later (which may
//     use an earlier one in its destructor) goes first;
//   - tests reset them through Utils/ProcessWideTesting.h, never production code.
// A subsystem keeps its own accessor name (GetMainStorage(), GetStateManager(), ...) as a thin
// forwarder to ProcessWide<T>::Get().
#include <atomic>
#include <mutex>

namespace ProcessWideDetail {
// Adds a destroyer to the exit list (registering the exit hook on first use).
void Register(void (*destroy)());
// Removes it again (the object was reset by a test).
void Unregister(void (*destroy)());
std::recursive_mutex& CreationLock();
}  // namespace ProcessWideDetail

template <class T>
class ProcessWide {
public:
    static T& Get() {
        if (T* existing = s_pInstance.load(std::memory_order_acquire)) return *existing;
        std::lock_guard<std::recursive_mutex> lock(ProcessWideDetail::CreationLock());
        T* instance = s_pInstance.load(std::memory_order_relaxed);
        if (!instance) {
            instance = new T();
            s_pInstance.store(instance, std::memory_order_release);
            ProcessWideDetail::Register(&Destroy);
        }
        return *instance;
    }
    // The instance if it exists, without creating it.
    static T* Peek() { return s_pInstance.load(std::memory_order_acquire); }
    // Destroys the instance now, for a clean-up that must run before exit (the device's managers
    // go before the device); the next Get() makes a fresh one.
    static void Delete() {
        std::lock_guard<std::recursive_mutex> lock(ProcessWideDetail::CreationLock());
        if (!Peek()) return;
        ProcessWideDetail::Unregister(&Destroy);
        Destroy();
    }

private:
    template <class U>
    friend void ResetProcessWide();
    static void Destroy() {
        delete s_pInstance.exchange(nullptr, std::memory_order_acq_rel);
    }
    static inline std::atomic<T*> s_pInstance{nullptr};
};
