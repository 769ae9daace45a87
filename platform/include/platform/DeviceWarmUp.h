#pragma once
// Loading draws every mesh once, so that the driver builds its programs and takes the buffers and
// textures before the first frame. While a DeviceWarmUp lives, the device's draws are drawn for
// real only when their kind is new to it: the shader pair or fixed-function program, the render
// states that change the pipeline, the vertex layout, and the formats of the targets and of the
// textures sampled (a driver builds code per kind; a repeat would only spend time). The buffers
// and textures of every draw still reach the driver. One at a time per device.
#include "platform/Direct3D9.h"

namespace platform {

class DeviceWarmUp {
public:
    explicit DeviceWarmUp(IDirect3DDevice9* device);
    ~DeviceWarmUp();
    DeviceWarmUp(const DeviceWarmUp&) = delete;
    DeviceWarmUp& operator=(const DeviceWarmUp&) = delete;

private:
    IDirect3DDevice9* m_device;
};

}  // namespace platform
