#pragma once
// The display set: the monitors and adapters the platform reports. Where the program shows its
// windows on a desktop, the desktop's own monitors (their sizes, places and refresh rates), the
// primary one first at (0, 0). Elsewhere one 1920x1080 32-bit monitor. Their adapter is the one the
// GL driver is (its renderer's name; its video memory where GL tells it, else 512 MiB; none for a
// software rasteriser, which draws in system memory), unless devices draw with the counting back
// end or $PELAGOR_ADAPTER is "reference": then the reference adapter with 512 MiB.
// The environment variable PELAGOR_DISPLAYS describes others in either case, one monitor (and
// adapter) per entry, separated by ';':
//   WIDTHxHEIGHT[xBITS][@MIB][/HZ][=MONITOR NAME]    e.g. "1920x1080@512=View 24;1280x1024x16@256/50"
// Described monitors have reference adapters.
// BITS is 32 (X8R8G8B8 desktop, the default) or 16 (R5G6B5); MIB defaults to 512, HZ to 60. A
// monitor with a name reports it to the management service (WmiMonitorID); one without has no
// entry there.
// Described monitors are placed side by side from left to right, the first one primary at (0, 0).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Types.h"

namespace platform {

struct VirtualDisplay {
    UINT width = 1920;
    UINT height = 1080;
    UINT bitsPerPixel = 32;
    UINT refreshRate = 60;
    UINT videoMemoryMiB = 512;
    // System memory the adapter also keeps textures in (not reported as video memory).
    UINT sharedMemoryMiB = 0;
    DWORD vendorId = 0x5050;
    DWORD deviceId = 0x0009;
    DWORD subSysId = 0x00015050;
    DWORD revision = 0xA1;
    // product.version.subversion.build, 16 bits each
    INT64 driverVersion = 0x0009000000010000LL;
    std::string description = "Pelagor Reference Adapter";
    RECT area = {0, 0, 1920, 1080};  // desktop coordinates
    // A display device that is not part of the desktop, or one that mirrors another, has no
    // Direct3D adapter and no monitor handle.
    bool attachedToDesktop = true;
    bool mirroring = false;
    bool HasAdapter() const { return attachedToDesktop && !mirroring; }
    // The monitor's own name as it reports it; empty: it reports none.
    std::string monitorName;
    // The full-screen modes the adapter offers, in the order it lists them; without a list: the
    // display's own size and the standard sizes that fit, in both formats, at its refresh rate.
    struct Mode {
        UINT width, height, refreshRate, bitsPerPixel;
    };
    std::optional<std::vector<Mode>> modes;
};

// The current set (parsed from the environment on first use, or set by a test).
const std::vector<VirtualDisplay>& GetVirtualDisplays();

// Parses a PELAGOR_DISPLAYS description; false with *error set for a malformed one.
bool ParseVirtualDisplays(std::string_view layout, std::vector<VirtualDisplay>* displays, std::string* error);

// The PnP identity of a display device: "PCI\VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx&REV_xx".
std::string DisplayDeviceId(const VirtualDisplay& display);

// The monitor handle of display i (never null for a valid index), and back (-1 for none).
HMONITOR VirtualDisplayMonitor(UINT index);
int VirtualDisplayIndex(HMONITOR monitor);

}  // namespace platform
