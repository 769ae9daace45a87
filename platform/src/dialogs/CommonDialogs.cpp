// The open-file dialog: the request read from OPENFILENAMEA, answered by a test, by the desktop's
// file chooser or by nobody, and the answer laid out in the caller's buffers.
#include "platform/CommonDialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/FileChooser.h"
#include "platform/Paths.h"
#include "platform/testing/CommonDialogs.h"

namespace platform::dialogs {

namespace {

// Process-wide state behind the dialog call, the chooser registration and the test hooks. Callers
// take the lock before they touch a field. Requests pile up until ResetFileDialogs, and the
// chooser is a borrowed pointer that nothing here deletes.
struct FileDialogs {
    std::mutex lock;
    std::deque<FileChooserAnswer> answers;
    std::vector<FileChooserRequest> requests;
    IFileChooser* chooser = nullptr;
};

// Allocated on first use and not deleted, so a call made while other static objects are being
// destroyed still finds it.
FileDialogs& State() {
    static FileDialogs* d = new FileDialogs;
    return *d;
}

// Kept per thread and cleared at the start of every GetOpenFileNameA call. A cancel therefore
// returns FALSE with 0 here, which is how a caller tells it from a failure.
thread_local DWORD t_error = 0;

BOOL Fail(DWORD error) {
    t_error = error;
    return FALSE;
}

// The list is pairs of NUL-terminated strings closed by an empty one: "Text\0*.txt\0All\0*.*\0\0"
// gives two filters. Each step skips a string and its NUL.
std::vector<FileFilter> ReadFilters(LPCSTR text) {
    std::vector<FileFilter> filters;
    if (!text) return filters;
    while (*text) {
        FileFilter filter;
        filter.description = text;
        text += filter.description.size() + 1;
        if (!*text) break;  // a description without patterns ends the list
        filter.patterns = text;
        text += filter.patterns.size() + 1;
        filters.push_back(std::move(filter));
    }
    return filters;
}

FileChooserRequest ReadRequest(const OPENFILENAMEA& ofn) {
    FileChooserRequest r;
    r.owner = ofn.hwndOwner;
    if (ofn.lpstrTitle) r.title = ofn.lpstrTitle;
    if (ofn.lpstrInitialDir) r.initialFolder = ofn.lpstrInitialDir;
    r.filters = ReadFilters(ofn.lpstrFilter);
    // Filters count from 1, and 0 in the structure is taken as the first.
    r.filterIndex = int(ofn.nFilterIndex ? ofn.nFilterIndex : 1);
    r.multiSelect = (ofn.Flags & OFN_ALLOWMULTISELECT) != 0;
    r.mustExist = (ofn.Flags & OFN_FILEMUSTEXIST) != 0;
    if (ofn.lpstrDefExt) r.defaultExtension = ofn.lpstrDefExt;
    r.flags = ofn.Flags;
    r.maxFile = ofn.nMaxFile;
    r.maxFileTitle = ofn.nMaxFileTitle;
    return r;
}

// A queued answer first, then the chooser; nobody: cancelled.
FileChooserAnswer Ask(const FileChooserRequest& request) {
    FileChooserAnswer answer;
    IFileChooser* chooser = nullptr;
    {
        FileDialogs& d = State();
        std::lock_guard<std::mutex> g(d.lock);
        // Recorded before anyone answers, so a cancelled dialog also shows up in
        // FileDialogRequests.
        d.requests.push_back(request);
        if (!d.answers.empty()) {
            answer = std::move(d.answers.front());
            d.answers.pop_front();
            return answer;
        }
        // Only the pointer is copied under the lock. Choose runs after it is released, because the
        // mutex is not recursive and a chooser that called back into this state would deadlock.
        chooser = d.chooser;
    }
    if (!chooser || !chooser->Choose(request, &answer)) {
        fprintf(stderr, "pelagor: open-file dialog cancelled: nobody can answer it\n");
        // A fresh empty answer, so whatever a refusing chooser had already written is dropped.
        return {};
    }
    return answer;
}

std::string WindowsPath(const std::string& path) {
    return !path.empty() && path[0] == '/' ? ToWindowsPath(path) : path;
}

// The trailing backslash stays: "Z:\a\b.txt" gives "Z:\a\". The length of the result is thus also
// the offset of the file name, and a bare name gives an empty folder and offset 0.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The deepest folder ("X:\...\", with its backslash) that holds every path; empty when none does.
std::string CommonFolder(const std::vector<std::string>& paths) {
    // Needs at least one path; GetOpenFileNameA returns earlier when the answer has none.
    std::string common = FolderOf(paths[0]);
    for (const std::string& path : paths) {
        // Drops one level at a time until the path starts with it: "Z:\a\b\" against "Z:\a\c.txt"
        // becomes "Z:\a\". The closing backslash keeps "Z:\a\" from matching "Z:\ab\". A different
        // drive shrinks it to empty, which ends the loop.
        while (!common.empty() && path.compare(0, common.size(), common) != 0)
            common = FolderOf(common.substr(0, common.size() - 1));
    }
    return common;
}

// The buffer's text: the one path, or the folder and the names with their separators.
struct Layout {
    std::string text;  // NULs included, the final one(s) too
    WORD fileOffset = 0;
    WORD extensionOffset = 0;
    std::string firstName;
};

bool LayOut(const std::vector<std::string>& paths, bool multiSelect, Layout* out) {
    if (paths.size() == 1 || !multiSelect) {
        const std::string& path = paths[0];
        const size_t name = FolderOf(path).size();
        const size_t dot = path.find_last_of('.');
        out->fileOffset = WORD(name);
        // A dot inside the folder is no extension. "Z:\a\b.txt" gives 7, just past the dot, while
        // "Z:\a.b\file" gives 11, the offset of the final NUL.
        out->extensionOffset = WORD(dot == std::string::npos || dot < name ? path.size() : dot + 1);
        out->text = path + '\0';
        out->firstName = path.substr(name);
        return true;
    }
    const std::string common = CommonFolder(paths);
    if (common.empty()) return false;
    // A drive's root keeps its backslash ("Z:\"); other folders are written without it.
    const std::string folder = common.size() <= 3 ? common : common.substr(0, common.size() - 1);
    // For "Z:\a\x.txt" and "Z:\a\y.txt" the text becomes "Z:\a", NUL, "x.txt", NUL, "y.txt", NUL,
    // NUL: 18 bytes with fileOffset 5. A file deeper than the common folder keeps its subfolder in
    // its name.
    out->text = folder + '\0';
    out->fileOffset = WORD(out->text.size());
    for (const std::string& path : paths) out->text += path.substr(common.size()) + '\0';
    out->text += '\0';
    out->firstName = paths[0].substr(common.size());
    return true;
}

}  // namespace

}  // namespace platform::dialogs

using namespace platform::dialogs;

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn) {
    t_error = 0;
    if (!ofn) return Fail(CDERR_INITIALIZATION);
    if (ofn->lStructSize != sizeof(OPENFILENAMEA) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400A)
        return Fail(CDERR_STRUCTSIZE);
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) return Fail(CDERR_INITIALIZATION);
    const platform::FileChooserRequest request = ReadRequest(*ofn);
    const platform::FileChooserAnswer answer = Ask(request);
    // Nobody chose anything: the error stays 0, so the caller sees a plain cancel.
    if (answer.paths.empty()) return FALSE;
    std::vector<std::string> paths;
    for (const std::string& path : answer.paths) {
        paths.push_back(WindowsPath(path));
        const std::string folder = FolderOf(paths.back());
        // A missing file or folder also ends as a cancel, with no error code. The folder check is
        // skipped for a bare name, which has no folder to look up.
        if ((request.mustExist && !Exists(paths.back())) ||
            ((ofn->Flags & OFN_PATHMUSTEXIST) && !folder.empty() && !Exists(folder))) {
            // The dialog would not have let the user leave with it.
            fprintf(stderr, "pelagor: open-file dialog: \"%s\" does not exist\n", paths.back().c_str());
            return FALSE;
        }
        // Without multi-selection only the first path counts, and later ones are not even checked.
        if (!request.multiSelect) break;
    }
    Layout layout;
    if (!LayOut(paths, request.multiSelect, &layout)) {
        fprintf(stderr, "pelagor: open-file dialog: the chosen files share no folder\n");
        return Fail(CDERR_DIALOGFAILURE);
    }
    if (layout.text.size() > ofn->nMaxFile) {
        if (ofn->nMaxFile >= 2) {
            // The size needed, NULs included, goes into the first two bytes of the buffer so the
            // caller can retry with a larger one. It is a 16-bit value, hence the cap at 65535 and
            // the check for two bytes of room.
            const WORD needed = WORD(std::min<size_t>(layout.text.size(), 0xFFFF));
            memcpy(ofn->lpstrFile, &needed, sizeof needed);
        }
        return Fail(FNERR_BUFFERTOOSMALL);
    }
    memcpy(ofn->lpstrFile, layout.text.data(), layout.text.size());
    // A multi-selection buffer ends with two NULs even for one file.
    if (request.multiSelect && layout.text.size() < ofn->nMaxFile) ofn->lpstrFile[layout.text.size()] = 0;
    ofn->nFileOffset = layout.fileOffset;
    ofn->nFileExtension = layout.extensionOffset;
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        // Cut to leave room for the NUL: a buffer of 8 holds "report." from "report.txt". The test
        // for a size above 0 keeps the unsigned subtraction from wrapping.
        const size_t n = std::min<size_t>(layout.firstName.size(), ofn->nMaxFileTitle - 1);
        memcpy(ofn->lpstrFileTitle, layout.firstName.data(), n);
        ofn->lpstrFileTitle[n] = 0;
    }
    // An answer without a positive index leaves the caller's own choice of filter in place.
    if (answer.filterIndex > 0) ofn->nFilterIndex = DWORD(answer.filterIndex);
    return TRUE;
}

DWORD WINAPI CommDlgExtendedError(void) { return t_error; }

namespace platform {

IFileChooser* FileChooser() {
    FileDialogs& d = State();
    std::lock_guard<std::mutex> g(d.lock);
    return d.chooser;
}

// The chooser must outlive any dialog using it, since Ask calls it outside the lock. Replacing it
// does not affect a dialog that has already picked up the old pointer.
void SetFileChooser(IFileChooser* chooser) {
    FileDialogs& d = State();
    std::lock_guard<std::mutex> g(d.lock);
    d.chooser = chooser;
}

}  // namespace platform

namespace platform::testing {

// Answers are used up in the order queued, one per dialog, and come before any chooser. An empty
// list of paths plays a cancel.
void AnswerNextFileDialog(std::vector<std::string> paths, int filterIndex) {
    FileDialogs& d = State();
    std::lock_guard<std::mutex> g(d.lock);
    d.answers.push_back({std::move(paths), filterIndex});
}

std::vector<FileChooserRequest> FileDialogRequests() {
    FileDialogs& d = State();
    std::lock_guard<std::mutex> g(d.lock);
    return d.requests;
}

// Clears answers and requests only; the installed chooser stays.
void ResetFileDialogs() {
    FileDialogs& d = State();
    std::lock_guard<std::mutex> g(d.lock);
    d.answers.clear();
    d.requests.clear();
}

}  // namespace platform::testing
