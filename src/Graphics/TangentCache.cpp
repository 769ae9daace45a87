/*
 * Packs a mesh's vertex remap and index list into one byte buffer and reads it back, refusing
 * input that is not consistent. Encoding and decoding share the same little-endian 32-bit layout,
 * written and read byte by byte so the host's byte order plays no part. The name functions build
 * the matching cache file names.
 */
#include "TangentCache.h"

#include <cstring>

namespace TangentCache {
namespace {
void Put(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
uint32_t Get(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
bool Fail(std::string* reason, const char* text) {
    if (reason) *reason = text;
    return false;
}
}  // namespace

std::vector<uint8_t> EncodeMending(const std::vector<unsigned>& remap, const std::vector<unsigned>& indexList) {
    std::vector<uint8_t> out;
    out.reserve(8 + 4 * (remap.size() + indexList.size()));
    Put(out, uint32_t(remap.size()));
    for (unsigned v : remap) Put(out, v);
    Put(out, uint32_t(indexList.size()));
    for (unsigned i : indexList) Put(out, i);
    return out;
}

bool DecodeMending(const uint8_t* data, size_t size, unsigned sourceVertices, std::vector<unsigned>* remap,
                   std::vector<unsigned>* indexList, std::string* reason) {
    if (size < 4) return Fail(reason, "no vertex count");
    const uint64_t n = Get(data);
    // Computed in 64 bits, so a huge count cannot wrap. The 8 covers both counts, so the index
    // count read next lies inside the buffer: with n = 2, at least 16 bytes are needed and m sits
    // at offset 12.
    if (n * 4 + 8 > size) return Fail(reason, "vertex count past the end of the file");
    const uint64_t m = Get(data + 4 + 4 * n);
    if (8 + 4 * n + 4 * m != size) return Fail(reason, "index count does not match the file size");
    if (m % 3) return Fail(reason, "index count is not whole triangles");
    std::vector<unsigned> readRemap(n), readIndices(m);
    for (uint64_t i = 0; i < n; ++i)
        if ((readRemap[i] = Get(data + 4 + 4 * i)) >= sourceVertices) return Fail(reason, "remap entry past the vertices");
    for (uint64_t i = 0; i < m; ++i)
        if ((readIndices[i] = Get(data + 8 + 4 * n + 4 * i)) >= n) return Fail(reason, "index past the vertices");
    // Swapped in only after every entry has passed, so a failed decode leaves the caller's vectors
    // as they were.
    remap->swap(readRemap);
    indexList->swap(readIndices);
    return true;
}

std::string MendingName(const std::string& owner, unsigned meshIndex, bool smoothed) {
    return owner + std::to_string(meshIndex) + (smoothed ? ".mends" : ".mend");
}
std::string FrameName(const std::string& owner, unsigned meshIndex, bool smoothed) {
    return owner + std::to_string(meshIndex) + (smoothed ? ".tbns" : ".tbn");
}

}  // namespace TangentCache
