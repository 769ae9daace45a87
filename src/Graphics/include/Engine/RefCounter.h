#pragma once
// Intrusive reference count of the scene's shared objects (meshes, software meshes, managed
// textures). Holders add one when they keep a pointer and release it when they drop it; the
// release that takes the count from 1 to 0 deletes the object. Main thread only: not atomic.
#include <cstdint>

class RefCounter {
public:
    RefCounter() = default;
    // A copy is a new object: nobody holds it yet.
    RefCounter(const RefCounter&) : m_refCount(0) {}
    // Assignment copies the object's contents, never who holds it.
    RefCounter& operator=(const RefCounter&) { return *this; }
    virtual ~RefCounter() = default;

    void AddRef() { ++m_refCount; }
    void Release() {
        if (--m_refCount == 0) delete this;
    }
    int32_t GetRefCount() const { return m_refCount; }

private:
    int32_t m_refCount = 0;
};

// Lets boost::intrusive_ptr hold any RefCounter heir.
inline void intrusive_ptr_add_ref(RefCounter* object) { object->AddRef(); }
inline void intrusive_ptr_release(RefCounter* object) { object->Release(); }
