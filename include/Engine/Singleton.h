#pragma once
// A process-wide instance of T created on first use and deleted at exit.
#include <cstdlib>

template <class T>
class singleton {
public:
    static T* Instance() {
        if (!s_pInstance) {
            s_pInstance = new T;
            static const bool registered = (std::atexit(&singleton::DestroyInstance), true);
            (void)registered;
        }
        return s_pInstance;
    }
    // Deletes the instance now (exit, and tests that need a fresh one); the next use makes another.
    static void DestroyInstance() {
        T* instance = s_pInstance;
        s_pInstance = nullptr;
        delete instance;
    }

protected:
    singleton() = default;
    ~singleton() = default;

private:
    static inline T* s_pInstance = nullptr;
};
