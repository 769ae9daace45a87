/*
 * Reads pixels back from Direct3D surfaces into a Picture and checks that picture against a PNG on
 * disk. The readers copy a surface into system memory, lock it and pack its rows without padding;
 * if a step fails they return an empty Picture, which MatchesGoldenIn reports as a failure before
 * it touches any file. The comparison loads the stored PNG into the same ARGB word layout, so
 * pixels are compared index by index. Both PNG helpers go through libpng's simplified API.
 */
#include "common/GoldenPicture.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pelagor::test {
namespace {

bool ReadPng(const std::string& path, Picture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;  // memory order of ARGB words on this machine
    out.width = image.width;
    out.height = image.height;
    // One word per pixel: the row stride of 0 passed below means tightly packed rows, so the
    // buffer must hold exactly width * height words.
    out.argb.assign(size_t(image.width) * image.height, 0);
    return png_image_finish_read(&image, nullptr, out.argb.data(), 0, nullptr) != 0;
}

bool WritePng(const std::string& path, const Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_BGRA;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return png_image_write_to_file(&image, path.c_str(), 0, picture.argb.data(), 0, nullptr) != 0;
}

// The largest difference over the four bytes, alpha included, not their sum: 0xff102030 against
// 0xff142331 differs by 4, 3 and 1, so the result is 4.
int ChannelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff));
        worst = d > worst ? d : worst;
    }
    return worst;
}

}  // namespace

bool WritePicturePng(const std::string& path, const Picture& picture) { return WritePng(path, picture); }

Picture ReadTarget(IDirect3DDevice9* device, IDirect3DSurface9* target) {
    Picture p;
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system-memory surface of the target's own size and format, hence
    // the values taken from its description.
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr)))
        return p;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(device->GetRenderTargetData(target, copy)) && SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        // The size is set only once the copy is locked, so a failed read leaves the picture empty.
        p.width = desc.Width;
        p.height = desc.Height;
        p.argb.resize(size_t(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x) {
                uint32_t v;
                // Rows are stepped by Pitch, which may be larger than width * 4. Four bytes are
                // read per pixel, so the target must have a 32-bit format.
                std::memcpy(&v, static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch + x * 4, 4);
                // The top byte of this format is undefined; fixed at opaque, it cannot make two
                // equal pictures differ.
                if (desc.Format == D3DFMT_X8R8G8B8) v |= 0xff000000u;
                p.argb[size_t(y) * desc.Width + x] = v;
            }
        copy->UnlockRect();
    }
    copy->Release();
    return p;
}

Picture ReadBackBufferOpaque(IDirect3DDevice9* device) {
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return {};
    Picture p = ReadTarget(device, back);
    back->Release();
    for (uint32_t& v : p.argb) v |= 0xff000000u;
    return p;
}

Picture ReadFrontBuffer(IDirect3DSwapChain9* chain, UINT width, UINT height) {
    Picture p;
    IDirect3DDevice9* device = nullptr;
    // GetDevice adds a reference, which the Release at the end gives back.
    if (!chain || FAILED(chain->GetDevice(&device))) return p;
    IDirect3DSurface9* copy = nullptr;
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr))) {
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(chain->GetFrontBufferData(copy)) && SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            p.width = width;
            p.height = height;
            for (UINT y = 0; y < height; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                    size_t(y) * locked.Pitch);
                // Only the row's width words are appended, leaving out any padding up to Pitch.
                p.argb.insert(p.argb.end(), row, row + width);
            }
            copy->UnlockRect();
        }
        copy->Release();
    }
    device->Release();
    return p;
}

Picture ReadFrontBuffer(IDirect3DDevice9* device, UINT width, UINT height) {
    IDirect3DSwapChain9* chain = nullptr;
    if (FAILED(device->GetSwapChain(0, &chain))) return {};
    Picture p = ReadFrontBuffer(chain, width, height);
    chain->Release();
    return p;
}

::testing::AssertionResult MatchesGoldenIn(const std::string& folder, const Picture& picture, const std::string& name,
                                           int tolerance) {
    const std::string golden = folder + "/" + name + ".png";
    // Tested before the update branch, so a failed read is never written as a golden image.
    if (picture.argb.empty()) return ::testing::AssertionFailure() << "no picture for " << name;
    Picture expected;
    if (!ReadPng(golden, expected)) {
        // Reached only when no golden image could be read, so one that reads well is never
        // overwritten, even with the variable set.
        if (std::getenv("PELAGOR_UPDATE_GOLDEN") && WritePng(golden, picture))
            return ::testing::AssertionSuccess() << "wrote " << golden;
        return ::testing::AssertionFailure() << "no golden image " << golden
                                             << " (run with PELAGOR_UPDATE_GOLDEN=1 to write it)";
    }
    size_t differing = 0, first = 0;
    if (expected.width == picture.width && expected.height == picture.height) {
        // The count goes up only for pixels beyond the tolerance, and the first of them sets the
        // index. With a tolerance of 3 a channel off by 3 passes and one off by 4 counts.
        for (size_t i = 0; i < picture.argb.size(); ++i)
            if (ChannelDifference(picture.argb[i], expected.argb[i]) > tolerance && differing++ == 0) first = i;
        if (differing == 0) return ::testing::AssertionSuccess();
    } else {
        // With different sizes no pixel is compared: all of the picture's pixels count as
        // differing and the first stays at 0,0.
        differing = picture.argb.size();
    }
    const std::string actual = std::filesystem::current_path().string() + "/golden-failures/" + name + ".png";
    WritePng(actual, picture);
    // The index becomes column, row: 645 in a picture 320 wide gives 5,2.
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ (first at " << first % picture.width
                                         << "," << first / picture.width << "); the picture is in " << actual;
}

}  // namespace pelagor::test
