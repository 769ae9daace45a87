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

void UseReferenceDevice() {
    static const bool done = [] {
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS present = {};
        present.Windowed = TRUE;
        present.SwapEffect = D3DSWAPEFFECT_DISCARD;
        present.BackBufferWidth = 64;
        present.BackBufferHeight = 64;
        present.EnableAutoDepthStencil = TRUE;
        present.AutoDepthStencilFormat = D3DFMT_D24S8;
        IDirect3DDevice9* device = nullptr;
        if (d3d && d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &present,
                                     &device) == D3D_OK)
            GetStateManager()->SetDevice(device);  // kept for the whole run
        return true;
    }();
    (void)done;
}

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
