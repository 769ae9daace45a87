#pragma once
// The system's control classes. Each is one entry of a table: its name, its template ordinal,
// its window procedure and the extra bytes where its windows keep their state. A new control
// class is a new entry (and its procedure).
#include "platform/DialogView.h"
#include "platform/win32/Dialogs.h"

namespace platform::controls {

struct ControlClass {
    const char* name;
    WNDPROC proc;
    int extraBytes;
};

// The entry of a class name (any case), or null.
const ControlClass* FindControlClass(const char* name);

// A control's state on the heap behind its window's first extra bytes: made on first use, freed
// at WM_NCDESTROY.
template <class State>
State* FindState(HWND hwnd) {
    return reinterpret_cast<State*>(GetWindowLongPtrA(hwnd, 0));
}
template <class State>
State& GetState(HWND hwnd) {
    State* state = FindState<State>(hwnd);
    if (!state) {
        state = new State;
        SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
    }
    return *state;
}
template <class State>
void FreeState(HWND hwnd) {
    delete FindState<State>(hwnd);
    SetWindowLongPtrA(hwnd, 0, 0);
}

// The part every control procedure shares: tells the view about creation, text, enabling and
// destruction, then does the default handling.
LRESULT CommonControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK TrackbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace platform::controls
