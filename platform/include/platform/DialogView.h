#pragma once
// What a display view of dialogs sees: dialogs and their controls as they are made, changed and
// destroyed. The view reads everything else (class, text, rectangle, style, check state) through
// the ordinary window calls, and answers by calling them too (a click is BM_CLICK, a key goes
// through IsDialogMessageA, a choice in a drop-down list is ChooseComboItem, a
// dragged thumb SlideTrackbar). Calls come on the dialog's thread. Without a view (headless runs)
// a null view is in place, and modal dialogs that no script answers end at once.
#include "platform/win32/Types.h"

namespace platform {

// kState: a button's check, a list's selection or its open state, a trackbar's position; kItems:
// a list's items, a trackbar's range or tick frequency.
enum class DialogChange { kText, kEnabled, kState, kVisible, kItems };

class IDialogView {
public:
    virtual ~IDialogView() = default;
    // True when a person can see and answer a dialog now.
    virtual bool CanShow() const = 0;
    virtual void OnCreate(HWND window) = 0;
    virtual void OnChange(HWND window, DialogChange change) = 0;
    virtual void OnDestroy(HWND window) = 0;
};

// The view in place; never null. Setting null puts the null view back. The view must outlive its
// use; it is not owned.
IDialogView& DialogView();
void SetDialogView(IDialogView* view);

// The user chose item `index` of a "ComboBox": the list closes, the item is selected and the parent
// hears CBN_SELCHANGE and CBN_SELENDOK. Nothing when the list is disabled or has no such item.
void ChooseComboItem(HWND combo, int index);
// The user moved the thumb of a "msctls_trackbar32" to `position` (clamped to its range): the
// parent hears WM_HSCROLL TB_THUMBTRACK when it moved, and, when the thumb is released,
// TB_THUMBPOSITION and TB_ENDTRACK. Nothing when the trackbar is disabled.
void SlideTrackbar(HWND trackbar, int position, bool released = true);

}  // namespace platform
