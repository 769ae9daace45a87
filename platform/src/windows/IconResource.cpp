// Icons from a module's resources: a group directory (RT_GROUP_ICON) names its images (RT_ICON),
// which are PNG files here. LoadIconA takes the image nearest the system's icon size (LoadImageA
// the one nearest the size asked for, scaled to it) and makes an icon with pixels of it: a 32-bit
// colour bitmap with its alpha and a mask where alpha is 0.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/Desktop.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Resources.h"

namespace {

constexpr int kIconSize = 32;  // SM_CXICON
constexpr size_t kGroupHeader = 6, kGroupEntry = 14;

template <class T>
T Read(const BYTE* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

const BYTE* LockedResource(HMODULE module, LPCSTR name, LPCSTR type, DWORD* size) {
    HRSRC found = FindResourceA(module, name, type);
    if (!found) return nullptr;
    *size = SizeofResource(module, found);
    return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
}

// The image id of the entry whose width is nearest the wanted size (the larger on a tie); 0 when
// the directory is broken or empty. A width byte of 0 means 256.
WORD ChooseImage(const BYTE* group, DWORD size, int wanted) {
    if (size < kGroupHeader || Read<WORD>(group + 2) != 1) return 0;
    const size_t count = Read<WORD>(group + 4);
    if (count > (size - kGroupHeader) / kGroupEntry) return 0;
    WORD best = 0;
    int bestDistance = 0, bestWidth = 0;
    for (size_t i = 0; i < count; ++i) {
        const BYTE* entry = group + kGroupHeader + i * kGroupEntry;
        const int width = entry[0] ? entry[0] : 256;
        const int distance = std::abs(width - wanted);
        if (!best || distance < bestDistance || (distance == bestDistance && width > bestWidth)) {
            best = Read<WORD>(entry + 12);
            bestDistance = distance;
            bestWidth = width;
        }
    }
    return best;
}

// Nearest-neighbour scaling of BGRA pixels.
std::vector<BYTE> Scaled(const std::vector<BYTE>& pixels, int width, int height, int toWidth, int toHeight) {
    std::vector<BYTE> out(size_t(toWidth) * size_t(toHeight) * 4);
    for (int y = 0; y < toHeight; ++y)
        for (int x = 0; x < toWidth; ++x) {
            const size_t from = (size_t(y * height / toHeight) * size_t(width) + size_t(x * width / toWidth)) * 4;
            std::memcpy(&out[(size_t(y) * size_t(toWidth) + size_t(x)) * 4], &pixels[from], 4);
        }
    return out;
}

// An icon of the PNG's pixels, at cx by cy (0: the picture's own size).
HICON IconFromPng(const BYTE* data, DWORD size, int cx, int cy) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return nullptr;
    if (image.width == 0 || image.height == 0 || image.width > 256 || image.height > 256) {
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_BGRA;  // a 32-bit bitmap's bytes
    int width = int(image.width), height = int(image.height);
    std::vector<BYTE> colour(size_t(width) * size_t(height) * 4);
    if (!png_image_finish_read(&image, nullptr, colour.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    if ((cx && cx != width) || (cy && cy != height)) {
        colour = Scaled(colour, width, height, cx ? cx : width, cy ? cy : height);
        width = cx ? cx : width;
        height = cy ? cy : height;
    }
    // Monochrome rows are padded to 16 bits; a set bit lets the background through.
    const size_t maskStride = size_t((width + 15) / 16) * 2;
    std::vector<BYTE> mask(maskStride * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (colour[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3] == 0)
                mask[size_t(y) * maskStride + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
    ICONINFO info = {TRUE, 0, 0, CreateBitmap(width, height, 1, 1, mask.data()),
                     CreateBitmap(width, height, 1, 32, colour.data())};
    HICON icon = info.hbmMask && info.hbmColor ? CreateIconIndirect(&info) : nullptr;
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    return icon;
}

// The system's own icons, and those a module lacks, are tokens that read as the system arrow.
HICON SystemIcon(LPCSTR name) {
    return reinterpret_cast<HICON>(uintptr_t(0x30000) + (reinterpret_cast<uintptr_t>(name) & 0xffff));
}

// The module's icon nearest cx, at cx by cy; null without one.
HICON ModuleIcon(HMODULE module, LPCSTR name, int cx, int cy) {
    DWORD size = 0;
    const BYTE* group = LockedResource(module, name, RT_GROUP_ICON, &size);
    const WORD image = group ? ChooseImage(group, size, cx ? cx : kIconSize) : 0;
    const BYTE* png = image ? LockedResource(module, MAKEINTRESOURCEA(image), RT_ICON, &size) : nullptr;
    return png ? IconFromPng(png, size, cx, cy) : nullptr;
}

}  // namespace

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
    HICON icon = instance ? ModuleIcon(HMODULE(instance), name, 0, 0) : nullptr;
    return icon ? icon : SystemIcon(name);
}

HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT) {
    if (type != IMAGE_ICON || cx < 0 || cy < 0 || cx > 256 || cy > 256) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HICON icon = instance ? ModuleIcon(HMODULE(instance), name, cx, cy) : nullptr;
    if (!icon) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return icon;
}
