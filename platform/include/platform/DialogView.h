#pragma once
// What a display view of dialogs sees: dialogs and their controls as they are made, changed and
// destroyed. The view reads everything else (class, text, rectangle, style, check state) through
// the ordinary window calls, and answers by calling them too (a click is BM_CLICK, a key goes
// through IsDialogMessageA, a choice in a drop-down list is ChooseComboItem, a selection in a list
// view SelectListRows, a dragged thumb SlideTrackbar). Calls come on the dialog's thread. Without a
// view (headless runs) a null view is in place, and modal dialogs that no script answers end at
// once. Window texts are UTF-8.
#include <vector>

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
    // Pixels of a dialog unit: a quarter of `cx`, an eighth of `cy` (the font's average width
    // and height). Headless: 6 and 13.
    virtual SIZE BaseUnits() { return SIZE{6, 13}; }
    // Shows a message box (MB_ type bits) and waits for its answer, running the thread's
    // messages meanwhile; 0 when it cannot be shown (the headless answer then stands).
    virtual int MessageBox(HWND /*owner*/, const char* /*text*/, const char* /*caption*/, UINT /*type*/) { return 0; }
};

// The view in place; never null. Setting null puts the null view back. The view must outlive its
// use; it is not owned.
IDialogView& DialogView();
void SetDialogView(IDialogView* view);

// The user chose item `index` of a "ComboBox": the list closes, the item is selected and the parent
// hears CBN_SELCHANGE and CBN_SELENDOK. Nothing when the list is disabled or has no such item.
void ChooseComboItem(HWND combo, int index);
// The user selected these rows of a "SysListView32" (clicks with Ctrl or Shift for several):
// exactly they end selected, the last one focused; with LVS_SINGLESEL only the last. Rows the
// list does not have are left out; nothing when the list is disabled.
void SelectListRows(HWND list, const std::vector<int>& rows);
// The user moved the thumb of a "msctls_trackbar32" to `position` (clamped to its range): the
// parent hears WM_HSCROLL TB_THUMBTRACK when it moved, and, when the thumb is released,
// TB_THUMBPOSITION and TB_ENDTRACK. Nothing when the trackbar is disabled.
void SlideTrackbar(HWND trackbar, int position, bool released = true);

}  // namespace platform
