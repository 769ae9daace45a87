#pragma once
// The process-wide settings of the texture-map family (one instance through ProcessWide).
#include <string>
#include <unordered_map>

#include "Engine/Map.h"

struct CMapSettings {
    Map::CTextureSizeModifier* pSizeModifier = nullptr;
    UINT diffuseMipLevels = 1;
    UINT alphaMipLevels = 1;
    UINT diffuseAlphaMipLevels = 1;
    UINT lightMapMipLevels = 1;
    DWORD loadFilter = D3DX_FILTER_TRIANGLE;
    IMapCamera* pCurrentCamera = nullptr;
    IMapCamera* pProjectorCamera = nullptr;
    std::unordered_map<std::string, IDirect3DCubeTexture9*> cubes;
};

CMapSettings& GetMapSettings();
