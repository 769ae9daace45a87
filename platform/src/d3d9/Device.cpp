/*
 * Runs a Direct3D 9 device from creation to destruction: its references, video memory, swap chain,
 * loss and reset, and presenting. The constructor only picks a back end; Initialise must then
 * build the swap chain and load the default state before anything is presented. Child objects
 * register here, and their bytes count against a budget until they unregister. After a loss,
 * TestCooperativeLevel leads the application from "lost" to "not reset", and a successful Reset
 * rebuilds the chain through the same steps as Initialise.
 */
#include "d3d9/Device.h"

#include <algorithm>
#include <cstring>

#include "d3d9/Direct3D.h"
#include "d3d9/SwapChain.h"
#include "d3d9/FrontBuffer.h"

namespace platform::d3d9 {

// Null for a null pointer and for a device of another class.
Device* AsDevice(IDirect3DDevice9* device) { return dynamic_cast<Device*>(device); }

// Makes no swap chain, since a constructor has no HRESULT to return. The reference taken on the
// Direct3D object lasts until the destructor, because modes, displays and budget are asked of it
// all along.
Device::Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior)
    : m_d3d(d3d), m_adapter(adapter), m_creation{adapter, type, focus, behavior}, m_backend(CreateDrawBackend()) {
    m_d3d->AddRef();
}

// The order matters: the back end forgets the front buffer while both still exist, bindings go
// before the surfaces they may point to, and the Direct3D object goes last because
// ReleaseSwapChain may still have to end its full-screen mode.
Device::~Device() {
    m_backend->ForgetFront(m_front);
    ReleaseHeads();
    ReleaseBindings();
    ReleaseSwapChain();
    // Objects still held by the application outlive the device, orphaned.
    for (DeviceChild* child : std::vector<DeviceChild*>(m_children.begin(), m_children.end())) child->Orphan();
    m_children.clear();
    m_d3d->Release();
}

HRESULT Device::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9) {
        *object = static_cast<IDirect3DDevice9*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Device::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    // Returned from the local copy, as the object may be gone by now.
    return left;
}

// On success the caller's parameters are overwritten with the ones in effect, so zero sizes and
// counts come back filled in. On failure they stay as they were.
HRESULT Device::Initialise(D3DPRESENT_PARAMETERS* parameters) {
    const HRESULT hr = CreateSwapChain(*parameters);
    if (FAILED(hr)) return hr;
    *parameters = m_present;
    LoadDefaultStates(m_state, m_present.EnableAutoDepthStencil);
    BindDefaults();
    return D3D_OK;
}

void Device::Register(DeviceChild* child) { m_children.insert(child); }

void Device::Unregister(DeviceChild* child) {
    // Refunds only if the child was still registered, so a second call for the same child cannot
    // give its bytes back twice.
    if (m_children.erase(child)) Refund(child->VideoBytes());
}

// Dedicated plus shared memory, turned from MiB into bytes: 256 + 64 gives 320 << 20 = 335544320.
// The hook's limit can only lower this, and 0 means no limit. It is read at each call, so the
// budget may change while memory is in use.
UINT64 Device::Budget() const {
    const VirtualDisplay* d = m_d3d->Display(m_adapter);
    UINT64 budget = UINT64(d ? d->videoMemoryMiB + d->sharedMemoryMiB : 0) << 20;
    const UINT64 limit = GetHooks().memoryLimit;
    return limit && limit < budget ? limit : budget;
}

bool Device::Charge(UINT64 bytes) {
    // Written as a subtraction after the first test, so that neither side can wrap: with a budget
    // of 100 and 70 used, 30 more fits and 31 does not.
    if (bytes > Budget() || m_videoUsed > Budget() - bytes) return false;
    m_videoUsed += bytes;
    return true;
}

// Compares the text of Kind(), not its address.
unsigned Device::LiveObjects(std::string_view kind) const {
    return unsigned(std::count_if(m_children.begin(), m_children.end(),
                                  [&](const DeviceChild* c) { return kind == c->Kind(); }));
}

// --- Swap chain, reset and loss ---

HRESULT Device::CreateSwapChain(const D3DPRESENT_PARAMETERS& requested) {
    const VirtualDisplay* display = m_d3d->Display(m_adapter);
    D3DPRESENT_PARAMETERS p = requested;
    D3DDISPLAYMODE fullScreenMode = {};
    // In a window, zero sizes and an unknown format take the display's values. Full screen,
    // nothing is filled in: the size must match one of the adapter's modes exactly.
    if (p.Windowed) {
        if (p.BackBufferWidth == 0) p.BackBufferWidth = display->width;
        if (p.BackBufferHeight == 0) p.BackBufferHeight = display->height;
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = Direct3D::DisplayFormat(*display);
    } else {
        bool found = false;
        for (const D3DDISPLAYMODE& m : m_d3d->Modes(m_adapter, p.BackBufferFormat)) {
            // The first match stays; a requested refresh rate of 0 accepts whichever rate is
            // listed first.
            if (found || m.Width != p.BackBufferWidth || m.Height != p.BackBufferHeight ||
                (p.FullScreen_RefreshRateInHz != 0 && p.FullScreen_RefreshRateInHz != m.RefreshRate))
                continue;
            found = true;
            fullScreenMode = m;
        }
        if (!found) return D3DERR_INVALIDCALL;
    }
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (p.BackBufferCount > 3 || p.BackBufferWidth == 0 || p.BackBufferHeight == 0 ||
        p.BackBufferWidth > 16384 || p.BackBufferHeight > 16384)
        return D3DERR_INVALIDCALL;
    // Copying is only allowed with a single back buffer.
    if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY ||
        (p.SwapEffect == D3DSWAPEFFECT_COPY && p.BackBufferCount != 1))
        return D3DERR_INVALIDCALL;
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    if (FAILED(m_d3d->CheckDeviceType(m_adapter, m_creation.DeviceType,
                                      p.Windowed ? Direct3D::DisplayFormat(*display) : p.BackBufferFormat,
                                      p.BackBufferFormat, p.Windowed)))
        return D3DERR_INVALIDCALL;
    if (p.EnableAutoDepthStencil && (!IsDepthFormat(p.AutoDepthStencilFormat) ||
                                     FormatRefused(p.AutoDepthStencilFormat)))
        return D3DERR_INVALIDCALL;

    // The lookup is dereferenced unchecked, so it must stay below CheckDeviceType, which has
    // accepted the format by now.
    const FormatInfo& color = *FindFormat(p.BackBufferFormat);
    // All back buffers are paid for, though a single surface stands for them (see GetBackBuffer).
    const UINT64 colorBytes = LevelBytes(color, p.BackBufferWidth, p.BackBufferHeight) * p.BackBufferCount;
    UINT64 depthBytes = 0;
    if (p.EnableAutoDepthStencil)
        depthBytes = LevelBytes(*FindFormat(p.AutoDepthStencilFormat), p.BackBufferWidth, p.BackBufferHeight);
    // Colour and depth are charged in one go, after every check on the request, so a refusal
    // leaves nothing to refund or undo.
    if (!Charge(colorBytes + depthBytes)) return D3DERR_OUTOFVIDEOMEMORY;

    D3DSURFACE_DESC desc{p.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                         D3DMULTISAMPLE_NONE, 0, p.BackBufferWidth, p.BackBufferHeight};
    m_backBuffer = new Surface(this, desc, colorBytes, (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
    if (p.EnableAutoDepthStencil) {
        desc.Format = p.AutoDepthStencilFormat;
        desc.Usage = D3DUSAGE_DEPTHSTENCIL;
        m_autoDepth = new Surface(this, desc, depthBytes, true);
    }
    // Full screen, the display is in the chain's mode: its front buffer and its display mode (what
    // a screenshot reads) are the back buffer's size, not the desktop's.
    VirtualDisplay shown = *display;
    if (!p.Windowed) {
        shown.width = p.BackBufferWidth;
        shown.height = p.BackBufferHeight;
        m_d3d->SetFullScreenMode(m_adapter, &fullScreenMode);
        // Remembered so that ReleaseSwapChain ends only a mode this device has set.
        m_holdsFullScreenMode = true;
    }
    ResetFront(*m_backend, m_front, shown);
    // Stored last: a failed attempt leaves the previous parameters in place.
    m_present = p;
    return D3D_OK;
}

// Can be called with no chain at hand: null surfaces are skipped. Unregistering refunds their
// memory at once, even if the application keeps a surface alive.
void Device::ReleaseSwapChain() {
    if (m_holdsFullScreenMode) m_d3d->SetFullScreenMode(m_adapter, nullptr);
    m_holdsFullScreenMode = false;
    for (Surface** s : {&m_backBuffer, &m_autoDepth}) {
        if (!*s) continue;
        // A reference the application still holds keeps an orphan alive.
        Unregister(*s);
        (*s)->Orphan();
        (*s)->Release();
        *s = nullptr;
    }
}

// Takes every object out of the state. For streams the buffer goes through Bind first; resetting
// the struct alone would lose the pointer without that step.
void Device::ReleaseBindings() {
    for (auto*& t : m_state.textures) Bind<IDirect3DBaseTexture9>(t, nullptr);
    for (StreamBinding& s : m_state.streams) {
        Bind(s.buffer, static_cast<VertexBuffer*>(nullptr));
        s = StreamBinding{};
    }
    Bind(m_state.indices, static_cast<IndexBuffer*>(nullptr));
    Bind(m_state.declaration, static_cast<VertexDeclaration*>(nullptr));
    Bind(m_state.vertexShader, static_cast<VertexShader*>(nullptr));
    Bind(m_state.pixelShader, static_cast<PixelShader*>(nullptr));
    for (Surface*& rt : m_state.renderTargets) Bind(rt, static_cast<Surface*>(nullptr));
    Bind(m_state.depthStencil, static_cast<Surface*>(nullptr));
}

// Needs a finished swap chain. Without automatic depth m_autoDepth is null, so no depth surface is
// bound. Viewport and scissor cover the whole back buffer, with depth from 0 to 1.
void Device::BindDefaults() {
    Bind(m_state.renderTargets[0], m_backBuffer);
    Bind(m_state.depthStencil, m_autoDepth);
    m_state.viewport = {0, 0, m_present.BackBufferWidth, m_present.BackBufferHeight, 0.f, 1.f};
    m_state.scissor = {0, 0, LONG(m_present.BackBufferWidth), LONG(m_present.BackBufferHeight)};
}

HRESULT Device::TestCooperativeLevel() {
    PELAGOR_D3D_CALL(TestCooperativeLevel, "%s", "");
    switch (m_cooperative) {
        case Cooperative::Ok:
            return D3D_OK;
        case Cooperative::Lost:
            // The count is the number of "lost" answers: after Lose(2) two calls return
            // D3DERR_DEVICELOST, the second also moves the state on, and the third returns
            // D3DERR_DEVICENOTRESET.
            if (m_lostChecks > 0 && --m_lostChecks > 0) return D3DERR_DEVICELOST;
            m_cooperative = Cooperative::NotReset;
            return D3DERR_DEVICELOST;
        case Cooperative::NotReset:
            return D3DERR_DEVICENOTRESET;
    }
    return D3D_OK;
}

void Device::Lose(unsigned lostChecks) {
    // With 0 checks the device can be reset straight away.
    m_cooperative = lostChecks ? Cooperative::Lost : Cooperative::NotReset;
    m_lostChecks = lostChecks;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* parameters) {
    PELAGOR_D3D_CALL(Reset, "%s", "");
    if (!parameters) return D3DERR_INVALIDCALL;
    // Too early: the application must first poll TestCooperativeLevel until the device may be
    // reset.
    if (m_cooperative == Cooperative::Lost) return D3DERR_DEVICELOST;
    if (const HRESULT hr = Injected(D3DCall::Reset); FAILED(hr)) {
        m_cooperative = Cooperative::NotReset;
        return hr;
    }
    // Comes before the search below, so that a resource held only by the device's own bindings is
    // not taken for a leftover.
    ReleaseBindings();
    m_inScene = false;
    // Every default-pool resource must be gone (shaders and declarations survive a reset).
    for (const DeviceChild* c : m_children) {
        const bool survives = std::strcmp(c->Kind(), "vertexshader") == 0 ||
                              std::strcmp(c->Kind(), "pixelshader") == 0 ||
                              std::strcmp(c->Kind(), "declaration") == 0;
        // The device's own surfaces are exempt, since the application cannot be asked to release
        // them. One leftover refuses the reset before the old chain is touched.
        if (c->Pool() == D3DPOOL_DEFAULT && !survives && c != m_backBuffer && c != m_autoDepth && !IsHeadSurface(c)) {
            m_cooperative = Cooperative::NotReset;
            return D3DERR_INVALIDCALL;
        }
    }
    const D3DPRESENT_PARAMETERS old = m_present;
    // The old chain goes first so that its memory is free for the new one: with a budget of 64
    // MiB, replacing 40 MiB by another 40 would otherwise fail.
    ReleaseSwapChain();
    HRESULT hr = CreateSwapChain(*parameters);
    if (FAILED(hr)) {
        // Keep a usable swap chain for the next attempt.
        if (FAILED(CreateSwapChain(old))) m_present = old;
        m_cooperative = Cooperative::NotReset;
        return hr;
    }
    *parameters = m_present;
    LoadDefaultStates(m_state, m_present.EnableAutoDepthStencil);
    BindDefaults();
    m_cooperative = Cooperative::Ok;
    ++m_counters.resets;
    return D3D_OK;
}

// A lost device and one waiting for a reset both answer D3DERR_DEVICELOST; only
// TestCooperativeLevel tells them apart. Presenting inside a scene is refused. The rectangles and
// the dirty region are ignored.
HRESULT Device::Present(const RECT*, const RECT*, HWND destWindow, const void*) {
    PELAGOR_D3D_CALL(Present, "%s", "");
    if (m_cooperative != Cooperative::Ok) return D3DERR_DEVICELOST;
    if (const HRESULT hr = Injected(D3DCall::Present); FAILED(hr)) return hr;
    if (m_inScene) return D3DERR_INVALIDCALL;
    // The window named in the call wins, then the one in the present parameters, then the focus
    // window.
    const HWND window = destWindow ? destWindow : m_present.hDeviceWindow ? m_present.hDeviceWindow : m_creation.hFocusWindow;
    PresentFront(*m_backend, m_front, *m_backBuffer, window, m_present.PresentationInterval,
                 m_present.SwapEffect != D3DSWAPEFFECT_COPY);
    PresentHeads();
    ++m_counters.presents;
    return D3D_OK;
}

// Chain 0 is the device's own; other numbers go to the heads. Every valid index yields the same
// surface, with a reference the caller must release.
HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (swapChain != 0) return HeadBackBuffer(swapChain, backBuffer, surface);
    if (backBuffer >= m_present.BackBufferCount) return D3DERR_INVALIDCALL;
    *surface = m_backBuffer;
    m_backBuffer->AddRef();
    return D3D_OK;
}

// --- Device information ---

UINT Device::GetAvailableTextureMem() {
    const UINT64 budget = Budget();
    // A limit lowered later can leave more in use than the budget allows; the answer is then 0
    // instead of a wrapped difference.
    const UINT64 left = budget > m_videoUsed ? budget - m_videoUsed : 0;
    // Capped to 32 bits: 6 GiB left is reported as 4294967295, where a bare cast would give 2 GiB.
    return UINT(std::min<UINT64>(left, 0xFFFFFFFFu));
}

HRESULT Device::GetDirect3D(IDirect3D9** d3d) {
    if (!d3d) return D3DERR_INVALIDCALL;
    *d3d = m_d3d;
    m_d3d->AddRef();
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    return m_d3d->GetDeviceCaps(m_adapter, m_creation.DeviceType, caps);
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    if (swapChain != 0 || !mode) return D3DERR_INVALIDCALL;
    return m_d3d->GetAdapterDisplayMode(m_adapter, mode);
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
    if (!parameters) return D3DERR_INVALIDCALL;
    *parameters = m_creation;
    return D3D_OK;
}

// Only checks its arguments; no cursor image is kept. The hot spot must lie inside the bitmap, so
// 32 pixels across allow x from 0 to 31, and the bitmap may not exceed the display.
HRESULT Device::SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* bitmap) {
    PELAGOR_D3D_CALL(SetCursorProperties, "%u,%u", x, y);
    auto* s = dynamic_cast<Surface*>(bitmap);
    if (!s || s->Desc().Format != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
    const VirtualDisplay* display = m_d3d->Display(m_adapter);
    if (s->Desc().Width > display->width || s->Desc().Height > display->height || x >= s->Desc().Width ||
        y >= s->Desc().Height)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

void Device::SetCursorPosition(int, int, DWORD) {}

// Returns the previous setting, so a caller can restore it.
BOOL Device::ShowCursor(BOOL show) {
    const BOOL old = m_cursorShown;
    m_cursorShown = show;
    return old;
}

}  // namespace platform::d3d9
