// The playlist dialog: reads "PlayList", edits the rows and writes the list back on OK.
#include "PlaylistDlg.h"

#include <cstring>
#include <string>
#include <vector>

#include "AppCommon/RegistryUtils.h"
#include "Settings/SettingsLanguageTable.h"
#include "Settings/SettingsProgram.h"
#include "Utils/Log.h"
#include "platform/CommonControls.h"
#include "platform/CommonDialogs.h"

namespace {

constexpr char kProductSubKey[] = "Pelagor 3D Screensaver";
constexpr char kPlaylistValue[] = "PlayList";
// The column is as wide as this text: it leaves room for long paths.
const std::string kColumnText = "FileName" + std::string(98, ' ');
constexpr int kColumnPadding = 15;
// All names of a multiple selection share this one buffer; if they do not fit, the common dialog
// fails and no file is added.
constexpr DWORD kFileBufferSize = 65535;
constexpr DWORD kFileTitleSize = 261;

// Hands the object from DoModal to DialogProc, which has no other link to it until DWLP_USER is
// set. One per thread, so dialogs opened on two threads cannot take each other's object.
thread_local CPlaylistDlg* t_creating = nullptr;

// The ten filters as the common dialog reads them: description and patterns, each NUL-ended, and
// one more NUL at the end.
std::string BuildFilterText() {
    const CLanguageTable& table = GetSettingsLanguageTable();
    const std::string pairs[][2] = {
        {table.GetText("All supported files") + " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
         "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid"},
        {table.GetText("Playlist Files") + " (*.m3u,*.pls)", "*.m3u;*.pls"},
        {"MP3 (*.mp3)", "*.mp3"},
        {"Windows Media Audio (*.wma)", "*.wma"},
        {"Advanced Audio Coding (*.aac)", "*.aac"},
        {"Ogg Vorbis (*.ogg)", "*.ogg"},
        {"Advanced Audio Coding (*.m4a)", "*.m4a"},
        {"FLAC (*.flac)", "*.flac"},
        {"Windows Audio File (*.wav)", "*.wav"},
        {"MIDI File (*.mid)", "*.mid"},
    };
    std::string text;
    for (const auto& pair : pairs) {
        // The NUL is appended as a char, so it counts in the string's length; appended as a string
        // literal it would add nothing. One pair becomes "MP3 (*.mp3)", NUL, "*.mp3", NUL.
        text += pair[0] + '\0';
        text += pair[1] + '\0';
    }
    return text + '\0';
}

// The length is tested first, because text.size() - n would wrap around for a text shorter than
// the tail.
bool EndsWith(const std::string& text, const char* tail) {
    const size_t n = strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

CPlaylistDlg::CPlaylistDlg(std::string subKeyName) : m_subKeyName(std::move(subKeyName)) {}

// Both OnInitDialog and OnOK take the key from here, so the list is read from where it was
// written.
std::string CPlaylistDlg::KeyName() const { return "Software\\Quorvane\\" + m_subKeyName; }

// Returns TRUE with `result` set for a message it handles, else FALSE. Cancel and WM_CLOSE end the
// dialog without writing: edits live only in m_paths and the rows until OnOK stores them.
BOOL CPlaylistDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result, DWORD msgMapId) {
    if (msgMapId != 0) return FALSE;
    if (msg == WM_INITDIALOG) {
        result = OnInitDialog();
        return TRUE;
    }
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case kPlaylistAddButton: result = OnAddPlaylistFiles(); return TRUE;
            case kPlaylistRemoveButton: result = OnRemove(); return TRUE;
            case IDCANCEL:
                EndDialog(m_hWnd, 0);
                result = 0;
                return TRUE;
            case IDOK: result = OnOK(); return TRUE;
            default: break;
        }
    }
    if (msg == WM_CLOSE) {
        EndDialog(m_hWnd, 0);
        result = 0;
        return TRUE;
    }
    return FALSE;
}

// Messages such as WM_SETFONT can arrive before WM_INITDIALOG, so the object is bound on the first
// message of any kind, not from WM_INITDIALOG's lParam.
INT_PTR CALLBACK CPlaylistDlg::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CPlaylistDlg*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    if (!self) {
        // The first message the dialog's procedure sees binds the object being run.
        self = t_creating;
        t_creating = nullptr;
        if (!self) return FALSE;
        self->m_hWnd = hwnd;
        SetWindowLongPtrA(hwnd, DWLP_USER, LONG_PTR(self));
    }
    LRESULT result = 0;
    const BOOL handled = self->ProcessWindowMessage(hwnd, msg, wParam, lParam, result, 0);
    // Unbound only after the message was processed, since the handler still needs the object. A
    // message after this one finds neither DWLP_USER nor t_creating and gets FALSE.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        self->m_hWnd = nullptr;
    }
    if (!handled) return FALSE;
    // The dialog manager reads the answer to WM_INITDIALOG from the return value itself; for the
    // other messages handled here it takes the result from DWLP_MSGRESULT and TRUE means only
    // "handled".
    if (msg == WM_INITDIALOG) return INT_PTR(result);
    SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

INT_PTR CPlaylistDlg::DoModal(HWND parent, LPARAM initParam) {
    t_creating = this;
    const INT_PTR result = DialogBoxParamA(GetAppModule().GetResourceInstance(), MAKEINTRESOURCEA(IDD), parent,
                                           DialogProc, initParam);
    t_creating = nullptr;  // no dialog was made
    return result;
}

// The column goes in before the rows. Stored paths go straight to AppendRow, so they are not
// expanded as added playlists are in AddPlaylistPath. The final 1 lets the dialog manager set the
// initial focus.
LRESULT CPlaylistDlg::OnInitDialog() {
    m_hListView = GetDlgItem(m_hWnd, kPlaylistList);
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.pszText = const_cast<char*>(kColumnText.c_str());
    column.cx = int(SendMessageA(m_hListView, LVM_GETSTRINGWIDTHA, 0, LPARAM(kColumnText.c_str()))) + kColumnPadding;
    SendMessageA(m_hListView, LVM_INSERTCOLUMNA, 0, LPARAM(&column));

    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, KeyName(), kPlaylistValue, text, true);
    CPathList stored;
    ReadListFile(stored, std::string(), text);
    for (const std::string& path : stored) AppendRow(path);

    CLanguageTable& table = GetSettingsLanguageTable();
    table.SetTextBlock("Screensaver Settings Dialog");
    table.TranslateDialog(m_hWnd);
    return 1;
}

LRESULT CPlaylistDlg::OnAddPlaylistFiles() {
    const std::string filters = BuildFilterText();
    // The zero fill matters: the common dialog takes the buffer's first contents as the initial
    // file name, and an empty string means none.
    std::vector<char> file(kFileBufferSize, 0);
    std::vector<char> title(kFileTitleSize, 0);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = kFileBufferSize;
    ofn.lpstrFileTitle = title.data();
    ofn.nMaxFileTitle = kFileTitleSize;
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT;
    ofn.lpstrDefExt = "*.*";
    if (!GetOpenFileNameA(&ofn)) {
        CommDlgExtendedError();  // a cancel and a failure alike add nothing
        return 0;
    }
    // Tells one file from several by the character before the first name. For "C:\Music\a.mp3" the
    // offset is 9 and file[8] is a backslash; with several files file[8] is the NUL that ends
    // "C:\Music". The test for 0 keeps the index from going below the buffer.
    if (ofn.nFileOffset == 0 || file[ofn.nFileOffset - 1] != '\0') {
        AddPlaylistPath(file.data());
        return 1;
    }
    // Several files: the folder, then each name NUL-ended, then an empty name.
    std::string folder = file.data();
    // A drive's root, such as "C:\", already ends in a backslash.
    if (!EndsWith(folder, "\\")) folder += '\\';
    for (size_t at = ofn.nFileOffset; at < file.size() && file[at]; ) {
        const std::string name = &file[at];
        AddPlaylistPath(folder + name);
        // Steps over the name and its NUL: "a.mp3" at 9 puts the next name at 15.
        at += name.size() + 1;
    }
    return 1;
}

void CPlaylistDlg::AddPlaylistPath(const std::string& path) {
    if (path.find('\n') != std::string::npos) {
        LogMessage(GetMainLog(), "Playlist: \"%s\" not added: its name holds a line feed\n", path.c_str());
        return;
    }
    // A path ending in "m3u" is replaced by its entries, one level deep: they go to AppendRow, so
    // a playlist named inside is not opened. A .pls file becomes a row of its own.
    if (!EndsWith(path, "m3u")) {
        AppendRow(path);
        return;
    }
    CPathList entries;
    LoadListFile(entries, path);
    for (const std::string& entry : entries) AppendRow(entry);
}

// Keeps row i of the list view and m_paths[i] the same file, which OnRemove relies on. The row
// index is the size before push_back, so the text lands at the end of both.
void CPlaylistDlg::AppendRow(const std::string& path) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = int(m_paths.size());
    item.pszText = const_cast<char*>(path.c_str());
    SendMessageA(m_hListView, LVM_INSERTITEMA, 0, LPARAM(&item));
    m_paths.push_back(path);
}

LRESULT CPlaylistDlg::OnRemove() {
    if (SendMessageA(m_hListView, LVM_GETSELECTEDCOUNT, 0, 0) == 0) return 1;
    // The count is asked again on each turn because deletions shrink it. With rows A, B, C and the
    // first two selected, A and then B are removed at i = 0, C is passed over, and i = 1 meets the
    // count of 1.
    for (int i = 0; i < int(SendMessageA(m_hListView, LVM_GETITEMCOUNT, 0, 0));) {
        LVITEMA item = {};
        item.mask = LVIF_STATE;
        item.iItem = i;
        // The list view reports only the state bits named in this mask; with 0 the selected bit
        // would never show.
        item.stateMask = 0xFFFF;
        SendMessageA(m_hListView, LVM_GETITEMA, 0, LPARAM(&item));
        if (item.state & LVIS_SELECTED) {
            SendMessageA(m_hListView, LVM_DELETEITEM, WPARAM(i), 0);
            RemoveListItem(m_paths, i);
            continue;  // the next row is now at i
        }
        ++i;
    }
    return 1;
}

// Saves from m_paths, not from the control, so a change to the rows must reach both. The dialog
// closes whatever the write returns.
LRESULT CPlaylistDlg::OnOK() {
    std::string text;
    JoinListText(m_paths, text);
    WriteRegistryString(HKEY_LOCAL_MACHINE, KeyName(), kPlaylistValue, text, true);
    EndDialog(m_hWnd, 0);
    return 0;
}

// The dialog can live on the stack because DoModal returns only once the window is gone. OK and
// Cancel both end with 0, so the caller does not learn which was chosen.
LRESULT RunPlaylistDialog() {
    CPlaylistDlg dialog(kProductSubKey);
    dialog.DoModal(GetActiveWindow(), 0);
    return 0;
}
