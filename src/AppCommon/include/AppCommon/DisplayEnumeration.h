#pragma once
// The machine's displays as both programs see them: the Direct3D adapters with the full-screen
// modes each device type offers, and the monitors. One set of tables and probes; each program
// brings its own rules (which formats, which order, which device types, what its device needs).
#include <functional>
#include <string>

#include "platform/Direct3D9.h"
#include "platform/Win32.h"

struct ModeEntry {
    DWORD Width;
    DWORD Height;
    D3DFORMAT Format;
    DWORD dwBehavior;  // the vertex processing chosen for the format
    D3DFORMAT DepthStencilFormat;
};

struct DeviceEntry {
    static constexpr DWORD kMaxModes = 150;
    D3DDEVTYPE DeviceType;
    D3DCAPS9 d3dCaps;
    const char* strDesc;  // "HAL" or "REF"
    BOOL bCanDoWindowed;
    DWORD dwNumModes;
    ModeEntry modes[kMaxModes];
    DWORD dwCurrentMode;
    BOOL bWindowed;
    D3DMULTISAMPLE_TYPE MultiSampleType;  // always D3DMULTISAMPLE_NONE
};

struct AdapterEntry {
    static constexpr DWORD kMaxDevices = 5;
    D3DADAPTER_IDENTIFIER9 d3dAdapterIdentifier;
    D3DDISPLAYMODE d3ddmDesktop;
    DWORD dwNumDevices;
    DeviceEntry devices[kMaxDevices];
    DWORD dwCurrentDevice;
};

struct MonitorEntry {
    char szAdapterDesc[128];
    char szMonitorDesc[128];  // the name the settings program's monitor list shows
    HMONITOR hMonitor;
    RECT rcDesktop;        // the monitor's area on the virtual desktop
    int nAdapterOrdinal;   // -1: no Direct3D adapter names this display device
    HWND hWnd;             // the renderer's window on this monitor
    DWORD dwRefreshRate;
};

// What a program keeps of an adapter.
struct DisplayRules {
    enum class Formats {
        kHighAndTrueColour,       // D3DFMT_R5G6B5, then D3DFMT_X8R8G8B8
        kTrueColourElseHigh,      // D3DFMT_X8R8G8B8; D3DFMT_R5G6B5 only when that kept no mode
    };
    enum class Order {
        kSmallestFirst,  // width, then height ascending; at equal size the higher format code first
        kLargestFirst,   // the reverse
    };
    Formats formats = Formats::kHighAndTrueColour;
    Order order = Order::kSmallestFirst;
    bool referenceDevice = false;  // the reference device too, after the hardware one
    int minPixelShaderVersion = 0;  // major * 10 + minor; a device below it lists no mode
    // Hardware vertex processing is tried only on a device with vertex shaders.
    bool hwVertexProcessingNeedsVertexShaders = false;
    // Asked for each format the device takes, hardware vertex processing first; a negative
    // result refuses. Empty: every format is accepted.
    std::function<HRESULT(D3DCAPS9* caps, DWORD behavior, D3DFORMAT format)> acceptDeviceCaps;
    bool useDepthBuffer = true;  // a format also needs a depth-stencil format
    DWORD minDepthBits = 16;
    DWORD minStencilBits = 0;
};

// The first of D32, D24X8, D24S8, D24X4S4, D16, D15S1 that the minimum bits allow and the device
// takes as a depth-stencil surface matching `adapterFormat`; false when none.
bool FindDepthStencilFormat(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            DWORD minDepthBits, DWORD minStencilBits, D3DFORMAT* depthFormat);

// Fills `adapter` from Direct3D adapter `ordinal`: its identifier, desktop mode and the devices
// that got at least one mode (at least 640 x 480, refresh rates folded, at most 100 per adapter).
// True when a device was kept.
bool ProbeAdapter(IDirect3D9* d3d, UINT ordinal, const DisplayRules& rules, AdapterEntry& adapter);

// The adapters that keep a device, in ordinal order, at most `maxAdapters`; the number kept. An
// adapter left out leaves its record behind the kept ones. `ordinals`, when given, gets each kept
// adapter's Direct3D ordinal.
DWORD EnumerateAdapters(IDirect3D9* d3d, const DisplayRules& rules, AdapterEntry* adapters, DWORD maxAdapters,
                        UINT* ordinals = nullptr);

// The position, within its device, of the adapter's first mode of that size and format; 0 when
// none has it.
DWORD FindModeIndex(const AdapterEntry& adapter, DWORD width, DWORD height, D3DFORMAT format);
// The same position in `*index`; false, leaving it alone, when no mode has that size and format.
bool FindListedMode(const AdapterEntry& adapter, DWORD width, DWORD height, D3DFORMAT format, DWORD* index);
// The position of the mode the renderer draws in when it wants that one: the wanted mode where the
// adapter lists it; else the desktop's own mode (the first listed is the smallest, often 16-bit,
// where the desktop's is the picture the monitor is known to show well); else the first.
// `*listed` tells whether the wanted mode was listed.
DWORD ChooseFullScreenMode(const AdapterEntry& adapter, DWORD width, DWORD height, D3DFORMAT format, bool* listed);

// The renderer's monitors: every display device attached to the desktop (mirroring drivers
// skipped), with its first monitor's description, its area (the primary one at 0, 0), its
// refresh rate and the kept adapter that names the same device; each logged. The number found.
DWORD EnumerateDesktopMonitors(const AdapterEntry* adapters, DWORD numAdapters, MonitorEntry* monitors,
                               DWORD maxMonitors);

// The settings program's monitor of Direct3D adapter `ordinal`: the monitor the adapter shows
// on, named by the management service, else by its device; adapter ordinal -1.
void DescribeAdapterMonitor(IDirect3D9* d3d, UINT ordinal, const AdapterEntry& adapter, MonitorEntry& monitor);

// The monitor's own name as the management service tells it; empty when it cannot.
std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA& monitor);
// The second non-empty component of a backslash-separated path; empty when there is none.
std::u16string GetSecondPathComponent(const std::u16string& path);
