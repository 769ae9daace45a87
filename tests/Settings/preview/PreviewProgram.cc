// Stands in for the settings program in the preview tests: "/p <window>" runs the preview mode
// with the thread prepared as the program's entry prepares it; anything else ends with 0.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "Settings/PreviewWnd.h"

int main(int argc, char** argv) {
    bool preview = false;
    unsigned long parent = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/p") == 0) preview = true;
        else if (preview && std::isdigit(static_cast<unsigned char>(argv[i][0]))) parent = std::strtoul(argv[i], nullptr, 10);
    }
    if (!preview) return 0;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CAppModule module;
    module.Init(nullptr, GetModuleHandleA(nullptr));
    const int code = RunPreviewMode(module, reinterpret_cast<HWND>(uintptr_t(parent)));
    module.Term();
    CoUninitialize();
    return code;
}
