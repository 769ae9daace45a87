// The view of dialogs: none unless a display view installs itself.
#include "platform/DialogView.h"

#include <atomic>

namespace platform {

namespace {

class NullDialogView final : public IDialogView {
public:
    bool CanShow() const override { return false; }
    void OnCreate(HWND) override {}
    void OnChange(HWND, DialogChange) override {}
    void OnDestroy(HWND) override {}
};

NullDialogView g_nullView;
std::atomic<IDialogView*> g_view{&g_nullView};

}  // namespace

IDialogView& DialogView() { return *g_view.load(); }

void SetDialogView(IDialogView* view) { g_view.store(view ? view : &g_nullView); }

}  // namespace platform
