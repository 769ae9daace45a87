// Dropping the top levels of a DDS file: any bytes and any level count, then the decoder on the
// result; the shortened file must never read past the input.
#include <cstdint>
#include <vector>

#include "Engine/MapLoaders.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelagor::fuzz::UsePrivateFolders();
    if (size < 1) return 0;
    std::vector<BYTE> out;
    if (!SkipDdsTopLevels(data + 1, UINT(size - 1), data[0] % 16, &out)) return 0;
    pelagor::fuzz::Require(out.size() < size - 1 && out.size() > 128, "shortened size");
    D3DXIMAGE_INFO info{};
    D3DXGetImageInfoFromFileInMemory(out.data(), UINT(out.size()), &info);
    return 0;
}
