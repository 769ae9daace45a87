/*
 * Implements swap chains in three kinds, together with the device methods that create, find,
 * present and release them. The device's implicit chain has no back buffer here and passes
 * presents and buffer requests to the device. Heads and additional chains get a back buffer and a
 * front buffer from Initialise, which must succeed before they can show anything. The device holds
 * its heads and the implicit chain and cuts them off with Orphan before dropping them; an
 * additional chain instead holds a reference on the device. An orphaned chain stays valid memory,
 * and its methods test m_device before using it.
 */
#include "d3d9/SwapChain.h"

#include <algorithm>
#include <cstring>

#include "d3d9/Device.h"
#include "d3d9/Direct3D.h"
#include "d3d9/FrontBuffer.h"

namespace platform::d3d9 {

SwapChain::SwapChain(Device* device, UINT adapter, Kind kind) : m_device(device), m_adapter(adapter), m_kind(kind) {
    // The device itself holds the other two kinds, so a reference back from them would form a
    // cycle that keeps both alive.
    if (m_kind == Kind::Additional) m_device->AddRef();
}

// After Orphan, m_device is null and just the surface reference is left to drop. Otherwise the
// back buffer leaves the device's books first and is orphaned, because the application may still
// hold it. The device reference goes last, since that Release may destroy the device used above
// it.
SwapChain::~SwapChain() {
    if (m_device) m_device->Drawing().ForgetFront(m_front);
    if (m_backBuffer) {
        if (m_device) m_device->Unregister(m_backBuffer);
        m_backBuffer->Orphan();
        m_backBuffer->Release();
    }
    if (m_kind == Kind::Additional && m_device) m_device->Release();
}

void SwapChain::Orphan() {
    if (m_device) m_device->Drawing().ForgetFront(m_front);
    // Needs m_device, so it must run before the pointer is cleared. The chain keeps its surface
    // reference until the destructor.
    if (m_backBuffer && m_device) m_device->Unregister(m_backBuffer);
    if (m_backBuffer) m_backBuffer->Orphan();
    m_device = nullptr;
}

HRESULT SwapChain::Initialise(D3DPRESENT_PARAMETERS* parameters) {
    // An additional swap chain shows on the monitor of its window.
    if (m_kind == Kind::Additional && parameters && parameters->hDeviceWindow) {
        const int adapter = m_device->Direct3DObject()->AdapterOfMonitor(
            MonitorFromWindow(parameters->hDeviceWindow, MONITOR_DEFAULTTONULL));
        // A window on no monitor gives a null monitor; a negative index then leaves the device's
        // own adapter in place.
        if (adapter >= 0) m_adapter = UINT(adapter);
    }
    const VirtualDisplay* display = m_device->Direct3DObject()->Display(m_adapter);
    if (!parameters || !display) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *parameters;
    if (m_kind == Kind::Additional && !p.Windowed) return D3DERR_INVALIDCALL;
    if (p.Windowed) {
        RECT client = {0, 0, 0, 0};
        // A client rectangle starts at 0,0, so right and bottom are its size. With an 800x600
        // client, a request of 0x480 becomes 800x480. A missing window or an empty client falls
        // through to the display's size.
        if (p.hDeviceWindow && GetClientRect(p.hDeviceWindow, &client)) {
            if (p.BackBufferWidth == 0) p.BackBufferWidth = UINT(client.right);
            if (p.BackBufferHeight == 0) p.BackBufferHeight = UINT(client.bottom);
        }
        if (p.BackBufferWidth == 0) p.BackBufferWidth = display->width;
        if (p.BackBufferHeight == 0) p.BackBufferHeight = display->height;
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = Direct3D::DisplayFormat(*display);
    } else {
        // Full screen fills in no defaults for size or format: the size must equal a mode listed
        // for that format.
        bool found = false;
        for (const D3DDISPLAYMODE& m : m_device->Direct3DObject()->Modes(m_adapter, p.BackBufferFormat))
            found |= m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight;
        if (!found) return D3DERR_INVALIDCALL;
    }
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (p.BackBufferCount > 3 || p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferWidth > 16384 ||
        p.BackBufferHeight > 16384 || p.MultiSampleType != D3DMULTISAMPLE_NONE || !IsRenderTargetFormat(p.BackBufferFormat) ||
        FormatRefused(p.BackBufferFormat))
        return D3DERR_INVALIDCALL;
    // The charge covers the full count although a single surface is created. At 1920x1080 with 4
    // bytes a texel, a count of 2 charges 2 x 8,294,400 = 16,588,800 bytes.
    const UINT64 bytes = LevelBytes(*FindFormat(p.BackBufferFormat), p.BackBufferWidth, p.BackBufferHeight) *
                         p.BackBufferCount;
    if (!m_device->Charge(bytes)) return D3DERR_OUTOFVIDEOMEMORY;
    const D3DSURFACE_DESC desc{p.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                               D3DMULTISAMPLE_NONE, 0, p.BackBufferWidth, p.BackBufferHeight};
    m_backBuffer = new Surface(m_device, desc, bytes, (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
    ResetFront(m_device->Drawing(), m_front, *display);
    // Stored last, with the defaults filled in. Until then BackBufferCount is 0, so GetBackBuffer
    // refuses any index and cannot reach a null back buffer.
    m_present = p;
    *parameters = p;
    return D3D_OK;
}

HRESULT SwapChain::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3DSwapChain9) {
        *object = static_cast<IDirect3DSwapChain9*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT SwapChain::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion,
                           DWORD flags) {
    if (!m_device) return D3DERR_INVALIDCALL;
    if (m_device->IsLost()) return D3DERR_DEVICELOST;
    // The short circuit matters: the busy state is consulted only when the caller asked not to
    // wait.
    if ((flags & D3DPRESENT_DONOTWAIT) && ConsumePresentBusy()) return D3DERR_WASSTILLDRAWING;
    // The implicit chain leaves here, so the injected result and the present count below apply to
    // chains with their own back buffer. Those ignore the rectangles and the dirty region.
    if (m_kind == Kind::Device) return m_device->Present(sourceRect, destRect, destWindow, dirtyRegion);
    if (const HRESULT hr = Injected(D3DCall::Present); FAILED(hr)) return hr;
    ShowBackBuffer(destWindow);
    m_device->CountPresent();
    return D3D_OK;
}

void SwapChain::ShowBackBuffer(HWND window) {
    if (!m_device || !m_backBuffer) return;
    // The last argument is false for D3DSWAPEFFECT_COPY, the effect under which a back buffer
    // keeps its contents after a present.
    PresentFront(m_device->Drawing(), m_front, *m_backBuffer, window ? window : m_present.hDeviceWindow,
                 m_present.PresentationInterval, m_present.SwapEffect != D3DSWAPEFFECT_COPY);
}

HRESULT SwapChain::GetFrontBufferData(IDirect3DSurface9* dest) {
    if (!m_device) return D3DERR_INVALIDCALL;
    if (m_kind == Kind::Device) return m_device->GetFrontBufferData(0, dest);
    // Unlike Present, a lost device does not end the call here; the state is handed to CopyFront.
    return CopyFront(m_device->Drawing(), m_front, dest, m_device->IsLost());
}

HRESULT SwapChain::GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (!m_device) return D3DERR_INVALIDCALL;
    if (m_kind == Kind::Device) return m_device->GetBackBuffer(0, backBuffer, type, surface);
    // Valid indices share one surface: with a count of 2, indices 0 and 1 return the same pointer
    // and 2 fails.
    if (backBuffer >= m_present.BackBufferCount) return D3DERR_INVALIDCALL;
    *surface = m_backBuffer;
    m_backBuffer->AddRef();
    return D3D_OK;
}

HRESULT SwapChain::GetRasterStatus(D3DRASTER_STATUS* status) {
    if (!status) return D3DERR_INVALIDCALL;
    *status = {TRUE, 0};
    return D3D_OK;
}

HRESULT SwapChain::GetDisplayMode(D3DDISPLAYMODE* mode) {
    if (!m_device) return D3DERR_INVALIDCALL;
    return m_device->Direct3DObject()->GetAdapterDisplayMode(m_adapter, mode);
}

HRESULT SwapChain::GetDevice(IDirect3DDevice9** device) {
    if (!device || !m_device) return D3DERR_INVALIDCALL;
    *device = m_device;
    m_device->AddRef();
    return D3D_OK;
}

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) {
    if (!parameters || !m_device) return D3DERR_INVALIDCALL;
    *parameters = m_kind == Kind::Device ? m_device->PresentParameters() : m_present;
    return D3D_OK;
}

// --- The device's side ---

HRESULT Device::AddHeads(D3DPRESENT_PARAMETERS* parameters, UINT count) {
    for (UINT i = 0; i < count; ++i) {
        auto* head = new SwapChain(this, m_adapter + 1 + i, SwapChain::Kind::Head);
        // Stored before the checks, so that a head which fails them is still found and dropped by
        // ReleaseHeads. Entry i of the parameters goes to adapter m_adapter + 1 + i.
        m_heads.push_back(head);
        if (parameters[i].Windowed) return D3DERR_INVALIDCALL;
        if (const HRESULT hr = head->Initialise(&parameters[i]); FAILED(hr)) return hr;
    }
    return D3D_OK;
}

void Device::ReleaseHeads() {
    if (m_implicitChain) {
        // Orphan comes before Release because the application may hold its own reference, and the
        // chain would then outlive the device with a dangling pointer.
        m_implicitChain->Orphan();
        m_implicitChain->Release();
        m_implicitChain = nullptr;
    }
    for (SwapChain* head : m_heads) {
        head->Orphan();
        head->Release();
    }
    m_heads.clear();
}

bool Device::IsHeadSurface(const DeviceChild* child) const {
    return std::any_of(m_heads.begin(), m_heads.end(), [&](const SwapChain* h) {
        return static_cast<const DeviceChild*>(h->BackBuffer()) == child;
    });
}

HRESULT Device::HeadBackBuffer(UINT swapChain, UINT backBuffer, IDirect3DSurface9** surface) {
    if (swapChain == 0 || swapChain > m_heads.size()) return D3DERR_INVALIDCALL;
    // Chain 0 is the device's own, so heads count from 1: chain 1 is m_heads[0].
    return m_heads[swapChain - 1]->GetBackBuffer(backBuffer, D3DBACKBUFFER_TYPE_MONO, surface);
}

HRESULT Device::HeadFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) {
    if (swapChain == 0 || swapChain > m_heads.size()) return D3DERR_INVALIDCALL;
    return m_heads[swapChain - 1]->GetFrontBufferData(dest);
}

void Device::PresentHeads() {
    // Goes past SwapChain::Present, so heads add nothing to the present count; with no window
    // given, each uses its own hDeviceWindow.
    for (SwapChain* head : m_heads) head->ShowBackBuffer();
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** swapChain) {
    if (!swapChain) return D3DERR_INVALIDCALL;
    *swapChain = nullptr;
    if (!parameters) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = Injected(D3DCall::CreateAdditionalSwapChain); FAILED(hr)) return hr;
    auto* chain = new SwapChain(this, m_adapter, SwapChain::Kind::Additional);
    if (const HRESULT hr = chain->Initialise(parameters); FAILED(hr)) {
        // Drops the chain's initial reference; its destructor then gives back the device reference
        // taken on construction. On success that initial reference passes to the caller, hence no
        // AddRef.
        chain->Release();
        return hr;
    }
    *swapChain = chain;
    return D3D_OK;
}

HRESULT Device::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) {
    if (!swapChain) return D3DERR_INVALIDCALL;
    *swapChain = nullptr;
    if (index >= GetNumberOfSwapChains()) return D3DERR_INVALIDCALL;
    SwapChain* chain = nullptr;
    if (index == 0) {
        // Made on first request and kept, so repeated calls return the same object until
        // ReleaseHeads. It is not initialised, as its buffers and parameters come from the device.
        if (!m_implicitChain) m_implicitChain = new SwapChain(this, m_adapter, SwapChain::Kind::Device);
        chain = m_implicitChain;
    } else {
        chain = m_heads[index - 1];
    }
    // This reference is the caller's; the device keeps its own.
    chain->AddRef();
    *swapChain = chain;
    return D3D_OK;
}

}  // namespace platform::d3d9
