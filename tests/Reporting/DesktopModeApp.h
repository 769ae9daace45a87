#pragma once
// A frame application that takes each adapter's desktop mode, as the suite's runs need.
#include <string>

#include "D3DApplication/D3DApplication.h"

namespace pelagor::test {

class DesktopModeApp : public CD3DApplication {
public:
    explicit DesktopModeApp(const std::string& commandLine) : CD3DApplication(commandLine) {}
    HRESULT SetGraphicsQuality() override {
        for (DWORD a = 0; a < m_dwNumAdapters; ++a) {
            D3DAdapterInfo& info = m_Adapters[a];
            info.devices[0].dwCurrentMode = FindModeIndex(a, info.d3ddmDesktop.Width, info.d3ddmDesktop.Height,
                                                          info.d3ddmDesktop.Format);
        }
        return S_OK;
    }
};

}  // namespace pelagor::test
