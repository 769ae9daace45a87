// What the user's keys and mouse do, the key commands, and the window messages of the application:
// the tray's commands, a change of desktop composition and the settings program's reload notice.
#include <exception>
#include <string>

#include "Reporting/ReportingServices.h"
#include "Screensaver/ScreensaverApp.h"
#include "Scene/Camera.h"
#include "Scene/ControlledCamera.h"
#include "Scene/DirectInputMouse.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"
#include "platform/WindowMessages.h"

namespace {

// The top bit of a key state means "down" and the lowest is only the toggle, so the mask must
// leave the low bits out. Either Ctrl key is enough.
bool CtrlHeld() { return ((GetKeyState(VK_LCONTROL) | GetKeyState(VK_RCONTROL)) & 0xF000) != 0; }

// Whether an edit on the tuning panel is not in its file yet.
bool HasUnsavedValues(const TuningControl::CBranch& branch) {
    // Checks the leaves of this branch, then goes down into its children, and stops at the first
    // changed value.
    for (const auto& [name, leaf] : branch.leaves)
        if (leaf.HasChangedElement()) return true;
    for (const auto& [name, child] : branch.branches)
        if (HasUnsavedValues(child)) return true;
    return false;
}

}  // namespace

void CScreensaverApp::AcquireInput(HWND hwnd) { GetDirectInputMouse()->Acquire(hwnd); }

// Handles the wallpaper's messages first, then those of the window. What is not answered here goes
// to the base class at the end, including key and mouse messages whose handlers have already run.
LRESULT CScreensaverApp::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages arrive while the window is being created, before there is a device; the handlers
    // below rely on one.
    if (!m_pd3dDevice) return DefWindowProcA(hwnd, msg, wParam, lParam);
    const bool wallpaperShown = m_bWallpaperMode && m_bWallpaperReady;
    if (wallpaperShown) {
        if (msg == WM_DWMCOMPOSITIONCHANGED) {
            LogMessage(GetMainLog(), "WM_DWMCOMPOSITIONCHANGED\n");
            ShowBalloon(3.0f, "Wallpaper has been stopped.");
            // With this flag cleared, Render no longer tests for a changed wallpaper, so the user
            // is not told a second time.
            m_bDeviceObjectsInited = 0;
            ShowWindow(m_hWnd, SW_HIDE);
            ShowDesktopWorkerLayer();
        } else if (msg == WM_COMMAND && HIWORD(wParam) == 0) {
            // A high word of 0 marks a menu choice; control notifications and accelerators carry
            // other values and go on.
            OnTrayCommand(LOWORD(wParam));
            return 0;
        }
        // Zero from the tray's handler means it has dealt with the message.
        if (TrayWindowProc(hwnd, msg, wParam, lParam) == 0) return 0;
    }
    if (m_bDesktopChild) {
        // As a child of the desktop the window reacts to its own destruction only; losing focus,
        // keys and mouse moves must not end it.
        if (msg == WM_DESTROY) EndRun();
    } else {
        switch (msg) {
            case WM_DESTROY:
                EndRun();
                break;
            case WM_ACTIVATEAPP:
                // wParam is 0 when the application loses activation. A screen saver then ends,
                // while a shown wallpaper is expected to run in the background.
                if (wParam == 0 && !wallpaperShown) {
                    char title[2048] = {};
                    if (HWND foreground = GetForegroundWindow()) GetWindowTextA(foreground, title, sizeof title);
                    LogMessage(GetMainLog(), "WM_ACTIVATE received. New foreground window: %s\n", title);
                    EndRun();
                }
                break;
            case WM_SETCURSOR:
                if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen && !m_bWindowed) SetCursor(nullptr);
                // Returning here in every mode keeps the default handling from putting the class
                // cursor back.
                return 1;
            case WM_SYSCOMMAND:
                // A window on the desktop ends with its close box; the full-screen one only with
                // a key, a click or the mouse.
                if ((wParam & 0xFFF0) == SC_CLOSE && m_bWindowed && !m_bWallpaperMode) EndRun();
                // The low four bits of wParam belong to the system, hence the mask. SC_CLOSE is
                // swallowed even when the run is ending, because EndRun posts its own WM_CLOSE.
                // SC_SCREENSAVE is refused so that no screen saver starts over this one.
                if ((wParam & 0xFFF0) == SC_CLOSE || (wParam & 0xFFF0) == SC_SCREENSAVE) return 0;
                break;
            case WM_KEYDOWN:
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN:
                if (!m_bWallpaperMode) OnKeyOrButton(hwnd, msg, wParam, lParam);
                break;
            case WM_MOUSEMOVE:
                if (!m_bWallpaperMode) OnMouseMove(hwnd, msg, wParam, lParam);
                break;
            case WM_USER:
                OnUserMessage(hwnd, msg, wParam, lParam);
                break;
            default:
                break;
        }
    }
    // The settings program saved new settings.
    if (m_uReloadMessage && msg == m_uReloadMessage) {
        // The id is tested for 0 above because an unregistered message would otherwise match
        // WM_NULL, which is also 0, and reload the settings each time.
        ReadSettings();
        ReadAutorunState();
    }
    return CD3DApplication::WindowProc(hwnd, msg, wParam, lParam);
}

// The close message is posted, not sent, so the caller finishes its own work first and the window
// closes when the queue gets to it.
void CScreensaverApp::EndRun() {
    m_bDeviceObjectsInited = 0;
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

void CScreensaverApp::OnTrayCommand(int id) {
    switch (id) {
        case kTrayExitCommand: CloseProgram(); break;
        case 1002: StartWallpaper(); break;
        case 1003: StopWallpaper(); break;
        case 1004: OpenSettingsFromTray(); break;
        case 1006:
            m_bAutorun = !m_bAutorun;
            m_bAutorunChanged = 1;
            WriteAutorun();
            break;
        case 1007: RestartSelf(); break;
        case 1008: ToggleWallpaperSounds(); break;
        case 1009: ToggleWallpaperMusic(); break;
        default: break;  // 0: the menu was dismissed
    }
    // Done after each command, including a dismissed menu, so that the next menu shows the new
    // states.
    PublishTrayMenu();
}

// True means the key was used and the run goes on. It is offered to the bindings, then to the
// steered camera, and what nobody takes ends the screen saver.
bool CScreensaverApp::OnKeyOrButton(HWND, UINT msg, WPARAM wParam, LPARAM) {
    // With Ctrl held every key ends the screen saver, even the bound ones.
    if (!CtrlHeld())
        for (KeyBinding& binding : m_KeyBindings)
            if (WPARAM(binding.key) == wParam && UINT(binding.message) == msg) {
                // The callback gets a copy, so it cannot change the binding. When it returns false
                // the search continues, and the key can still reach EndRun; the S command depends
                // on this.
                int value = binding.value;
                if (binding.callback && binding.callback(&value)) return true;
            }
    // The scene's camera is the steered one only when it is that very object: a pack may name
    // any camera "ControlledCamera".
    if (m_pMainScene) {
        Camera* current = m_pMainScene->GetCurrentCamera();
        CControlledCamera* controlled = CControlledCamera::GetCurrentInstance();
        if (current && current == controlled && controlled->UsesKey(int(wParam))) return true;
    }
    // Keys pressed while loading are swallowed, so the run cannot be ended before a frame has been
    // drawn.
    if (!m_bFirstFrameDrawn) return true;
    // Print Screen lets the user capture the picture without ending it.
    if (wParam == VK_SNAPSHOT) return false;
    if (m_bWallpaperMode && m_bWallpaperReady) return false;
    EndRun();
    return false;
}

bool CScreensaverApp::OnMouseMove(HWND hwnd, UINT, WPARAM, LPARAM lParam) {
    if (!m_bFirstFrameDrawn) return true;
    const bool moveIgnored = m_Settings.HasValue("DisableOnMouseActivate", Node::Value::TypeInt) &&
                             m_Settings.Get("DisableOnMouseActivate").AsInt() != 0;
    if (moveIgnored || (m_bWallpaperMode && m_bWallpaperReady)) return false;
    // The origin is on the main window: a move over another monitor's window is measured there too.
    POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // For example, a point at (10, 10) in a second window whose corner lies 1920 pixels to the
    // right of the main one becomes (1930, 10). Without this, crossing to another monitor would be
    // compared in the wrong coordinates.
    if (hwnd && hwnd != m_hWnd && ClientToScreen(hwnd, &at)) ScreenToClient(m_hWnd, &at);
    const int x = at.x, y = at.y;
    // -1 stands for "not taken": if TakeMouseOrigin had no position, the first move becomes the
    // origin instead of ending the run.
    if (m_nMouseOriginX == -1) m_nMouseOriginX = x;
    if (m_nMouseOriginY == -1) m_nMouseOriginY = y;
    // One pixel is enough. Windows also sends moves when the pointer has not moved, and the
    // comparison filters those out.
    if (x != m_nMouseOriginX || y != m_nMouseOriginY) EndRun();
    return false;
}

void CScreensaverApp::TakeMouseOrigin() {
    POINT at = {};
    // If either call fails, the origin keeps its value and OnMouseMove may set it later.
    if (!GetCursorPos(&at) || !ScreenToClient(m_hWnd, &at)) return;
    m_nMouseOriginX = at.x;
    m_nMouseOriginY = at.y;
}

bool CScreensaverApp::OnUserMessage(HWND, UINT, WPARAM wParam, LPARAM) {
    // The frame switches the monitors off (wParam 1) and on again (wParam 0).
    const bool silence = wParam != 0;
    SetSoundsVolume(silence ? 0 : 100, false);
    if (m_pMusicPlayer) {
        // Music returns to the user's own volume, or to 100 when none is set, while the sounds
        // always return to 100.
        int music = 100;
        if (m_Settings.HasValue("MusicVolumePercentage", Node::Value::TypeInt))
            music = m_Settings.Get("MusicVolumePercentage").AsInt();
        m_pMusicPlayer->SetVolume(silence ? 0 : music);
    }
    return false;
}

bool CScreensaverApp::OnCameraKey(HWND, UINT msg, WPARAM key, LPARAM) {
    if (msg != WM_KEYDOWN || !m_pMainScene) return false;
    if (key == VK_F1) {
        // The key counts as used even when the scene has no "Camera01"; the current camera then
        // stays.
        if (Camera* camera = m_pMainScene->GetCamera("Camera01")) m_pMainScene->SetCurrentCamera(camera);
        return true;
    }
    if (key == VK_F2) {
        // The steered camera is obtained from the current one and becomes current itself, which is
        // the condition OnKeyOrButton checks before giving it keys.
        m_pMainScene->SetCurrentCamera(CControlledCamera::GetInstance(m_pMainScene->GetCurrentCamera()));
        return true;
    }
    return false;
}

// While the tuning control is enabled it claims all messages passed to it, and only key presses
// have an effect.
bool CScreensaverApp::ControlTuningEditor(HWND, UINT msg, WPARAM key, LPARAM) {
    if (!(*m_Tuning.GetValue(0.0f, "EnableControl") > 0.0f)) return false;
    if (msg != WM_KEYDOWN) return true;
    if (key == VK_ESCAPE) {
        // Saved before the run ends, and only if something was edited, so that the file is not
        // rewritten needlessly.
        if (HasUnsavedValues(m_Tuning.GetRoot())) m_Tuning.Save("values.txt");
        EndRun();
    }
    m_Tuning.OnKey(int(key));
    return true;
}

// The result decides what happens next: true keeps the screen saver running, false lets
// OnKeyOrButton go on and end it.
bool CScreensaverApp::OnKeyCommand(int key) {
    switch (key) {
        case VK_F1:
            ShowHelpLines();
            return true;
        case 'W':
            return ToggleWidescreenEmulation();
        case 'F':
            if (m_bNoFPSKey) return false;
            m_nShowFPS = !m_nShowFPS;
            // DeleteResources looks at this flag to store the choice. Pressing the key twice still
            // writes, with the original value.
            m_bShowFPSChanged = 1;
            return true;
        case 'M':
            if (m_bNoMuteKey) return false;
            ToggleSoundMute();
            if (m_pMusicPlayer) m_pMusicPlayer->ToggleMute();
            return true;
        case 'P':
            TakeScreenshotNow();
            return true;
        case 'S':
            // Not handled: the key goes on to end the screen saver, and the settings open after it.
            m_bRestoreBeforeRelease = 1;
            m_bOpenSettingsOnExit = 1;
            return false;
        case VK_F9:
            return true;
        default:
            return false;
    }
}

bool CScreensaverApp::ToggleWidescreenEmulation() {
    // A refusal returns false, so W then acts like an ordinary key and ends the run. The switch is
    // also refused while the tuning panel's drawing value is 0.5 or more.
    if (m_bNoWidescreenKey || !(*m_Tuning.GetValue(0.0f, "Tuning.EnableDraw") < 0.5f) || m_bUltraWide) return false;
    m_bWidescreenEmulation = !m_bWidescreenEmulation;
    m_fAspectRatio = m_bWidescreenEmulation ? m_fEmulatedAspectRatio : GetMonitorAspectRatio();
    // Each camera keeps its own ratio, so all of them are updated, not just the current one;
    // otherwise the next camera change would bring back a stretched picture.
    if (m_pMainScene)
        m_pMainScene->ForEachObjectMatching(".*", [this](Object* object) {
            if (object->GetType() == Object::TypeCamera) static_cast<Camera*>(object)->SetAspectRatio(m_fAspectRatio);
        });
    m_bWidescreenChanged = 1;
    return true;
}

void CScreensaverApp::TakeScreenshotNow() {
    // The scene stands still while the picture is taken, and runs on whatever the service says.
    m_pGlobalTimer->Pause();
    // An exception that left this method would skip Resume and leave the scene frozen. It is
    // logged and goes no further.
    try {
        TakeScreenshot(UINT(m_nCurMonitor), m_bMultiHead != 0, 0, m_pd3dDevice, m_strAppName.c_str(), std::string());
    } catch (const std::exception& e) {
        LogMessage(GetMainLog(), "Screenshot failed: %s\n", e.what());
    }
    m_pGlobalTimer->Resume();
}
