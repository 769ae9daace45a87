#pragma once
// The one holder of a COM reference in the engine: copies share the object (each copy holds a
// reference of its own), the last one out releases it.
#include <utility>

template <class T>
class ComRef {
public:
    ComRef() = default;
    // Shares `object`: takes a reference of its own.
    explicit ComRef(T* object) : m_p(object) {
        if (m_p) m_p->AddRef();
    }
    ComRef(const ComRef& other) : ComRef(other.m_p) {}
    ComRef& operator=(const ComRef& other) {
        ComRef copy(other);
        std::swap(m_p, copy.m_p);
        return *this;
    }
    ~ComRef() { Reset(); }

    T* Get() const { return m_p; }
    // For a call that hands out a new reference through T** (GetSurfaceLevel, Create...): the
    // held one is dropped first, the new one is then owned.
    T** Receive() {
        Reset();
        return &m_p;
    }
    void Reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }

private:
    T* m_p = nullptr;
};
