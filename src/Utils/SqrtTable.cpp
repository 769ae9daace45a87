/*
 * Approximates square roots by table lookup. Sqrt halves the exponent and takes the mantissa from
 * a table indexed by the lowest exponent bit and the top 15 mantissa bits.
 */
#include "Utils/SqrtTable.h"

#include <bit>
#include <cmath>

#include "Utils/ProcessWide.h"

namespace {

uint32_t MantissaOfSqrt(uint32_t bits) {
    return std::bit_cast<uint32_t>(std::sqrt(std::bit_cast<float>(bits))) & 0x7FFFFFu;
}

}  // namespace

CSqrtTable::CSqrtTable() : m_mantissas(65536) {
    for (uint32_t i = 0; i < 32768; ++i) {
        // The upper half holds roots of [1, 2), the lower those of [2, 4). For 9 = 1.125 * 2^3,
        // exponent 3 halves to 1 and the lower half gives sqrt(2.25) = 1.5, so 1.5 * 2 = 3.
        m_mantissas[32768 + i] = MantissaOfSqrt((i | 0x3F8000u) << 8);
        m_mantissas[i] = MantissaOfSqrt((i | 0x400000u) << 8);
    }
}

float CSqrtTable::Sqrt(float x) const {
    if (x == 0) return 0;
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    // Halving the unbiased exponent rounds down; the table carries the odd exponent's factor 2.
    const int32_t unbiased = int32_t((bits >> 23) & 0xFF) - 127;
    const uint32_t exponent = uint32_t((unbiased >> 1) + 127) & 0xFF;
    return std::bit_cast<float>((exponent << 23) | m_mantissas[(bits >> 8) & 0xFFFF]);
}

const CSqrtTable& GetSqrtTable() { return ProcessWide<CSqrtTable>::Get(); }
