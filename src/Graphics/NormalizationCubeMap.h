#pragma once
// The one cube texture of unit directions packed into colours, shared by every bump-mapping
// material of the process: made on first need, kept until exit (managed pool).
#include "platform/D3DX9.h"

class CNormalizationCubeMap {
public:
    ~CNormalizationCubeMap();
    // False once creation or filling has failed (the caller then writes nothing). Otherwise
    // creates the cube on first call and gives it (null when that creation failed: the caller
    // still writes it once).
    bool Get(IDirect3DCubeTexture9** cube);
    bool HasFailed() const { return m_failed; }

private:
    bool Create();
    bool Fill();

    IDirect3DCubeTexture9* m_pCube = nullptr;
    bool m_failed = false;
};

CNormalizationCubeMap& GetNormalizationCubeMap();
