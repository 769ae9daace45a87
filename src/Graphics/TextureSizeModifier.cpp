/*
 * Halves texture sizes unless full size is set: 5 becomes 2, 1 stays 1.
 */
#include "Engine/TextureSizeModifier.h"

namespace {
UINT Half(UINT size) { return size > 1 ? size >> 1 : size; }
}  // namespace

void CHalvingTextureSizeModifier::ModifySize(const std::string&, UINT& width, UINT& height) {
    if (m_fullSize) return;
    width = Half(width);
    height = Half(height);
}
