// The tangent cache's mending file: a refused file leaves nothing half read, an accepted one
// only holds entries in range.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Graphics/TangentCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const unsigned sourceVertices = size ? data[0] : 0;
    std::vector<unsigned> remap, indices;
    std::string reason;
    if (!TangentCache::DecodeMending(data, size, sourceVertices, &remap, &indices, &reason)) return 0;
    for (unsigned v : remap)
        if (v >= sourceVertices) std::abort();
    for (unsigned i : indices)
        if (i >= remap.size()) std::abort();
    if (TangentCache::EncodeMending(remap, indices) != std::vector<uint8_t>(data, data + size)) std::abort();
    return 0;
}
