// The renderer's entry point: one application object for the life of the process.
#include <memory>
#include <string>

#include "Product/PelagorApp.h"
#include "platform/WinMain.h"
#include "platform/gtk/DialogView.h"
#include "platform/gtk/Gtk.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    platform::gtk::UseForDesktop();
    // The error-report dialog and the message boxes show on the desktop when there is one.
    platform::gtk::InstallDialogView();
    return RunRendererApplication(std::make_unique<CPelagorApp>(std::string(commandLine ? commandLine : "")),
                                  instance);
}
