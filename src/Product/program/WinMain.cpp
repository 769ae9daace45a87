// The renderer's entry point: one application object for the life of the process.
#include <memory>
#include <string>

#include "Product/PelagorApp.h"
#include "platform/WinMain.h"
#include "platform/gtk/Gtk.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    platform::gtk::UseForDesktop();
    return RunRendererApplication(std::make_unique<CPelagorApp>(std::string(commandLine ? commandLine : "")),
                                  instance);
}
