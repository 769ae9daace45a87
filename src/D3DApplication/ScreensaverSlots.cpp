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

HRESULT CScreensaverApp::OneTimeInit() {
    ApplyTextureFiltering();
    return S_OK;
}

HRESULT CScreensaverApp::Render() {
    if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
        RenderScene();
        m_pd3dDevice->EndScene();
    }
    m_bFirstFrameDrawn = 1;
    return S_OK;
}

int CScreensaverApp::DeleteResources() { return 0; }

void CScreensaverApp::DrawLoadingScreen(unsigned step) { m_nLoadingDone += step; }

int CScreensaverApp::DrawKeyBindings(D3DCOLOR, float, float, float) { return 0; }

int CScreensaverApp::GetOnScreenMessage() { return 0; }

void CScreensaverApp::ShowHelpLines() {}

bool CScreensaverApp::OnKeyOrButton(HWND, UINT, WPARAM, LPARAM) { return false; }

bool CScreensaverApp::OnMouseMove(HWND, UINT, WPARAM, LPARAM) { return false; }

bool CScreensaverApp::OnUserMessage(HWND, UINT, WPARAM, LPARAM) { return false; }

bool CScreensaverApp::OnCameraKey(HWND, UINT, WPARAM, LPARAM) { return false; }

bool CScreensaverApp::ControlTuningEditor(HWND, UINT, WPARAM, LPARAM) { return false; }

void CScreensaverApp::InitSounds() {}

void CScreensaverApp::SetSoundsVolume(int, bool) {}

void CScreensaverApp::FreeSoundLibraries() {}

void CScreensaverApp::UpdateSounds() {}

bool CScreensaverApp::OnKeyCommand(int) { return false; }

void CScreensaverApp::WriteAutorun() {}
