#include "Reporting/Screenshot.h"

#include <cstdio>
#include <stdexcept>

#include "platform/D3DX9.h"
#include "platform/Shell.h"
#include "platform/Win32.h"

namespace {

// Paths are built for MAX_PATH buffers on the platform's side.
constexpr size_t kLongestPath = MAX_PATH - 1;
constexpr int kLastNumber = 999;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("Function \"Screenshot\": " + what); }

std::string PictureFolder() {
    char folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE)) return "C:\\";
    return std::string(folder) + "\\";
}

bool Taken(const std::string& path) {
    WIN32_FIND_DATAA found;
    const HANDLE find = FindFirstFileA(path.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

// The scratch surface leaves with the exception as well as with the return.
struct ScratchSurface {
    IDirect3DSurface9* surface = nullptr;
    ~ScratchSurface() {
        if (surface) surface->Release();
    }
};

std::string PartialName(const std::string& path) {
    std::string partial = path;
    if (!partial.empty()) partial.back() = partial.back() == '~' ? '_' : '~';
    return partial;
}

D3DDISPLAYMODE AdapterMode(IDirect3DDevice9* device, UINT adapter) {
    D3DDISPLAYMODE mode = {};
    IDirect3D9* d3d = nullptr;
    if (SUCCEEDED(device->GetDirect3D(&d3d)) && d3d) {
        d3d->GetAdapterDisplayMode(adapter, &mode);
        d3d->Release();
    }
    return mode;
}

}  // namespace

std::string MakeScreenshotPath(const char* prefix) {
    const std::string stem = PictureFolder() + (prefix ? prefix : "");
    std::string candidate;
    for (int number = 1; number <= kLastNumber; ++number) {
        char suffix[32];
        snprintf(suffix, sizeof suffix, " Screenshot %02i.jpg", number);
        candidate = stem + suffix;
        if (!Taken(candidate)) break;
    }
    return candidate;
}

int TakeScreenshot(UINT adapter, bool swapChain, IDirect3DDevice9* device, const char* prefix, const char* fileName) {
    if (!device) throw std::invalid_argument("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    const std::string path = fileName ? std::string(fileName) : MakeScreenshotPath(prefix);
    // A longer path would be cut short on the way to the file; refuse it instead.
    if (path.size() > kLongestPath) Fail("The file \"" + path + "\" could not be created.");
    const D3DDISPLAYMODE mode = AdapterMode(device, adapter);
    ScratchSurface scratch;
    if (FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                   &scratch.surface, nullptr)))
        Fail("IDirect3DDevice8::CreateOffscreenPlainSurface failed.");
    if (FAILED(device->GetFrontBufferData(swapChain ? adapter : 0, scratch.surface)))
        Fail("IDirect3DDevice8::GetFrontBuffer failed.");
    // Written whole under a name of the same length beside it, then put in place: a disk that
    // fills up leaves no part of a picture.
    const std::string partial = PartialName(path);
    if (FAILED(D3DXSaveSurfaceToFileA(partial.c_str(), D3DXIFF_JPG, scratch.surface, nullptr, nullptr)) ||
        !MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(partial.c_str());
        Fail("The file \"" + path + "\" could not be created.");
    }
    return 0;
}
