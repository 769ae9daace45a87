// Effect XML: any text through the effect reader's entry points, on a reference device so that
// shader elements reach the assembler, the compiler and the device.
#include <cstdint>
#include <string>

#include "Engine/Effect.h"
#include "Engine/StateManager.h"
#include "FuzzSupport.h"
#include "Graphics/EffectReader.h"
#include "platform/Direct3D9.h"

namespace {

// One device for the whole run, handed back at exit.
class CReferenceDevice {
public:
    CReferenceDevice() : m_pD3D(Direct3DCreate9(D3D_SDK_VERSION)) {
        D3DPRESENT_PARAMETERS present = {};
        present.Windowed = TRUE;
        present.SwapEffect = D3DSWAPEFFECT_DISCARD;
        present.BackBufferWidth = 64;
        present.BackBufferHeight = 64;
        present.EnableAutoDepthStencil = TRUE;
        present.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (m_pD3D && m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &present,
                                           &m_pDevice) == D3D_OK)
            GetStateManager()->SetDevice(m_pDevice);
    }
    ~CReferenceDevice() {
        if (m_pDevice) {
            GetStateManager()->SetDevice(nullptr);
            m_pDevice->Release();
        }
        if (m_pD3D) m_pD3D->Release();
    }

private:
    IDirect3D9* m_pD3D;
    IDirect3DDevice9* m_pDevice = nullptr;
};

void UseReferenceDevice() { static CReferenceDevice device; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelagor::fuzz::UsePrivateFolders();
    UseReferenceDevice();
    const std::string text = pelagor::fuzz::Text(data, size);
    EffectReader reader;
    Effect effect;
    reader.LoadFromText(text.data(), text.size(), &effect);
    Effect named;
    reader.ReadNameFromText(text.c_str(), &named);
    reader.ReadConditionFromText(text.c_str(), &named);
    return 0;
}
