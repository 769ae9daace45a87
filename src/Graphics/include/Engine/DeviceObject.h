#pragma once
// Base of every renderer object that owns default-pool resources: it registers with the state
// cache and drops those resources when told the device is about to be reset.
#include <cstddef>
#include <vector>

class CDeviceObject {
public:
    CDeviceObject();
    virtual ~CDeviceObject();
    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;

    // Release every resource that does not survive a reset and forget it, so that the next use
    // re-creates it. Harmless when nothing is held. Must not create or destroy device objects.
    virtual void OnLostDevice() = 0;
};

// The device objects alive, in registration order, told together that the device goes.
class CDeviceObjectList {
public:
    void Register(CDeviceObject* object) { m_objects.push_back(object); }
    // Every entry of the object.
    void Unregister(CDeviceObject* object);
    void NotifyLost();
    size_t GetCount() const { return m_objects.size(); }

private:
    std::vector<CDeviceObject*> m_objects;
};
