#pragma once
// Whether this machine draws through OpenGL, for tests that start programs that need it.
#include "common/GlBackend.h"
#include "platform/Direct3D9.h"
#include "platform/Testing.h"

namespace pelagor::test {

// A device of this process draws through OpenGL: the programs a test starts would too.
inline bool OpenGLDrawsHere() {
    GlBackendForTest gl;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS present = {};
    present.Windowed = TRUE;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.BackBufferWidth = present.BackBufferHeight = 16;
    IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &present, &device);
    const bool draws = device && platform::testing::DeviceDrawsPixels(device);
    if (device) device->Release();
    d3d->Release();
    return draws;
}

}  // namespace pelagor::test
