// The gamma ramp, textures from the storage and projection to the screen.
#include <cmath>
#include <vector>

#include "DXUtilState.h"
#include "Engine/DXUtil.h"
#include "Engine/StateManager.h"
#include "Utils/MainStorage.h"
#include "Utils/ProcessWide.h"
#include "Utils/Storage.h"

namespace {

// Keeps only the low byte of an entry and moves it to the high one: 0x0080 and 0x8080 both become
// 0x8000.
void ShiftUpOneByte(WORD* channel) {
    for (int i = 0; i < 256; ++i) channel[i] = WORD(channel[i] << 8);
}

// Entries 0 and 1 stay as the caller put them. level has to return 0 to 65535, since the cast
// keeps only the low 16 bits.
void ApplyLevel(WORD* out, const WORD* taken, DXUtil::GammaLevelFunction level, float gamma) {
    for (int i = 2; i < 256; ++i) out[i] = WORD(level(taken[i], gamma));
}

// The whole file, or false when the storage has no such name.
bool ReadStorageFile(const char* name, std::vector<BYTE>* bytes) {
    Storage::CMainStorage* storage = GetMainStorage();
    if (!storage || !name) return false;
    Storage::IStorageFile* file = storage->Open(name);
    if (!file) return false;
    bytes->resize(file->GetSize());
    // A short read trims the buffer to the bytes that arrived.
    bytes->resize(file->Read(bytes->data(), DWORD(bytes->size())));
    storage->Close(file);
    return true;
}

}  // namespace

namespace DXUtil {

int LinearGammaLevel(WORD entry, float gamma) { return int(float(entry) * gamma); }

// Works on the entry scaled to 0..1, so a positive gamma cannot leave the WORD range. Gamma 2
// lifts 16384 to 32767.
int PowerGammaLevel(WORD entry, float gamma) {
    return int(65535.0 * std::pow(double(entry) / 65535.0, 1.0 / double(gamma)));
}

void ApplyGammaRamp(IDirect3DDevice9* device, GammaLevelFunction level, float gamma) {
    if (!device || !level) return;
    TakenGammaRamp& taken = ProcessWide<TakenGammaRamp>::Get();
    // The device's ramp is read and shifted once and then kept. Later calls start from that copy,
    // so levels replace one another instead of adding up.
    if (!taken.taken) {
        device->GetGammaRamp(0, &taken.ramp);
        ShiftUpOneByte(taken.ramp.red);
        ShiftUpOneByte(taken.ramp.green);
        ShiftUpOneByte(taken.ramp.blue);
        taken.taken = true;
    }
    D3DGAMMARAMP ramp = taken.ramp;
    ApplyLevel(ramp.red, taken.ramp.red, level, gamma);
    ApplyLevel(ramp.green, taken.ramp.green, level, gamma);
    ApplyLevel(ramp.blue, taken.ramp.blue, level, gamma);
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

IDirect3DTexture9* CreateTextureFromStorage(const char* name) {
    std::vector<BYTE> bytes;
    if (!ReadStorageFile(name, &bytes)) return nullptr;
    IDirect3DTexture9* texture = nullptr;
    // The cache's wrapper counts the texture's memory as loaded on success.
    if (FAILED(GetStateManager()->CreateTextureFromFileInMemory(bytes.data(), UINT(bytes.size()), &texture)))
        return nullptr;
    return texture;
}

IDirect3DCubeTexture9* CreateCubeTextureFromStorage(const char* name) {
    std::vector<BYTE> bytes;
    if (!ReadStorageFile(name, &bytes)) return nullptr;
    IDirect3DCubeTexture9* texture = nullptr;
    if (FAILED(GetStateManager()->CreateCubeTextureFromFileInMemory(bytes.data(), UINT(bytes.size()), &texture)))
        return nullptr;
    return texture;
}

// point must be in world space, as no world matrix is applied. x and y are pixels counted from the
// viewport's own corner, since its X and Y are not added: at 800 by 600, a transformed (1, 1, z,
// 2) lands at (600, 150).
D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& point) {
    CStateManager* sm = GetStateManager();
    D3DVIEWPORT9 viewport = {};
    if (IDirect3DDevice9* device = sm->GetDevice()) device->GetViewport(&viewport);
    const D3DXMATRIX view(*sm->GetTransformCache(D3DTS_VIEW));
    const D3DXMATRIX projection(*sm->GetTransformCache(D3DTS_PROJECTION));
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &view, &projection);
    D3DXVECTOR4 q;
    D3DXVec3Transform(&q, &point, &m);
    D3DXVECTOR3 out;
    out.x = (q.x / q.w * 0.5f + 0.5f) * float(viewport.Width);
    out.y = (0.5f - q.y / q.w * 0.5f) * float(viewport.Height);
    // Depth is not divided by w. With a usual Direct3D projection a negative value means the point
    // is on the camera's side of the near plane.
    out.z = q.z;
    return out;
}

}  // namespace DXUtil
