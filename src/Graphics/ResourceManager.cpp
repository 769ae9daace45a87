/*
 * Adds up the memory taken by textures as they are registered, in one process-wide total; a
 * texture registered twice counts twice.
 */
#include "ResourceManager.h"

#include "Engine/VideoMemory.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

CResourceManager* GetResourceManager() { return &ProcessWide<CResourceManager>::Get(); }

void CResourceManager::AddTexture(const char*, IDirect3DBaseTexture9* texture) {
    if (!texture) return;
    // The type must be known before the cast, since 2-D and cube textures are measured by
    // different rules.
    const D3DRESOURCETYPE type = texture->GetType();
    if (type == D3DRTYPE_TEXTURE) {
        m_totalBytes += GetTextureMemorySize(static_cast<IDirect3DTexture9*>(texture));
    } else if (type == D3DRTYPE_CUBETEXTURE) {
        m_totalBytes += GetCubeTextureMemorySize(static_cast<IDirect3DCubeTexture9*>(texture));
    } else {
        LogMessage(GetMainLog(), "CResourceManager: unknown texture type: %u\n", unsigned(type));
    }
}
