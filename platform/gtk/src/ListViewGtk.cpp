// A report-view list as a GtkTreeView of one text column without a header, in a scrolled window.
// The model's rows and their selection show in it; the user's selection goes back through
// SelectListRows (the row under the cursor last, as the focused one).
#include <algorithm>
#include <string>
#include <vector>

#include "DialogViewKinds.h"
#include "platform/Win32.h"
#include "platform/win32/ListView.h"

namespace platform::gtk {
namespace {

// Builds and feeds a GTK list for a list-view window, with rows matched purely by index.
// MakeListView creates the widgets and connects their signals, and FollowListView then refills the
// store or restores the selection when told of a change. In the other direction, SelectionChanged
// reads the tree's selection and hands the row numbers to the model. Both signal handlers do
// nothing while ApplyingModel() holds, so the model's own updates are not sent back as user input.
GtkTreeView* TreeOf(GtkWidget* scrolled) { return GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(scrolled))); }

std::string RowText(HWND hwnd, int row) {
    // The zeroed buffer reads as an empty string if the message writes nothing; cchTextMax caps
    // the text at 4096 bytes, terminator included.
    std::vector<char> text(4096, '\0');
    LVITEMA item = {};
    item.iItem = row;
    item.pszText = text.data();
    item.cchTextMax = int(text.size());
    SendMessageA(hwnd, LVM_GETITEMTEXTA, WPARAM(row), LPARAM(&item));
    return GtkText(text.data());
}

void SelectionChanged(GtkTreeSelection* selection, gpointer data) {
    if (ApplyingModel()) return;
    std::vector<int> rows;
    GList* paths = gtk_tree_selection_get_selected_rows(selection, nullptr);
    // The store is a flat list, so a path's first index is the row number.
    for (GList* p = paths; p; p = p->next) rows.push_back(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(p->data))[0]);
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(&gtk_tree_path_free));
    // The row the user clicked last is the focused one.
    GtkTreePath* cursor = nullptr;
    gtk_tree_view_get_cursor(gtk_tree_selection_get_tree_view(selection), &cursor, nullptr);
    if (cursor) {
        const int at = gtk_tree_path_get_indices(cursor)[0];
        gtk_tree_path_free(cursor);
        // Rotating moves the cursor's row to the end and keeps the others in order: rows 1, 3, 5
        // with the cursor on 3 become 1, 5, 3. A cursor on an unselected row, as after a
        // Ctrl-click that deselects it, changes nothing.
        if (auto it = std::find(rows.begin(), rows.end(), at); it != rows.end()) std::rotate(it, it + 1, rows.end());
    }
    platform::SelectListRows(reinterpret_cast<HWND>(data), rows);
    WakeUserWait();
}

void ShowSelection(HWND hwnd, GtkTreeView* tree) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(tree);
    GtkTreeModel* store = gtk_tree_view_get_model(tree);
    GtkTreeIter iter;
    int row = 0;
    for (gboolean more = gtk_tree_model_get_iter_first(store, &iter); more; more = gtk_tree_model_iter_next(store, &iter), ++row) {
        // Rows are also unselected explicitly, because in multiple mode selecting one row leaves
        // earlier ones selected.
        if (SendMessageA(hwnd, LVM_GETITEMSTATE, WPARAM(row), LVIS_SELECTED))
            gtk_tree_selection_select_iter(selection, &iter);
        else
            gtk_tree_selection_unselect_iter(selection, &iter);
    }
}

}  // namespace

GtkWidget* MakeListView(HWND hwnd) {
    AddControlStyle("window.pelagor-dialog treeview { padding: 0px 2px; }\n");
    GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
    GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view holds its own reference, so the store now lives as long as the view uses it.
    g_object_unref(store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree), FALSE);
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(tree), FALSE);
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    g_object_set(text, "ypad", 0, nullptr);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree), gtk_tree_view_column_new_with_attributes("", text, "text", 0, nullptr));
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(tree));
    // The style is read only here, so a later change of LVS_SINGLESEL does not reach the tree.
    const bool single = (GetWindowLongPtrA(hwnd, GWL_STYLE) & LVS_SINGLESEL) != 0;
    gtk_tree_selection_set_mode(selection, single ? GTK_SELECTION_SINGLE : GTK_SELECTION_MULTIPLE);
    g_signal_connect(selection, "changed", G_CALLBACK(&SelectionChanged), hwnd);
    // The tree inside takes GTK's focus, not its scrolled window: the model's focus follows it.
    g_signal_connect(tree, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         if (!ApplyingModel() && IsWindow(reinterpret_cast<HWND>(data))) SetFocus(reinterpret_cast<HWND>(data));
                         // FALSE lets GTK's own focus handling run as well.
                         return FALSE;
                     }),
                     hwnd);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    if (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_BORDER)
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(scrolled), tree);
    gtk_widget_show(tree);
    return scrolled;
}

void FollowListView(HWND hwnd, GtkWidget* widget, DialogChange change) {
    GtkTreeView* tree = TreeOf(widget);
    if (change == DialogChange::kItems) {
        GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(tree));
        // Clearing also loses the tree's selection, which is why ShowSelection must run after the
        // refill.
        gtk_list_store_clear(store);
        const int count = int(SendMessageA(hwnd, LVM_GETITEMCOUNT, 0, 0));
        // Position -1 appends, keeping store row n equal to item n, as the selection code
        // requires.
        for (int row = 0; row < count; ++row)
            gtk_list_store_insert_with_values(store, nullptr, -1, 0, RowText(hwnd, row).c_str(), -1);
    }
    if (change == DialogChange::kItems || change == DialogChange::kState) ShowSelection(hwnd, tree);
}

}  // namespace platform::gtk
