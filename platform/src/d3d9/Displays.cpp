/*
 * Builds and keeps the process-wide list of virtual displays, and converts between display indices
 * and monitor handles. The first GetVirtualDisplays call fills the list from the environment
 * layout, the desktop's monitors or a single default display, and may add facts about the GL
 * driver. The list is then shared by reference until ReplaceDisplays deletes it, so no reference
 * may be kept across that call. One mutex guards both the list and the desktop origin.
 */
#include "platform/Displays.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "d3d9/DriverAdapter.h"
#include "d3d9/Hooks.h"
#include "windows/DesktopMonitors.h"
#include "windows/DisplayLoss.h"

namespace platform {
namespace {

std::mutex g_lock;
// Null means the list has yet to be built, either at the start or after ReplaceDisplays(nullptr).
std::vector<VirtualDisplay>* g_displays = nullptr;
POINT g_origin = {0, 0};  // where the displays' (0, 0) lies on the display server

// Reads a positive number off the front of s and leaves the rest: "1920x1080" gives 1920 and
// leaves "x1080". At most nine digits are taken, so the value fits a UINT; a tenth stays in s for
// the caller to trip over. No digits, or zero, fails and leaves s unchanged.
bool ParseUInt(std::string_view& s, UINT* out) {
    size_t n = 0;
    UINT64 v = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9' && n < 9) v = v * 10 + UINT64(s[n++] - '0');
    if (n == 0 || v == 0) return false;
    s.remove_prefix(n);
    *out = UINT(v);
    return true;
}

// Reads the fields in a fixed order, each step cutting its part off the front.
// "1920x1080x32@512/60=Left" gives the size, 32 bits, 512 MiB, 60 Hz and the name Left. On failure
// d may be partly filled, so the caller must drop it.
bool ParseOne(std::string_view entry, VirtualDisplay* d) {
    // The name is cut off first because it may itself contain x, @ or /.
    if (const size_t equals = entry.find('='); equals != std::string_view::npos) {
        d->monitorName = std::string(entry.substr(equals + 1));
        entry = entry.substr(0, equals);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        if (d->monitorName.empty() || d->monitorName.size() > 64) return false;
    }
    if (!ParseUInt(entry, &d->width) || entry.empty() || (entry[0] != 'x' && entry[0] != 'X')) return false;
    entry.remove_prefix(1);
    if (!ParseUInt(entry, &d->height)) return false;
    if (!entry.empty() && (entry[0] == 'x' || entry[0] == 'X')) {
        entry.remove_prefix(1);
        if (!ParseUInt(entry, &d->bitsPerPixel) || (d->bitsPerPixel != 16 && d->bitsPerPixel != 32)) return false;
    }
    if (!entry.empty() && entry[0] == '@') {
        entry.remove_prefix(1);
        if (!ParseUInt(entry, &d->videoMemoryMiB) || d->videoMemoryMiB > 65536) return false;
    }
    if (!entry.empty() && entry[0] == '/') {
        entry.remove_prefix(1);
        if (!ParseUInt(entry, &d->refreshRate) || d->refreshRate > 1000) return false;
    }
    // Leftover text means an unknown or misplaced field: in "800x600/60@512" the "@512" remains
    // and the entry is refused.
    return entry.empty() && d->width <= 16384 && d->height <= 16384;
}

// The description in PELAGOR_DISPLAYS where one is given, else the desktop's own monitors where
// the program shows its windows, else one default monitor.
std::vector<VirtualDisplay> FromEnvironment(const std::optional<d3d9::DriverFacts>& driver) {
    std::vector<VirtualDisplay> displays;
    const char* layout = std::getenv("PELAGOR_DISPLAYS");
    std::string error;
    g_origin = {0, 0};
    // A layout that does not parse leads to the default display, not to the desktop's monitors,
    // because the next step runs only when no layout was given.
    if (layout && *layout && !ParseVirtualDisplays(layout, &displays, &error)) {
        std::fprintf(stderr, "PELAGOR_DISPLAYS ignored: %s\n", error.c_str());
        displays.clear();
    }
    if ((!layout || !*layout) && windows::DesktopWanted()) displays = windows::ReadDesktopMonitors(&g_origin);
    if (displays.empty()) displays.push_back(VirtualDisplay{});
    // Driver facts are applied only without a layout, so displays described by hand keep their
    // values.
    if ((!layout || !*layout) && driver) {
        const UINT64 systemMiB = d3d9::SystemMemoryMiB();
        for (VirtualDisplay& d : displays) d3d9::DescribeDriverAdapter(*driver, systemMiB, d);
    }
    return displays;
}

}  // namespace

// All or nothing: the result is collected in a local list, and *displays is written only when
// every entry is valid. The error pointer may be null.
bool ParseVirtualDisplays(std::string_view layout, std::vector<VirtualDisplay>* displays, std::string* error) {
    std::vector<VirtualDisplay> out;
    LONG left = 0;
    while (!layout.empty()) {
        const size_t end = layout.find(';');
        std::string_view entry = layout.substr(0, end);
        layout = end == std::string_view::npos ? std::string_view() : layout.substr(end + 1);
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        // Blank entries are skipped, so a trailing semicolon does no harm.
        if (entry.empty()) continue;
        VirtualDisplay d;
        if (!ParseOne(entry, &d)) {
            if (error) *error = "bad display \"" + std::string(entry) + "\" (want WIDTHxHEIGHT[xBITS][@MIB][/HZ][=NAME])";
            return false;
        }
        // Displays stand side by side from left to right with their tops at 0. For
        // "800x600;1024x768" the second covers x from 800 to 1824.
        d.area = {left, 0, left + LONG(d.width), LONG(d.height)};
        left += LONG(d.width);
        out.push_back(d);
    }
    if (out.empty()) {
        if (error) *error = "no displays";
        return false;
    }
    *displays = std::move(out);
    return true;
}

const std::vector<VirtualDisplay>& GetVirtualDisplays() {
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_displays) return *g_displays;
    }
    // Outside the lock: reading the driver opens GL.
    static const std::optional<d3d9::DriverFacts> kNoDriver;
    const std::optional<d3d9::DriverFacts>& driver = d3d9::AdapterFromDriver() ? d3d9::GlDriverFacts() : kNoDriver;
    std::lock_guard<std::mutex> g(g_lock);
    // Tested again because another thread may have built the list while the lock was free.
    if (!g_displays) g_displays = new std::vector<VirtualDisplay>(FromEnvironment(driver));
    return *g_displays;
}

namespace windows {
POINT DesktopOrigin() {
    // Building the list is what sets g_origin, so it must come first. It also has to happen before
    // locking, as it takes the same non-recursive mutex.
    GetVirtualDisplays();
    std::lock_guard<std::mutex> g(g_lock);
    return g_origin;
}
}  // namespace windows

// The offset keeps index 0 from becoming a null handle; index 2 becomes 0x10002.
HMONITOR VirtualDisplayMonitor(UINT index) { return reinterpret_cast<HMONITOR>(uintptr_t(0x10000 + index)); }

int VirtualDisplayIndex(HMONITOR monitor) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(monitor);
    const std::vector<VirtualDisplay>& displays = GetVirtualDisplays();
    // The lower bound is tested first, since the unsigned subtraction would wrap for smaller
    // values. A display without an adapter counts as unknown.
    if (v < 0x10000 || v - 0x10000 >= displays.size() || !displays[v - 0x10000].HasAdapter()) return -1;
    return int(v - 0x10000);
}

namespace d3d9 {
// Copies the given list, so the caller keeps its own. Null empties the cache, and the next
// GetVirtualDisplays builds it afresh from the environment.
void ReplaceDisplays(const std::vector<VirtualDisplay>* displays) {
    std::lock_guard<std::mutex> g(g_lock);
    delete g_displays;
    g_displays = displays ? new std::vector<VirtualDisplay>(*displays) : nullptr;
    g_origin = {0, 0};
    windows::ForgetDesktopReached();
}
}  // namespace d3d9

}  // namespace platform
