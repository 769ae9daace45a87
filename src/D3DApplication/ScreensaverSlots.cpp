// Operations of the table whose behaviour belongs to other areas of the application (one-time
// initialisation and frame rendering, the loading screen, sounds, the tray). Until each
// area is built here, its operations keep the frame's behaviour or do the least that lets a
// product start, draw and end.
#include <utility>

#include "D3DApplication/ScreensaverApp.h"

void CScreensaverApp::InitSounds() {}

void CScreensaverApp::SetSoundsVolume(int, bool) {}

void CScreensaverApp::FreeSoundLibraries() {}

void CScreensaverApp::UpdateSounds() {}
