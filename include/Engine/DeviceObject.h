#pragma once
// Base of every renderer object that owns default-pool resources: it registers with the state
// cache and drops those resources when told the device is about to be reset.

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
