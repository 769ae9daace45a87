// The small icon a desktop window shows, read from the window's icons.
#include <vector>

#include "platform/win32/Desktop.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Windows.h"
#include "windows/SdlDesktop.h"

namespace platform::windows::desktop {

// A bitmap's pixels, top row first, as 32-bit words; empty when it cannot be read.
std::vector<uint32_t> BitmapPixels(HBITMAP bitmap, int width, int height) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    BITMAPINFO header = {};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = -height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    if (GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &header, DIB_RGB_COLORS) != height) pixels.clear();
    DeleteDC(dc);
    return pixels;
}

// An icon's pixels at width x height (0xAARRGGBB, top row first; the nearest pixel where the sizes
// differ), transparent where its mask says so; empty for an icon without a 32-bit colour bitmap.
std::vector<uint32_t> IconPixels(HICON icon, int width, int height) {
    std::vector<uint32_t> out;
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info)) return out;
    BITMAP colour = {}, mask = {};
    if (info.hbmColor && GetObjectA(info.hbmColor, sizeof colour, &colour) && colour.bmBitsPixel == 32 &&
        colour.bmWidth > 0 && colour.bmHeight > 0 && GetObjectA(info.hbmMask, sizeof mask, &mask) &&
        mask.bmWidth == colour.bmWidth && mask.bmHeight == colour.bmHeight) {
        const int w = int(colour.bmWidth), h = int(colour.bmHeight);
        const std::vector<uint32_t> pixels = BitmapPixels(info.hbmColor, w, h);
        const std::vector<uint32_t> through = BitmapPixels(info.hbmMask, w, h);
        if (!pixels.empty() && !through.empty()) {
            out.reserve(size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const size_t from = size_t(y * h / height) * size_t(w) + size_t(x * w / width);
                    uint32_t p = pixels[from];
                    // An icon without alpha is opaque but where its mask lets the background through.
                    if (through[from] & 0xffffffu) p = 0;
                    else if (!(p >> 24)) p |= 0xff000000u;
                    out.push_back(p);
                }
        }
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return out;
}

// The desktop shows the window's small icon: the one set on the window (WM_SETICON) or else its
// class's, a big one scaled down where there is no small one. Without one of colour pixels (the
// system's arrow) the desktop's own stands.
void ShowSmallIcon(HWND hwnd, SDL_Window* window) {
    const int width = GetSystemMetrics(SM_CXSMICON), height = GetSystemMetrics(SM_CYSMICON);
    // Read past the window's procedure, as the window keeps them.
    const HICON icons[] = {reinterpret_cast<HICON>(DefWindowProcA(hwnd, WM_GETICON, ICON_SMALL, 0)),
                           reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICONSM)),
                           reinterpret_cast<HICON>(DefWindowProcA(hwnd, WM_GETICON, ICON_BIG, 0)),
                           reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICON))};
    for (HICON icon : icons) {
        std::vector<uint32_t> pixels = IconPixels(icon, width, height);
        if (pixels.empty()) continue;
        if (SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32, width * 4,
                                                                      SDL_PIXELFORMAT_ARGB8888)) {
            SDL_SetWindowIcon(window, picture);
            SDL_FreeSurface(picture);
        }
        return;
    }
}

}  // namespace platform::windows::desktop
