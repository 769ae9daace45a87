// The open-file dialog on the desktop: a GtkFileChooserNative with the request's filters, one
// file or several. It waits as a modal dialog does, running the thread's messages meanwhile.
#include <cctype>
#include <sstream>

#include "DialogViewKinds.h"
#include "platform/Paths.h"
#include "platform/Win32.h"
#include "platform/gtk/Gtk.h"

namespace platform::gtk {
namespace {

// Windows matches names without regard to case: "*.mp3" becomes "*.[mM][pP]3".
std::string AnyCase(const std::string& pattern) {
    // Digits, dots and wildcards pass through unchanged, so only letters grow into two-way
    // brackets; the unsigned char in the loop keeps bytes above 127 within the range isalpha
    // accepts.
    std::string out;
    for (unsigned char c : pattern) {
        if (std::isalpha(c))
            out += std::string("[") + char(std::tolower(c)) + char(std::toupper(c)) + "]";
        else
            out += char(c);
    }
    return out;
}

class NativeChooser final : public IFileChooser {
public:
    // False means only that GTK does not run in this thread. A cancelled chooser still returns
    // true and leaves the answer as it came in.
    bool Choose(const FileChooserRequest& request, FileChooserAnswer* answer) override {
        // GTK runs in the thread that started it: another thread's dialog asks nobody.
        if (!Start()) return false;
        GtkWidget* owner = DialogWindow(request.owner);
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            request.title.empty() ? "Open" : GtkText(request.title).c_str(), owner ? GTK_WINDOW(owner) : nullptr,
            GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), request.multiSelect);
        // Kept in the request's order, so that a position here stands for the same filter on the
        // way in and on the way out. The chooser holds the filters, so these pointers are good
        // only until it is released.
        std::vector<GtkFileFilter*> filters;
        for (const FileFilter& f : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, GtkText(f.description).c_str());
            std::stringstream patterns(f.patterns);
            std::string pattern;
            // Empty pieces are skipped: "*.mp3;;*.wav" adds two patterns.
            while (std::getline(patterns, pattern, ';'))
                if (!pattern.empty()) gtk_file_filter_add_pattern(filter, AnyCase(pattern).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
            filters.push_back(filter);
        }
        // The index counts from 1: with three filters, 2 selects filters[1]. Zero or an index past
        // the end leaves the choice to GTK.
        if (request.filterIndex >= 1 && size_t(request.filterIndex) <= filters.size())
            gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filters[size_t(request.filterIndex) - 1]);
        if (!request.initialFolder.empty())
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), MapPath(request.initialFolder).c_str());

        int response = 0;  // 0 while it is open
        g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog*, gint id, gpointer data) {
                             *static_cast<int*>(data) = id == GTK_RESPONSE_ACCEPT ? 1 : -1;
                             // Comes after the answer is stored, so that the wait, once woken,
                             // finds it set and ends.
                             WakeUserWait();
                         }),
                         &response);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
        RunMessagesUntilAnswered(response);
        if (response == 1) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
            for (GSList* f = files; f; f = f->next) answer->paths.push_back(static_cast<const char*>(f->data));
            g_slist_free_full(files, g_free);
            // Asked before the chooser is released, since the filter is found by comparing
            // pointers. No match leaves the answer's index alone.
            GtkFileFilter* used = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
            for (size_t i = 0; i < filters.size(); ++i)
                if (filters[i] == used) answer->filterIndex = int(i) + 1;
        } else {
            // Reached with -1 after a refusal, and with 0 when a quit ended the wait while the
            // chooser was still on the screen.
            gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
        }
        g_object_unref(chooser);
        return true;
    }
};

}  // namespace

IFileChooser& DesktopFileChooser() {
    // Made on the first call and never deleted, so the reference stays good even while statics are
    // destroyed at exit.
    static NativeChooser* chooser = new NativeChooser;
    return *chooser;
}

}  // namespace platform::gtk
