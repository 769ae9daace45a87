#pragma once
// The application's texture size rule: half size on weaker settings, full size when chosen.
#include "Engine/Map.h"

class CHalvingTextureSizeModifier : public Map::CTextureSizeModifier {
public:
    // Halves both sizes unless full size is on; a size of 1 stays 1 (never 0).
    void ModifySize(const std::string& textureName, UINT& width, UINT& height) override;
    void SetFullSize(bool on) { m_fullSize = on; }
    bool IsFullSize() const { return m_fullSize; }

private:
    bool m_fullSize = false;
};
