#pragma once
// The engine's small Direct3D utilities: textured screen rectangles, the gamma ramp, textures
// from the packed storage, projection to the screen and the application stopwatch. The drawing
// routines go through the device state cache.
#include "platform/D3DX9.h"

namespace DXUtil {

// Two triangles over the rectangle (pixels), corners shifted half a pixel so texels meet pixels.
// alpha 0..255 goes to the texture factor; source blend D3DBLEND_DESTCOLOR with destination
// D3DBLEND_SRCCOLOR is the doubling multiply, which leaves uncovered parts middle grey. The
// states are put back afterwards.
void DrawTexturedRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, DWORD alpha,
                      D3DBLEND sourceBlend, D3DBLEND destBlend, BOOL blending, D3DCOLOR vertexColor);
// Additive (SRCALPHA, ONE) or ordinary (SRCALPHA, INVSRCALPHA) alpha blending.
void DrawTexturedRectAlpha(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, DWORD alpha,
                           bool additive, BOOL blending, D3DCOLOR vertexColor);
// The whole frame texture over (0, 0)-(width, height), alpha blended; the states stay set.
void DrwaRect(IDirect3DDevice9* device, UINT width, UINT height, IDirect3DBaseTexture9* texture);

// A level function maps a taken ramp entry and the gamma factor to the new entry.
typedef int (*GammaLevelFunction)(WORD entry, float gamma);
int LinearGammaLevel(WORD entry, float gamma);  // (int)(e * g), for g <= 1
int PowerGammaLevel(WORD entry, float gamma);   // (int)(65535 * (e / 65535)^(1 / g)), for g > 1
// Takes the device's ramp at the first call (each entry shifted up a byte), then sets entries 2..255
// of each channel from the level function.
void ApplyGammaRamp(IDirect3DDevice9* device, GammaLevelFunction level, float gamma);

// From the main storage onto the state cache's device, counted as loaded texture memory; null for a
// missing file or an unreadable image.
IDirect3DTexture9* CreateTextureFromStorage(const char* name);
IDirect3DCubeTexture9* CreateCubeTextureFromStorage(const char* name);

// The viewport pixel position of a world point and its clip-space z (not divided by w). A point
// behind the camera comes out mirrored through the centre; the caller decides.
D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& point);

}  // namespace DXUtil

// Application stopwatch commands.
enum AppStopwatchCommand { APPSW_START = 1, APPSW_STOP = 2, APPSW_GETTIME = 5 };
// Start and stop return 0, get time the seconds run (not advancing while stopped); -1 for any
// other command. A start while running is refused (logged) and leaves the time alone.
float AppStopwatch(int command);
