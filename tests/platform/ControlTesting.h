#pragma once
// What the tests of the dialog controls share: a row of a message table, and a view that hears
// one control's changes.
#include <vector>

#include "platform/DialogView.h"
#include "platform/Win32.h"

// A message sent to a control and what it answers; a table of rows acts on the control in order.
struct ControlMessageRow {
    const char* what;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
};

// Records the changes of the control with one id, as a headless view.
class ControlChangesView : public platform::IDialogView {
public:
    explicit ControlChangesView(int id) : m_id(id) {}
    bool CanShow() const override { return false; }
    void OnCreate(HWND) override {}
    void OnChange(HWND w, platform::DialogChange change) override {
        if (GetDlgCtrlID(w) == m_id) changes.push_back(change);
    }
    void OnDestroy(HWND) override {}
    std::vector<platform::DialogChange> changes;

private:
    int m_id;
};
