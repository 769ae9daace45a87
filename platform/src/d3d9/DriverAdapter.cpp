#include "d3d9/DriverAdapter.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "d3d9/DrawBackend.h"
#include "gl/GlContext.h"

namespace platform::d3d9 {
namespace {

std::string LowerCaseOfDriverText(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// PCI vendor ids of the vendors GL_VENDOR names; 0 for others.
DWORD VendorIdOfDriver(std::string_view vendor) {
    const std::string v = LowerCaseOfDriverText(vendor);
    if (v.find("nvidia") != std::string::npos || v.find("nouveau") != std::string::npos) return 0x10DE;
    if (v.find("intel") != std::string::npos) return 0x8086;
    if (v.find("amd") != std::string::npos || v.find("ati technologies") != std::string::npos) return 0x1002;
    return 0;
}

}  // namespace

bool IsSoftwareRenderer(std::string_view renderer) {
    const std::string r = LowerCaseOfDriverText(renderer);
    for (const char* name : {"llvmpipe", "softpipe", "software rasterizer", "swrast"})
        if (r.find(name) != std::string::npos) return true;
    return false;
}

void DescribeDriverAdapter(const DriverFacts& facts, UINT64 systemMiB, VirtualDisplay& display) {
    if (!facts.renderer.empty()) display.description = facts.renderer;
    if (const DWORD vendor = VendorIdOfDriver(facts.vendor)) display.vendorId = vendor;
    if (IsSoftwareRenderer(facts.renderer)) {
        // It draws in system memory, where textures fit too. Its video memory is the least the
        // start-up rule reads as a 32-bit desktop (under 16 MiB it picks a 16-bit mode, which on
        // a software rasteriser only loses colour) and as its lowest capable row.
        display.videoMemoryMiB = kSoftwareVideoMemoryMiB;
        display.sharedMemoryMiB = UINT(std::clamp<UINT64>(systemMiB / 2, 64, 65536));
        return;
    }
    if (facts.dedicatedKiB >= 1024) display.videoMemoryMiB = UINT(std::min<UINT64>(facts.dedicatedKiB >> 10, 65536));
}

bool AdapterFromDriver() {
    const char* pinned = std::getenv("PELAGOR_ADAPTER");
    if (pinned && std::strcmp(pinned, "reference") == 0) return false;
    return GlBackendChosen();
}

const std::optional<DriverFacts>& GlDriverFacts() {
    static const std::optional<DriverFacts> facts = [] {
        DriverFacts read;
        unsigned long long dedicatedKiB = 0;
        if (!gl::ReadDriverFacts(read.vendor, read.renderer, dedicatedKiB)) return std::optional<DriverFacts>();
        read.dedicatedKiB = dedicatedKiB;
        return std::optional(read);
    }();
    return facts;
}

UINT64 SystemMemoryMiB() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? (UINT64(pages) * UINT64(size)) >> 20 : 0;
}

}  // namespace platform::d3d9
