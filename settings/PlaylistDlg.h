#pragma once
// The playlist dialog: the user's own music files, kept as the text value "PlayList" under the
// product's key, shown one row each. Files are added through the open-file dialog (the files of
// an ".m3u" list in its place) and removed; OK writes the list back at once, whatever the
// settings dialog does afterwards.
#include <string>

#include "Sound/ListFile.h"
#include "platform/Win32.h"
#include "platform/Wtl.h"

// The dialog's template and controls.
inline constexpr int kPlaylistDialog = 162;
inline constexpr int kPlaylistList = 1053;
inline constexpr int kPlaylistAddButton = 1054;
inline constexpr int kPlaylistRemoveButton = 1055;

// A modal dialog on its own dialog procedure: the object is bound to the dialog's window from its
// first message until its last.
class CPlaylistDlg : public CWindow, public CMessageMap {
public:
    enum { IDD = kPlaylistDialog };

    // subKeyName: the product's key below "Software\Quorvane\".
    explicit CPlaylistDlg(std::string subKeyName);
    virtual ~CPlaylistDlg() = default;
    CPlaylistDlg(const CPlaylistDlg&) = delete;
    CPlaylistDlg& operator=(const CPlaylistDlg&) = delete;

    // WM_INITDIALOG; WM_COMMAND (BN_CLICKED) of "Add...", "Remove", Cancel and OK; WM_CLOSE.
    // Nothing else, and nothing for map ids other than 0.
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD msgMapId = 0) override;

    // Runs the dialog from template 162 over `parent`; what EndDialog was given (-1: no dialog).
    INT_PTR DoModal(HWND parent, LPARAM initParam = 0);

    // The list view's column, the stored list's existing files as rows, the translated texts; 1.
    LRESULT OnInitDialog();
    // "Add...": the open-file dialog, then each chosen file; 1 when files were chosen, else 0.
    LRESULT OnAddPlaylistFiles();
    // Appends one chosen file: an ".m3u" list (lower case) as the existing files it names,
    // anything else as it is, duplicates too. A path holding a line feed is not added: the stored
    // list ends each path with one.
    void AddPlaylistPath(const std::string& path);
    // "Remove": every selected row goes; 1.
    LRESULT OnRemove();
    // OK: the paths written as "PlayList" (one line feed after each), then the dialog ends; 0.
    LRESULT OnOK();

    const CPathList& Paths() const { return m_paths; }

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void AppendRow(const std::string& path);
    std::string KeyName() const;

    std::string m_subKeyName;
    HWND m_hListView = nullptr;
    CPathList m_paths;
};

// The settings dialog's "Edit Playlist...": the playlist dialog of the product's key, modal over
// the active window. It leaves the settings tree alone; 0.
LRESULT RunPlaylistDialog();
