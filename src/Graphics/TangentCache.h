#pragma once
// The mending file of the tangent cache: n, n source-vertex indices, m, m indices into the n
// vertices, all 32-bit little-endian. Its frame file holds n records of 32 bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace TangentCache {

std::vector<uint8_t> EncodeMending(const std::vector<unsigned>& remap, const std::vector<unsigned>& indexList);

// False, with a reason, when the sizes disagree with the byte count, a remap entry is not below
// sourceVertices, the index count is not whole triangles or an index is not below n.
bool DecodeMending(const uint8_t* data, size_t size, unsigned sourceVertices, std::vector<unsigned>* remap,
                   std::vector<unsigned>* indexList, std::string* reason);

// The cache file names of one mesh: "%s%u.mend" and "%s%u.tbn", with "s" after for the smoothed variant.
std::string MendingName(const std::string& owner, unsigned meshIndex, bool smoothed);
std::string FrameName(const std::string& owner, unsigned meshIndex, bool smoothed);

}  // namespace TangentCache
