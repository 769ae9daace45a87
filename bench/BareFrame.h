#pragma once
// The least a frame does on the device: the reference the frame benchmarks divide by.
#include "platform/Direct3D9.h"

inline void BareFrame(IDirect3DDevice9* device) {
    device->TestCooperativeLevel();
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}
