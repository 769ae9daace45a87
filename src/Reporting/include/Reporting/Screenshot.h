#pragma once
// Screenshots: what a monitor shows, saved as a JPEG file.
#include <string>

#include "platform/Direct3D9.h"

// Saves the front buffer (swap chain `adapter` when swapChain is set, else swap chain 0) at the
// display-mode size of `adapter` to fileName, or when fileName is null to
// MakeScreenshotPath(prefix). Returns 0; throws std::invalid_argument for a null device and
// std::runtime_error for every other failure.
int TakeScreenshot(UINT adapter, bool swapChain, IDirect3DDevice9* device, const char* prefix, const char* fileName);

// "<Pictures>\<prefix> Screenshot NN.jpg" with the first number not taken (999 at most; the
// folder is "C:\" when the user has no picture folder).
std::string MakeScreenshotPath(const char* prefix);
