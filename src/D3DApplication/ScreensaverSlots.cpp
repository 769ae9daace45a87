// Operations of the table whose behaviour belongs to other areas of the application (one-time
// initialisation and frame rendering, the loading screen, input, sounds, the tray). Until each
// area is built here, its operations keep the frame's behaviour or do the least that lets a
// product start, draw and end.
#include <utility>

#include "D3DApplication/ScreensaverApp.h"

LRESULT CScreensaverApp::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CD3DApplication::WindowProc(hwnd, msg, wParam, lParam);
}

void CScreensaverApp::PollInstanceEvents() {}

bool CScreensaverApp::OnKeyOrButton(HWND, UINT, WPARAM, LPARAM) { return false; }

bool CScreensaverApp::OnMouseMove(HWND, UINT, WPARAM, LPARAM) { return false; }

bool CScreensaverApp::OnUserMessage(HWND, UINT, WPARAM, LPARAM) { return false; }

bool CScreensaverApp::OnCameraKey(HWND, UINT, WPARAM, LPARAM) { return false; }

bool CScreensaverApp::ControlTuningEditor(HWND, UINT, WPARAM, LPARAM) { return false; }

bool CScreensaverApp::OnKeyCommand(int) { return false; }

void CScreensaverApp::WriteAutorun() {}
