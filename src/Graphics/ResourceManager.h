#pragma once
// A small registry of textures that keeps a byte total of their sizes.
#include <map>
#include <string>

#include "platform/Direct3D9.h"

class CResourceManager {
public:
    // Adds the texture's size (2-D or cube rule) to the total; other kinds are logged and skipped.
    void AddTexture(const char* name, IDirect3DBaseTexture9* texture);
    UINT GetTotalBytes() const { return m_totalBytes; }

private:
    UINT m_totalBytes = 0;
    [[maybe_unused]] UINT m_reserved1 = 0;  // kept for the layout: never read
    [[maybe_unused]] UINT m_reserved2 = 0;
    std::map<std::string, IDirect3DBaseTexture9*> m_textures;
};

CResourceManager* GetResourceManager();
