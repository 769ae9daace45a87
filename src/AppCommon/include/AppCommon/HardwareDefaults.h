#pragma once
// The graphics quality and full-screen mode a machine gets before anything is stored: one rule
// for the renderer and the settings program.
#include "platform/Win32.h"

class Node;

struct HardwareFacts {
    UINT64 videoMemoryBytes = 0;  // local video memory; 0 when unknown
    int pixelShader = 0;          // major * 10 + minor; 0 before the capabilities are read
    DWORD vendorId = 0;
    DWORD maxTextureWidth = 0;
};

struct HardwareDefaults {
    int graphicsQuality = 0;
    int useDesktopRes = 0;
    int modeWidth = 800;
    int modeHeight = 600;
    int modeFormat = 22;  // D3DFMT_X8R8G8B8; 23 (R5G6B5) on very small cards
};

// Pixel shader version as major * 10 + minor (2.0 gives 20).
int PixelShaderNumber(DWORD pixelShaderVersion);
HardwareDefaults ChooseHardwareDefaults(const HardwareFacts& facts);
// Writes "GraphicsQuality", "UseDesktopRes", "ModeWidth", "ModeHeight" and "ModeFormat".
void WriteHardwareDefaults(Node& settings, const HardwareDefaults& defaults);
// The display driver's total video memory in bytes; 0 when DirectDraw cannot tell.
UINT64 GetDirectDrawVideoMemory();
