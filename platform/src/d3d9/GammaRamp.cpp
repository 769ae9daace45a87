// The gamma ramp of each head: kept, never applied to the images (nothing here has a display).
#include "d3d9/Device.h"

namespace platform::d3d9 {

namespace {

D3DGAMMARAMP IdentityRamp() {
    D3DGAMMARAMP ramp;
    for (WORD i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(i * 257);
    return ramp;
}

}  // namespace

void Device::SetGammaRamp(UINT swapChain, DWORD, const D3DGAMMARAMP* ramp) {
    if (!ramp || swapChain >= GetNumberOfSwapChains()) return;
    if (m_gammaRamps.size() <= swapChain) m_gammaRamps.resize(GetNumberOfSwapChains(), IdentityRamp());
    m_gammaRamps[swapChain] = *ramp;
}

void Device::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) {
    if (!ramp) return;
    *ramp = swapChain < m_gammaRamps.size() ? m_gammaRamps[swapChain] : IdentityRamp();
}

}  // namespace platform::d3d9
