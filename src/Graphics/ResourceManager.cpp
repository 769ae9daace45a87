#include "Engine/ResourceManager.h"

#include <cstdlib>

#include "Engine/VideoMemory.h"
#include "Utils/Log.h"

namespace {
CResourceManager* g_pResourceManager = nullptr;
}

CResourceManager* GetResourceManager() {
    if (!g_pResourceManager) {
        g_pResourceManager = new CResourceManager;
        std::atexit([] {
            delete g_pResourceManager;
            g_pResourceManager = nullptr;
        });
    }
    return g_pResourceManager;
}

void CResourceManager::AddTexture(const char*, IDirect3DBaseTexture9* texture) {
    if (!texture) return;
    const D3DRESOURCETYPE type = texture->GetType();
    if (type == D3DRTYPE_TEXTURE) {
        m_totalBytes += GetTextureMemorySize(static_cast<IDirect3DTexture9*>(texture));
    } else if (type == D3DRTYPE_CUBETEXTURE) {
        m_totalBytes += GetCubeTextureMemorySize(static_cast<IDirect3DCubeTexture9*>(texture));
    } else {
        LogMessage(GetMainLog(), "CResourceManager: unknown texture type: %u\n", unsigned(type));
    }
}
