#pragma once
// The GTK view's controls kept in files of their own: each kind's making and following, as the
// view's table of kinds names them, and what the view shares with them.
#include <gtk/gtk.h>

#include <string>

#include "DialogWindows.h"
#include "platform/DialogView.h"
#include "platform/FileChooser.h"

namespace platform::gtk {

// True while the view applies the model's own changes: GTK's signals then are not the user's.
bool ApplyingModel();
// After the user acted: the thread's message wait returns, so a modal loop sees what changed.
void WakeUserWait();
// Runs the thread's messages until a box or chooser of GTK's sets `answer` (the thread's other
// windows and posts from elsewhere go on meanwhile); a quit ends the wait and stays posted.
void RunMessagesUntilAnswered(const int& answer);
// A window's or item's text as GTK takes it (UTF-8; other text read in the ANSI code page).
std::string GtkText(const std::string& text);

// Adds style rules for the dialogs' controls to the screen, once for each text.
void AddControlStyle(const char* css);

// "msctls_trackbar32" as a horizontal GtkScale.
GtkWidget* MakeTrackbar(HWND trackbar);
void FollowTrackbar(HWND trackbar, GtkWidget* widget, DialogChange change);

// "SysListView32" (report view) as a GtkTreeView in a scrolled window.
GtkWidget* MakeListView(HWND list);
void FollowListView(HWND list, GtkWidget* widget, DialogChange change);

// The dialog's big icon (WM_SETICON ICON_BIG) as the window's icon; none clears it.
void ShowDialogIcon(HWND dialog, GtkWindow* window);

// Texts wider or taller than their control's rectangle (a long translation in a wide font) are
// drawn smaller, down to three quarters, so that nothing is cut off. Before the dialog shows.
void FitTexts(HWND dialog);

// The open-file dialog's answer through GtkFileChooserNative.
IFileChooser& DesktopFileChooser();

}  // namespace platform::gtk
