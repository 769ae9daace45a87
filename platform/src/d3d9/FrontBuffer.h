#pragma once
// What a present does with a swap chain's front buffer, shared by the device and its other chains:
// the back buffer goes onto the front buffer (in the back end where it can, else through memory)
// and into the chain's desktop window when one is shown.
#include "d3d9/DrawBackend.h"
#include "platform/Displays.h"

namespace platform::d3d9 {

// A black front buffer the size of the display (the back end forgets its copy).
void ResetFront(DrawBackend& backend, FrontBuffer& front, const VirtualDisplay& display);
// Shows the back buffer on the front buffer and in hwnd's desktop window. A chain whose swap
// effect keeps no back buffer contents (`discards`) may have its back buffer flipped with the front.
void PresentFront(DrawBackend& backend, FrontBuffer& front, Surface& backBuffer, HWND window,
                  UINT presentationInterval, bool discards);
// Copies the front buffer into a system-memory or scratch A8R8G8B8 surface of its size (a lost device
// refuses once the arguments are right).
HRESULT CopyFront(DrawBackend& backend, FrontBuffer& front, IDirect3DSurface9* dest, bool lost);

}  // namespace platform::d3d9
